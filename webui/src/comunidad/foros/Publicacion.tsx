// One post of a thread: its author, text and quote, and what the reader may do with it.
import { ThumbsUp } from "lucide-react";
import { useState } from "react";
import { MAXIMO_MOTIVO, motivoSuficiente } from "../../cuenta/publico";
import { fechaHora } from "../../textos/formato";
import { FilaEnvio, type ModeloFila } from "../../ui/FilaEnvio";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { InsigniaRol } from "../comun/InsigniaRol";
import { ProsaMarkdown } from "../comun/ProsaMarkdown";
import { haceCuanto } from "../comun/tiempoComunidad";
import { usarAccion } from "../comun/usarAccion";
import type { ApiForos } from "./apiForos";
import { EditorPublicacion } from "./EditorPublicacion";
import type { Publicacion as DatosPublicacion } from "./formasForos";
import { textoValido } from "./reglasForos";
import { usarForos } from "./usarForos";

const REPORTE: ModeloFila = {
  clases: ["fo-reporte", "btn-secundario danger"],
  pruebas: ["fila-reporte", "motivo-reporte", "enviar-reporte"],
  maximo: MAXIMO_MOTIVO,
};

export interface Permisos {
  /** The thread allows replying: quoting is offered. */
  responder: boolean;
  /** Helpful marks and reports: while replying is allowed or the thread is closed. */
  reaccionar: boolean;
}

function Autor({ autor }: { autor: DatosPublicacion["autor"] }) {
  const { t } = usarForos();
  if (!autor)
    return (
      <span className="fo-autor">
        <FotoUsuario foto={null} />
        <strong className="fo-eliminado" data-prueba="autor-eliminado">
          {t.deleted}
        </strong>
      </span>
    );
  return (
    <span className="fo-autor">
      <FotoUsuario foto={autor.avatar} />
      <strong data-prueba="autor">{autor.usuario}</strong>
      <InsigniaRol rol={autor.rol} />
    </span>
  );
}

export function Publicacion({
  api,
  publicacion: p,
  permisos,
  propia,
  ahora,
  citar,
  recargar,
}: {
  api: ApiForos;
  publicacion: DatosPublicacion;
  permisos: Permisos;
  /** The reader wrote it: nothing to report. */
  propia: boolean;
  /** When the page holding the post arrived. */
  ahora: number;
  citar(p: DatosPublicacion): void;
  recargar(): void;
}) {
  const { t, idioma } = usarForos();
  const [marca, setMarca] = useState({ meSirve: p.meSirve, yoMeSirve: p.yoMeSirve });
  const [editando, setEditando] = useState<string | null>(null);
  const [reporte, setReporte] = useState<string | null>(null);
  const [gracias, setGracias] = useState<string | null>(null);
  const { ocupado, error, hacer } = usarAccion();

  const alternarMeSirve = () =>
    hacer(async () => {
      const r = await api.meSirve(p.id, !marca.yoMeSirve);
      setMarca({ meSirve: r.meGusta, yoMeSirve: r.yoMeGusta });
    });
  const guardar = (texto: string) =>
    hacer(async () => {
      await api.editar(p.id, texto);
      setEditando(null);
      recargar();
    });
  const reportar = (motivo: string) =>
    hacer(async () => {
      const mensaje = await api.reportar(p.id, motivo);
      setReporte(null);
      setGracias(idioma === "en" ? t.reportThanks : mensaje);
    });

  return (
    <article className={`fo-publicacion glass${p.inicial ? " inicial" : ""}`} data-prueba={`publicacion-${p.id}`}>
      <header className="fo-publicacion-cabecera">
        <Autor autor={p.autor} />
        {p.creado && (
          <span className="fo-fecha" data-prueba="fecha-publicacion" title={fechaHora(p.creado, idioma === "en")}>
            {haceCuanto(p.creado, ahora, idioma === "en", "foro")}
            {p.editado && ` · ${t.edited}`}
          </span>
        )}
      </header>
      {p.oculta ? (
        <p className="fo-oculta" data-prueba="publicacion-oculta">
          {t.hidden}
        </p>
      ) : (
        <>
          {p.cita && (
            <blockquote className="fo-cita" data-prueba="cita">
              <span className="fo-cita-autor">
                <strong>{p.cita.autor ?? t.deleted}</strong> {t.wrote}
              </span>
              <span className="fo-cita-texto" data-prueba="cita-texto">
                {p.cita.extracto ?? t.hiddenQuote}
              </span>
            </blockquote>
          )}
          {editando === null ? (
            <ProsaMarkdown texto={p.texto} />
          ) : (
            <div className="fo-edicion">
              <EditorPublicacion texto={editando} cambiar={setEditando} />
              <div className="fo-acciones-form">
                <button
                  type="button"
                  className="btn-secundario"
                  data-prueba="edicion-cancelar"
                  onClick={() => setEditando(null)}
                >
                  {t.cancel}
                </button>
                <button
                  type="button"
                  className="btn-secundario fo-primario"
                  data-prueba="edicion-guardar"
                  disabled={ocupado || !textoValido(editando)}
                  onClick={() => void guardar(editando)}
                >
                  {t.save}
                </button>
              </div>
            </div>
          )}
          <div className="fo-acciones">
            <button
              type="button"
              className={`fo-accion${marca.yoMeSirve ? " on" : ""}`}
              data-prueba="me-sirve"
              disabled={!permisos.reaccionar || ocupado}
              onClick={() => void alternarMeSirve()}
            >
              <ThumbsUp size={14} /> {t.helpful}
              {marca.meSirve > 0 && <strong data-prueba="me-sirve-cuenta">{marca.meSirve}</strong>}
            </button>
            {permisos.responder && (
              <button type="button" className="fo-accion" data-prueba="citar" onClick={() => citar(p)}>
                {t.quote}
              </button>
            )}
            {p.editable && editando === null && (
              <button
                type="button"
                className="fo-accion"
                title={t.editHint}
                data-prueba="editar"
                onClick={() => setEditando(p.texto)}
              >
                {t.edit}
              </button>
            )}
            {permisos.reaccionar && p.autor && !propia && (
              <button
                type="button"
                className="fo-accion"
                data-prueba="reportar"
                onClick={() => setReporte((r) => (r === null ? "" : null))}
              >
                {t.report}
              </button>
            )}
          </div>
          {reporte !== null && (
            <FilaEnvio
              modelo={REPORTE}
              textos={[t.reportPh, t.sendReport]}
              valor={[reporte, setReporte]}
              enviar={!ocupado && motivoSuficiente(reporte) ? () => void reportar(reporte) : undefined}
            />
          )}
          {gracias !== null && (
            <p className="fo-exito" data-prueba="reporte-gracias">
              {gracias}
            </p>
          )}
        </>
      )}
      {error && (
        <p className="fo-error" data-prueba="publicacion-error">
          {error}
        </p>
      )}
    </article>
  );
}
