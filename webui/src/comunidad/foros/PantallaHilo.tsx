// One thread, page by page: moderation, posts and the reply box.
import { ArrowLeft, ThumbsUp } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { ErrorApi } from "../../cuenta/errorApi";
import { textoError } from "../../nucleo/puente";
import type { ApiForos } from "./apiForos";
import { AvisoPublicar } from "./AvisoPublicar";
import { EditorPublicacion } from "./EditorPublicacion";
import type { Publicacion as DatosPublicacion } from "./formasForos";
import { Paginador } from "./Paginador";
import { Publicacion } from "./Publicacion";
import {
  esDelLector,
  ID_VELQUORA,
  LARGO_CITA,
  nombreForoJuego,
  nombreSeccion,
  textoValido,
  type Lector,
} from "./reglasForos";
import { usarCarga } from "./usarCarga";
import { usarForos } from "./usarForos";

export interface IrHilo {
  lista(): void;
  foro(id: string): void;
}

/** What the reader is writing; the screen keeps it, so a page change (which empties the screen) keeps it too. */
interface Respuesta {
  texto: string;
  cita: DatosPublicacion | null;
  enviando: boolean;
  /** Replies sent from this box: each starts the editor afresh, writing. */
  enviadas: number;
}

function CajaRespuesta({
  respuesta: { texto, cita, enviando, enviadas },
  cambiar,
  quitarCita,
  enviar,
  lineaError,
}: {
  respuesta: Respuesta;
  cambiar(texto: string): void;
  quitarCita(): void;
  enviar(): void;
  lineaError: ReactNode;
}) {
  const { t } = usarForos();
  return (
    <div className="set-card glass fo-respuesta" data-prueba="caja-respuesta">
      <h3>{t.replyTitle}</h3>
      {cita && (
        <div className="fo-citando" data-prueba="citando">
          <span>
            {t.quoting} <strong>{cita.autor?.usuario ?? t.deleted}</strong> ·{" "}
            <button type="button" className="enlace" data-prueba="quitar-cita" onClick={quitarCita}>
              {t.remove}
            </button>
          </span>
          <span className="fo-cita-texto">{cita.texto.slice(0, LARGO_CITA)}</span>
        </div>
      )}
      <EditorPublicacion key={enviadas} texto={texto} cambiar={cambiar} />
      {lineaError}
      <div className="fo-acciones-form">
        <button
          type="button"
          className="btn-secundario fo-primario"
          data-prueba="enviar-respuesta"
          disabled={enviando || !textoValido(texto)}
          onClick={enviar}
        >
          {enviando ? t.posting : t.sendReply}
        </button>
      </div>
    </div>
  );
}

/** Without replies the forum's posting right says why; its failure leaves the notice out. */
function AvisoDelForo({ api, foro }: { api: ApiForos; foro: string }) {
  const carga = usarCarga(() => api.foro(foro), [foro]);
  return carga.datos ? <AvisoPublicar publicar={carga.datos.publicar} /> : null;
}

