// One thread, page by page: moderation, posts and the reply box.
import { ArrowLeft, ThumbsUp } from "lucide-react";
import { useState } from "react";
import { ErrorApi } from "../../cuenta/errorApi";
import type { ApiForos } from "./apiForos";
import { AvisoPublicar } from "./AvisoPublicar";
import { EditorPublicacion } from "./EditorPublicacion";
import type { Hilo, Publicacion as DatosPublicacion } from "./formasForos";
import { Paginador } from "./Paginador";
import { Publicacion } from "./Publicacion";
import { ID_VELQUORA, LARGO_CITA, nombreEn, nombreSeccion, textoValido } from "./reglasForos";
import { mensajeDe, usarCarga } from "./usarCarga";
import { usarForos } from "./usarForos";

export interface IrHilo {
  lista(): void;
  foro(id: string): void;
}

function CajaRespuesta({
  api,
  hilo,
  cita,
  quitarCita,
  publicada,
}: {
  api: ApiForos;
  hilo: Hilo;
  cita: DatosPublicacion | null;
  quitarCita(): void;
  publicada(pagina: number): void;
}) {
  const { t } = usarForos();
  const [texto, setTexto] = useState("");
  const [enviando, setEnviando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const enviar = async () => {
    setEnviando(true);
    setError(null);
    try {
      const pagina = await api.responder(hilo.id, texto, cita?.id);
      setTexto("");
      quitarCita();
      publicada(pagina);
    } catch (e) {
      setError(mensajeDe(e));
    } finally {
      setEnviando(false);
    }
  };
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
      <EditorPublicacion texto={texto} cambiar={setTexto} />
      {error && (
        <p className="fo-error" data-prueba="respuesta-error">
          {error}
        </p>
      )}
      <div className="fo-acciones-form">
        <button
          type="button"
          className="btn-secundario fo-primario"
          data-prueba="enviar-respuesta"
          disabled={enviando || !textoValido(texto)}
          onClick={() => void enviar()}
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

export function PantallaHilo({ api, id, ir }: { api: ApiForos; id: string; ir: IrHilo }) {
  const { t, idioma } = usarForos();
  const [pagina, setPagina] = useState(1);
  const [cita, setCita] = useState<DatosPublicacion | null>(null);
  const [errorModerar, setErrorModerar] = useState<string | null>(null);
  const carga = usarCarga(() => api.hilo(id, pagina), [id, pagina]);

  if (carga.error !== undefined)
    return (
      <div className="fo-pantalla" data-prueba="pantalla-hilo">
        <button type="button" className="btn-secundario" data-prueba="volver-lista" onClick={ir.lista}>
          <ArrowLeft size={14} /> {t.back}
        </button>
        <p className="fo-error" data-prueba="hilo-error">
          {carga.error instanceof ErrorApi && carga.error.status === 404 ? t.notFound : mensajeDe(carga.error)}
        </p>
      </div>
    );
  if (!carga.datos) return <p className="fo-cargando">{t.loading}</p>;
  const { hilo, publicaciones, paginas } = carga.datos;
  const foroTitulo = hilo.foro.id === ID_VELQUORA ? t.velquora : nombreEn(hilo.foro, idioma);
  const permisos = { responder: hilo.puedoResponder, reaccionar: hilo.puedoResponder || hilo.cerrado };

  const moderar = async (cambio: { fijado: boolean } | { cerrado: boolean }) => {
    setErrorModerar(null);
    try {
      await api.moderar(hilo.id, cambio);
      carga.recargar();
    } catch (e) {
      setErrorModerar(mensajeDe(e));
    }
  };
  const paginador = <Paginador pagina={pagina} paginas={paginas} ir={setPagina} />;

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
              onClick={() => void moderar({ fijado: !hilo.fijado })}
            >
              {hilo.fijado ? t.unpin : t.pin}
            </button>
            <button
              type="button"
              className="btn-secundario"
              data-prueba="moderar-cerrar"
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
            citar={setCita}
            recargar={carga.recargar}
          />
        ))}
      </div>
      {paginador}
      {errorModerar && (
        <p className="fo-error" data-prueba="respuesta-error">
          {errorModerar}
        </p>
      )}
      {hilo.cerrado && !hilo.puedoModerar ? (
        <p className="fo-aviso" data-prueba="hilo-cerrado">
          {t.closedThread}
        </p>
      ) : hilo.puedoResponder ? (
        <CajaRespuesta
          api={api}
          hilo={hilo}
          cita={cita}
          quitarCita={() => setCita(null)}
          publicada={(destino) => (destino === pagina ? carga.recargar() : setPagina(destino))}
        />
      ) : (
        <AvisoDelForo api={api} foro={hilo.foro.id} />
      )}
    </div>
  );
}
