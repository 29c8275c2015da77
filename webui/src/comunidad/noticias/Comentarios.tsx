// The comments under a story: the mention field for readers who may comment, the report row, the status
// line and the list.
import { Trash2 } from "lucide-react";
import { useState } from "react";
import { MAXIMO_MOTIVO, motivoSuficiente, type ComentarioPublico } from "../../cuenta/publico";
import { textoError } from "../../nucleo/puente";
import { FilaEnvio, type ModeloFila } from "../../ui/FilaEnvio";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { CampoMencion, TextoConMenciones } from "../comun/CampoMencion";
import { InsigniaRol } from "../comun/InsigniaRol";
import type { AmigoMencionable } from "../comun/menciones";
import { haceCuanto } from "../comun/tiempoComunidad";
import type { ApiNoticias } from "./apiNoticias";
import type { ComunidadNota } from "./formasNoticias";
import type { TextosNoticias } from "./Piezas";

const REPORTE: ModeloFila = {
  clases: ["dr-reporte", "btn-secundario danger"],
  pruebas: ["reporte-fila", "reporte-motivo", "reporte-enviar"],
  maximo: MAXIMO_MOTIVO,
  autoFoco: true,
};

export interface Estado {
  tipo: "ok" | "error";
  texto: string;
}

export interface PropsComentarios {
  api: ApiNoticias;
  notaId: string;
  comunidad: ComunidadNota | null;
  /** When the comments were loaded: their times count from then. */
  ahora: number;
  cuenta: number;
  /** The reader may react and comment. */
  puede: boolean;
  /** Why not, when not. */
  motivo: string;
  amigos: readonly AmigoMencionable[];
  recargar(): void;
  abrirPerfil(id: string): void;
  estado: Estado | null;
  setEstado(e: Estado | null): void;
  t: TextosNoticias;
  ingles: boolean;
}

export function Comentarios(props: PropsComentarios) {
  const { api, notaId, comunidad, puede, t, ingles, estado, setEstado, recargar } = props;
  const [texto, setTexto] = useState("");
  const [enviando, setEnviando] = useState(false);
  const [reportado, setReportado] = useState<string | null>(null);
  const [motivo, setMotivo] = useState("");
  const [reportando, setReportando] = useState(false);
  const [borrando, setBorrando] = useState<string | null>(null);

  async function comentar() {
    if (texto.trim() === "" || enviando) return;
    setEnviando(true);
    try {
      await api.comentar(notaId, texto);
      setTexto("");
      setEstado(null);
      recargar();
    } catch (e) {
      setEstado({ tipo: "error", texto: textoError(e) });
    } finally {
      setEnviando(false);
    }
  }

  async function borrar(c: ComentarioPublico) {
    if (borrando !== null) return;
    setBorrando(c.id);
    try {
      await api.borrarComentario(c.id);
      setEstado(null);
      recargar();
    } catch (e) {
      setEstado({ tipo: "error", texto: textoError(e) });
    } finally {
      setBorrando(null);
    }
  }

  async function reportar() {
    if (reportado === null || reportando || !motivoSuficiente(motivo)) return;
    setReportando(true);
    try {
      await api.reportarComentario(reportado, motivo);
      setReportado(null);
      setMotivo("");
      setEstado({ tipo: "ok", texto: t.reportThanks });
    } catch (e) {
      setEstado({ tipo: "error", texto: textoError(e) });
    } finally {
      setReportando(false);
    }
  }

  const elegirReporte = (id: string) => {
    setReportado(id);
    setMotivo("");
  };

  return (
    <section className="dr-comentarios" data-prueba="noticia-comentarios">
      <h3>
        {t.comments} ({props.cuenta})
      </h3>
      {puede ? (
        <div className="dr-escribir">
          <div className="dr-escribir-fila">
            <CampoMencion
              valor={texto}
              cambiar={setTexto}
              enviar={() => void comentar()}
              amigos={props.amigos}
              marcador={t.comment}
              sinCoincidencias={t.noFriendsMatch}
            />
            <button
              type="button"
              className="btn-instalar"
              disabled={texto.trim() === "" || enviando}
              data-prueba="comentar"
              onClick={() => void comentar()}
            >
              {t.post}
            </button>
          </div>
          <p className="dr-pista">{t.mentionHint}</p>
        </div>
      ) : (
        <p className="dr-pista" data-prueba="comentar-no-puede">
          {props.motivo}
        </p>
      )}
      {estado && (
        <p className={`dr-estado ${estado.tipo}`} role="status" data-prueba="comentarios-estado">
          {estado.texto}
        </p>
      )}
      {reportado !== null && (
        <FilaEnvio
          modelo={REPORTE}
          textos={[t.reportPh, t.sendReport]}
          valor={[motivo, setMotivo]}
          enviar={motivoSuficiente(motivo) && !reportando ? () => void reportar() : undefined}
        />
      )}
      {comunidad === null ? (
        <p className="dr-aviso">{t.loading}</p>
      ) : comunidad.lista.length === 0 ? (
        <p className="dr-aviso" data-prueba="sin-comentarios">
          {t.noComments}
        </p>
      ) : (
        <ul className="dr-lista">
          {comunidad.lista.map((c) => (
            <li key={c.id} className="dr-comentario" data-prueba={`comentario-${c.id}`}>
              <FotoUsuario foto={c.autor?.avatar} />
              <div className="dr-comentario-cuerpo">
                <div className="dr-comentario-cabeza">
                  {c.autor ? (
                    <button
                      type="button"
                      className="dr-autor"
                      data-prueba="comentario-autor"
                      disabled={!c.autor.id}
                      onClick={() => c.autor?.id && props.abrirPerfil(c.autor.id)}
                    >
                      {c.autor.usuario}
                    </button>
                  ) : (
                    <span className="fo-eliminado" data-prueba="comentario-autor">
                      {t.deleted}
                    </span>
                  )}
                  <InsigniaRol rol={c.autor?.rol} />
                  <span className="dr-hora">{haceCuanto(c.creado, props.ahora, ingles, "comentario")}</span>
                  {!c.oculto && c.puedoBorrar && (
                    <button
                      type="button"
                      className="dr-icono"
                      title={c.mio ? t.del : t.hide}
                      aria-label={c.mio ? t.del : t.hide}
                      disabled={borrando !== null}
                      data-prueba="comentario-borrar"
                      onClick={() => void borrar(c)}
                    >
                      <Trash2 size={14} aria-hidden />
                    </button>
                  )}
                  {!c.oculto && !c.mio && !c.puedoBorrar && c.autor && puede && (
                    <button
                      type="button"
                      className="dr-reportar"
                      data-prueba="comentario-reportar"
                      onClick={() => elegirReporte(c.id)}
                    >
                      {t.report}
                    </button>
                  )}
                </div>
                {c.oculto ? (
                  <p className="dr-quitado">{t.hidden}</p>
                ) : (
                  <p className="dr-comentario-texto">
                    <TextoConMenciones texto={c.texto} />
                  </p>
                )}
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