export function PantallaHilo({ api, id, ir, lector }: { api: ApiForos; id: string; ir: IrHilo; lector?: Lector }) {
  const { t, idioma } = usarForos();
  const [pagina, setPagina] = useState(1);
  const [respuesta, setRespuesta] = useState<Respuesta>({ texto: "", cita: null, enviando: false, enviadas: 0 });
  // The reply's and the moderation's failures share the reply's one error line.
  const [error, setError] = useState<string | null>(null);
  const carga = usarCarga(() => api.hilo(id, pagina), [id, pagina]);
  // One moderation at a time: a double click sends it once (the ref holds before the next render does).
  const moderando = useRef(false);
  const [enModeracion, setEnModeracion] = useState(false);
  // A reply's answer may come after the reader changed pages: it compares with the page shown by then.
  const paginaVista = useRef(pagina);
  const irPagina = (n: number) => {
    paginaVista.current = n;
    setPagina(n);
  };

  if (carga.error !== undefined)
    return (
      <div className="fo-pantalla" data-prueba="pantalla-hilo">
        <button type="button" className="btn-secundario" data-prueba="volver-lista" onClick={ir.lista}>
          <ArrowLeft size={14} /> {t.back}
        </button>
        <p className="fo-error" data-prueba="hilo-error">
          {carga.error instanceof ErrorApi && carga.error.status === 404 ? t.notFound : textoError(carga.error)}
        </p>
      </div>
    );
  if (!carga.datos) return <p className="fo-cargando">{t.loading}</p>;
  const { hilo, publicaciones, paginas } = carga.datos;
  const foroTitulo = hilo.foro.id === ID_VELQUORA ? t.velquora : nombreForoJuego(hilo.foro, idioma);
  const permisos = { responder: hilo.puedoResponder, reaccionar: hilo.puedoResponder || hilo.cerrado };

  const moderar = async (cambio: { fijado: boolean } | { cerrado: boolean }) => {
    if (moderando.current) return;
    moderando.current = true;
    setEnModeracion(true);
    setError(null);
    try {
      await api.moderar(hilo.id, cambio);
      carga.recargar();
    } catch (e) {
      setError(textoError(e));
    } finally {
      moderando.current = false;
      setEnModeracion(false);
    }
  };
  const responder = async () => {
    setRespuesta((r) => ({ ...r, enviando: true }));
    setError(null);
    try {
      const destino = await api.responder(id, respuesta.texto, respuesta.cita?.id);
      setRespuesta((r) => ({ texto: "", cita: null, enviando: false, enviadas: r.enviadas + 1 }));
      if (destino === paginaVista.current) carga.recargar();
      else irPagina(destino);
    } catch (e) {
      setRespuesta((r) => ({ ...r, enviando: false }));
      setError(textoError(e));
    }
  };
  const lineaError = error && (
    <p className="fo-error" data-prueba="respuesta-error">
      {error}
    </p>
  );
  const paginador = <Paginador pagina={pagina} paginas={paginas} ir={irPagina} />;

  return (
    <div className="fo-pantalla" data-prueba="pantalla-hilo">
      <div className="fo-cabecera">
        <button
          type="button"
          className="btn-secundario"
          data-prueba="volver-foro"
          onClick={() => ir.foro(hilo.foro.id)}
        >
          <ArrowLeft size={14} /> {foroTitulo}
        </button>
        <span className="fo-hilo-seccion" data-prueba="hilo-seccion">
          {nombreSeccion(hilo.foro.secciones, hilo.seccion, idioma)}
        </span>
        {hilo.puedoModerar && (
          <span className="fo-moderacion">
            <button
              type="button"
              className="btn-secundario"
              data-prueba="moderar-fijar"
              disabled={enModeracion}
              onClick={() => void moderar({ fijado: !hilo.fijado })}
            >
              {hilo.fijado ? t.unpin : t.pin}
            </button>
            <button
              type="button"
              className="btn-secundario"
              data-prueba="moderar-cerrar"
              disabled={enModeracion}
              onClick={() => void moderar({ cerrado: !hilo.cerrado })}
            >
              {hilo.cerrado ? t.reopen : t.close}
            </button>
          </span>
        )}
      </div>
      <h2 className="fo-titulo" data-prueba="titulo-hilo">
        {hilo.fijado && <span className="fo-insignia">{t.pinned}</span>}
        {hilo.cerrado && <span className="fo-insignia fo-cerrado">{t.closed}</span>}
        {hilo.titulo}
      </h2>
      <p className="fo-hilo-meta" data-prueba="hilo-cifras">
        {hilo.respuestas} {hilo.respuestas === 1 ? t.reply1 : t.replies} · <ThumbsUp size={13} /> {hilo.meSirve}
      </p>
      {paginador}
      <div className="fo-publicaciones" data-prueba="publicaciones">
        {publicaciones.map((p) => (
          <Publicacion
            key={`${p.id}:${p.meSirve}:${p.yoMeSirve}:${p.texto}`}
            api={api}
            publicacion={p}
            permisos={permisos}
            propia={esDelLector(p.autor, lector)}
            ahora={carga.ahora}
            citar={(cita) => setRespuesta((r) => ({ ...r, cita }))}
            recargar={carga.recargar}
          />
        ))}
      </div>
      {paginador}
      {hilo.cerrado && !hilo.puedoModerar ? (
        <p className="fo-aviso" data-prueba="hilo-cerrado">
          {t.closedThread}
        </p>
      ) : hilo.puedoResponder ? (
        <CajaRespuesta
          respuesta={respuesta}
          cambiar={(texto) => setRespuesta((r) => ({ ...r, texto }))}
          quitarCita={() => setRespuesta((r) => ({ ...r, cita: null }))}
          enviar={() => void responder()}
          lineaError={lineaError}
        />
      ) : (
        <>
          {lineaError}
          <AvisoDelForo api={api} foro={hilo.foro.id} />
        </>
      )}
    </div>
  );
}
