// One public screenshot or clip in a wide dialog: the picture or video, its author, likes, comments, reports and,
// for the user's own media, removal from the community. The arrows move within the page the gallery showed.
import { Expand, Heart, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { MAXIMO_MOTIVO, motivoSuficiente, type MeGusta } from "../cuenta/publico";
import { textoError } from "../nucleo/puente";
import { usarTabla } from "../textos/idioma";
import { Dialogo } from "../ui/Dialogo";
import { FilaEnvio, type ModeloFila } from "../ui/FilaEnvio";
import { FotoUsuario } from "../ui/FotoUsuario";
import type { MedioComunidad } from "./formasGaleria";
import { ComentariosMedio } from "./ComentariosMedio";
import { textosCapturas } from "./textosCapturas";
import { VisorMedio } from "./VisorMedio";
import "../ui/botones.css";
import "./galeria.css";

export const MAXIMO_COMENTARIO = 1_000;

export interface OperacionesMedio {
  detalle(id: string): Promise<MedioComunidad>;
  meGusta(id: string, si: boolean): Promise<MeGusta>;
  comentar(id: string, texto: string): Promise<void>;
  borrarComentario(id: string): Promise<void>;
  reportar(id: string, motivo: string): Promise<void>;
  reportarComentario(id: string, motivo: string): Promise<void>;
  borrarSubido(id: string): Promise<void>;
}

export interface PropsDetalle {
  id: string;
  /** The ids of the gallery's page, in its order: the arrows never leave it. */
  ids: readonly string[];
  abrir(id: string): void;
  cerrar(): void;
  capturas: OperacionesMedio;
  abrirEnlace(direccion: string): void;
}

/** The ids before and after `id` in the page's list. */
export function vecinos(ids: readonly string[], id: string): { anterior?: string; siguiente?: string } {
  const i = ids.indexOf(id);
  if (i < 0) return {};
  return { anterior: ids[i - 1], siguiente: ids[i + 1] };
}

const enCampoDeTexto = (destino: EventTarget | null) =>
  destino instanceof HTMLElement &&
  (destino.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(destino.tagName));

const REPORTE: ModeloFila = {
  clases: ["detalle-reporte", "btn-secundario chico peligro"],
  pruebas: ["caja-reporte", "motivo", "enviar-reporte"],
  maximo: MAXIMO_MOTIVO,
  autoFoco: true,
  conEnter: true,
};
const COMENTARIO: ModeloFila = {
  clases: ["detalle-nuevo", "btn-secundario chico"],
  pruebas: [undefined, "nuevo-comentario", "enviar-comentario"],
  maximo: MAXIMO_COMENTARIO,
  conEnter: true,
};

type Reporte = { de: "medio" } | { de: "comentario"; id: string };

export function DetalleMedio({ id, ids, abrir, cerrar, capturas, abrirEnlace }: PropsDetalle) {
  const t = usarTabla(textosCapturas);
  const [medio, setMedio] = useState<MedioComunidad | null>(null);
  const [errorCarga, setErrorCarga] = useState<string | null>(null);
  const [borrador, setBorrador] = useState("");
  const [reporte, setReporte] = useState<Reporte | null>(null);
  const [motivo, setMotivo] = useState("");
  const [mensaje, setMensaje] = useState<{ texto: string; ok: boolean } | null>(null);
  const [ocupado, setOcupado] = useState(false);
  // The clip that could not be played, by its id: another one starts afresh.
  const [fallido, setFallido] = useState<string | null>(null);
  const { anterior, siguiente } = vecinos(ids, id);
  // A new token for each media shown (going back to the same one too): an action's late answer is applied only
  // while the token it started under is still the current one.
  const visita = useRef<object>({});
  useEffect(() => {
    visita.current = {};
  }, [id]);

  // Another media: everything of the last one goes, then its record is asked.
  const [mostrado, setMostrado] = useState(id);
  if (mostrado !== id) {
    setMostrado(id);
    setMedio(null);
    setErrorCarga(null);
    setBorrador("");
    setReporte(null);
    setMotivo("");
    setMensaje(null);
    setOcupado(false);
  }
  useEffect(() => {
    let vigente = true;
    capturas.detalle(id).then(
      (m) => vigente && setMedio(m),
      (e: unknown) => vigente && setErrorCarga(textoError(e)),
    );
    return () => {
      vigente = false;
    };
  }, [capturas, id]);

  useEffect(() => {
    const teclas = (e: KeyboardEvent) => {
      // Alt with an arrow is the window's Back and Forward.
      if (e.altKey || e.ctrlKey || e.metaKey || enCampoDeTexto(e.target)) return;
      const otro = e.key === "ArrowLeft" ? anterior : e.key === "ArrowRight" ? siguiente : undefined;
      if (e.key === "ArrowLeft" || e.key === "ArrowRight") e.preventDefault();
      if (otro) abrir(otro);
    };
    window.addEventListener("keydown", teclas);
    return () => window.removeEventListener("keydown", teclas);
  }, [anterior, siguiente, abrir]);

  /** One action at a time; a failure shows its message and changes nothing else. Once the user has moved to
   * another media, nothing of the answer reaches the screen: it would land on the wrong media. */
  async function hacer(accion: (vigente: () => boolean) => Promise<void>) {
    const propia = visita.current;
    const vigente = () => visita.current === propia;
    setOcupado(true);
    setMensaje(null);
    try {
      await accion(vigente);
    } catch (e) {
      if (vigente()) setMensaje({ texto: textoError(e), ok: false });
    } finally {
      if (vigente()) setOcupado(false);
    }
  }

  const recargar = async (vigente: () => boolean) => {
    const m = await capturas.detalle(id);
    if (vigente()) setMedio(m);
  };

  const comentar = () => {
    if (borrador.trim() === "" || ocupado) return;
    void hacer(async (vigente) => {
      await capturas.comentar(id, borrador);
      if (!vigente()) return;
      setBorrador("");
      await recargar(vigente);
    });
  };

  const enviarReporte = () => {
    if (!reporte || !motivoSuficiente(motivo) || ocupado) return;
    void hacer(async (vigente) => {
      if (reporte.de === "comentario") await capturas.reportarComentario(reporte.id, motivo);
      else await capturas.reportar(id, motivo);
      if (!vigente()) return;
      setReporte(null);
      setMotivo("");
      setMensaje({ texto: t.reportThanks, ok: true });
    });
  };

  const abrirReporte = (r: Reporte) => {
    setReporte(r);
    setMotivo("");
    setMensaje(null);
  };

  const titulo = medio?.titulo || (medio?.tipo === "clip" ? t.clip : t.screenshot);
  // A clip the engine cannot play would open just as unplayable at full size.
  const acciones = (
    <>
      {medio?.archivo && fallido !== medio.id && (
        <button
          type="button"
          className="btn-secundario"
          data-prueba="tamano-completo"
          onClick={() => abrirEnlace(medio.archivo!)}
        >
          <Expand size={14} aria-hidden /> {t.fullSize}
        </button>
      )}
      <button type="button" className="btn-secundario" data-prueba="cerrar-detalle" onClick={cerrar}>
        {t.close}
      </button>
    </>
  );

  return (
    <Dialogo titulo={titulo} cerrar={cerrar} acciones={acciones} amplio>
      {errorCarga ? (
        <p className="medios-error" data-prueba="detalle-error">
          {errorCarga}
        </p>
      ) : !medio ? (
        <p className="tenue">{t.loading}</p>
      ) : (
        <div className="detalle-medio" data-prueba="detalle-medio" data-medio={medio.id}>
          <VisorMedio
            medio={medio}
            anterior={anterior}
            siguiente={siguiente}
            abrir={abrir}
            fallo={fallido === medio.id}
            alFallar={() => setFallido(medio.id)}
          />
          <div className="detalle-barra">
            <FotoUsuario foto={medio.autor?.avatar ? { url64: medio.autor.avatar } : null} />
            <strong className="detalle-autor">{medio.autor?.usuario ?? t.deleted}</strong>
            <button
              type="button"
              className={`btn-secundario chico${medio.yoMeGusta ? " on" : ""}`}
              disabled={medio.mio || ocupado}
              aria-pressed={medio.yoMeGusta}
              data-prueba="me-gusta"
              onClick={() =>
                void hacer(async (vigente) => {
                  const r = await capturas.meGusta(id, !medio.yoMeGusta);
                  if (vigente()) setMedio((m) => m && { ...m, ...r });
                })
              }
            >
              <Heart size={14} fill={medio.yoMeGusta ? "currentColor" : "none"} aria-hidden /> {t.like}
              {medio.meGusta > 0 && <strong data-prueba="cuantos-me-gusta">{medio.meGusta}</strong>}
            </button>
            {medio.mio ? (
              <button
                type="button"
                className="btn-secundario chico peligro"
                disabled={ocupado}
                data-prueba="quitar-subido"
                onClick={() =>
                  void hacer(async (vigente) => {
                    await capturas.borrarSubido(id);
                    if (vigente()) cerrar();
                  })
                }
              >
                <Trash2 size={14} aria-hidden /> {t.delUploaded}
              </button>
            ) : (
              <button
                type="button"
                className="btn-secundario chico"
                data-prueba="reportar-medio"
                onClick={() => abrirReporte({ de: "medio" })}
              >
                {t.report}
              </button>
            )}
          </div>
          {reporte && (
            <FilaEnvio
              modelo={REPORTE}
              textos={[t.reportPh, t.sendReport]}
              valor={[motivo, setMotivo]}
              enviar={motivoSuficiente(motivo) && !ocupado ? enviarReporte : undefined}
            />
          )}
          <ComentariosMedio
            medio={medio}
            ocupado={ocupado}
            borrar={(comentario) =>
              void hacer(async (vigente) => {
                await capturas.borrarComentario(comentario);
                if (vigente()) await recargar(vigente);
              })
            }
            reportar={(comentario) => abrirReporte({ de: "comentario", id: comentario })}
          />
          <FilaEnvio
            modelo={COMENTARIO}
            textos={[t.comment, t.post]}
            valor={[borrador, setBorrador]}
            enviar={borrador.trim() !== "" && !ocupado ? comentar : undefined}
          />
          {mensaje && (
            <p
              className={mensaje.ok ? "detalle-mensaje ok" : "detalle-mensaje"}
              role={mensaje.ok ? "status" : "alert"}
              data-prueba="detalle-mensaje"
            >
              {mensaje.texto}
            </p>
          )}
        </div>
      )}
    </Dialogo>
  );
}
