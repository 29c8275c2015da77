// The bar along the bottom of the main window: a one-line summary of the download queue with an
// overall bar and speed, and a pull-up list of every entry with pause, resume and cancel.
import { ChevronUp, Pause, Play, RotateCcw, X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { usarTabla } from "../../textos/idioma";
import { apilarCapa } from "../../ui/capas";
import type { TablaTextos } from "../../textos/app";
import { type ClaveTextoDescargas, textosDescargas } from "./textosDescargas";
import { puenteNativo } from "../../nucleo/puente";
import { formatoTamano, formatoVelocidad } from "../../textos/formato";
import { porcentaje } from "../comun/bibliotecaVista";
import type { DownloadEntry } from "../comun/colaDescargas";
import { colaDescargas } from "../servicios";
import { usarCola, usarPanelDescargas, vistaJuegos } from "../vistaJuegos";
import "./descargas.css";

type Textos = TablaTextos<ClaveTextoDescargas>;

const transfiriendo = (e: DownloadEntry) => e.phase === "downloading" || e.phase === "retrying";

export function textoEstado(e: DownloadEntry, tj: Textos): string {
  switch (e.phase) {
    case "paused":
      return tj.paused;
    case "retrying":
      return tj.retrying;
    case "verifying":
      return tj.verifying;
    case "done":
      return tj.completed;
    case "error":
      return "Error";
    default:
      return `${Math.floor(porcentaje(e))}%`;
  }
}

/** Overall progress: every entry weighted by its size. */
export function progresoTotal(entradas: readonly DownloadEntry[]): number {
  const total = entradas.reduce((s, e) => s + e.total, 0);
  if (total === 0) return 0;
  return (entradas.reduce((s, e) => s + (e.total * porcentaje(e)) / 100, 0) / total) * 100;
}

export function textoVelocidad(entradas: readonly DownloadEntry[], tj: Textos): string {
  const activas = entradas.filter(transfiriendo);
  if (activas.length > 0) return formatoVelocidad(activas.reduce((s, e) => s + e.speed, 0));
  if (entradas.length > 0 && entradas.every((e) => e.phase === "paused")) return tj.paused;
  return "";
}

function Fila({ e }: { e: DownloadEntry }) {
  const tj = usarTabla(textosDescargas);
  const detalle = [
    `${formatoTamano(e.downloaded)} / ${formatoTamano(e.total)}`,
    e.filesTotal > 0 ? `${e.filesDone}/${e.filesTotal} ${tj.files}` : "",
    transfiriendo(e) && e.speed > 0 ? formatoVelocidad(e.speed) : "",
  ]
    .filter(Boolean)
    .join(" · ");
  return (
    <li className={`descarga fase-${e.phase}`} data-prueba={`fila-descarga-${e.gameId}`}>
      <div className="descarga-cabeza">
        <strong>{e.title}</strong>
        <span className="descarga-estado" data-prueba="descarga-estado">
          {textoEstado(e, tj)}
        </span>
      </div>
      <div className={`barra-progreso${e.phase === "downloading" ? " animada" : ""}`}>
        <div style={{ width: `${porcentaje(e)}%` }} />
      </div>
      <div className="descarga-pie">
        {e.phase === "error" ? (
          <span className="error-texto" data-prueba="descarga-error">
            {e.error}
          </span>
        ) : (
          <span className="tenue" data-prueba="descarga-detalle">
            {detalle}
          </span>
        )}
        <div className="descarga-botones">
          {transfiriendo(e) && (
            <button
              type="button"
              className="redondo"
              title={tj.pause}
              data-prueba="descarga-pausar"
              onClick={() => colaDescargas.pause(e.gameId)}
            >
              <Pause size={15} aria-hidden />
            </button>
          )}
          {(e.phase === "paused" || e.phase === "error") && (
            <button
              type="button"
              className="redondo"
              title={e.phase === "error" ? tj.retry : tj.resume}
              data-prueba="descarga-reanudar"
              onClick={() => colaDescargas.resume(e.gameId)}
            >
              {e.phase === "error" ? <RotateCcw size={15} aria-hidden /> : <Play size={15} aria-hidden />}
            </button>
          )}
          {e.phase !== "verifying" && e.phase !== "done" && (
            <button
              type="button"
              className="redondo peligro"
              title={tj.cancel}
              data-prueba="descarga-cancelar"
              onClick={() => void colaDescargas.cancel(e.gameId)}
            >
              <X size={15} aria-hidden />
            </button>
          )}
        </div>
      </div>
    </li>
  );
}

/** `children`: what the frame puts in the bar beside the summary (the friends button). */
export function BarraDescargas({ children }: { children?: ReactNode }) {
  const tj = usarTabla(textosDescargas);
  const entradas = usarCola();
  const abierto = usarPanelDescargas();
  const panel = useRef<HTMLDivElement>(null);
  const boton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!abierto) return;
    const fuera = (e: MouseEvent) => {
      const t = e.target as Element | null;
      // The top bar's Downloads button toggles the panel itself.
      if (panel.current?.contains(t) || boton.current?.contains(t) || t?.closest?.("[data-alterna-descargas]")) return;
      vistaJuegos.cerrarDescargas();
    };
    document.addEventListener("mousedown", fuera, true);
    // A layer: Escape closes a dialog opened over the panel first, the panel only once it is on top.
    const quitarCapa = apilarCapa(vistaJuegos.cerrarDescargas);
    return () => {
      document.removeEventListener("mousedown", fuera, true);
      quitarCapa();
    };
  }, [abierto]);

  const resumen =
    entradas.length === 0
      ? tj.noActiveDownloads
      : entradas.length === 1
        ? `${entradas[0].title} · ${textoEstado(entradas[0], tj)}`
        : `${tj.activeDownloads} (${entradas.length})`;
  const animada = entradas.some(transfiriendo);
  const activas = tj.activeDownloads;
  return (
    <footer className="barra-descargas" data-prueba="barra-descargas">
      {abierto && (
        <div
          ref={panel}
          className="panel-descargas glass"
          role="dialog"
          aria-label={activas}
          data-prueba="panel-descargas"
        >
          <h2>{activas}</h2>
          {entradas.length === 0 ? (
            <p className="tenue">{tj.noActiveDownloads}</p>
          ) : (
            <ul>
              {entradas.map((e) => (
                <Fila key={e.gameId} e={e} />
              ))}
            </ul>
          )}
        </div>
      )}
      <button
        ref={boton}
        type="button"
        className="barra-descargas-resumen"
        data-prueba="resumen-descargas"
        title={activas}
        aria-expanded={abierto}
        onClick={vistaJuegos.alternarDescargas}
      >
        <ChevronUp className={`cheuron${abierto ? " girado" : ""}`} size={16} aria-hidden />
        <span className="resumen-texto" data-prueba="resumen-texto">
          {resumen}
        </span>
        <span className={`barra-progreso${animada ? " animada" : ""}`}>
          <span style={{ width: `${progresoTotal(entradas)}%` }} />
        </span>
        <span className="resumen-velocidad" data-prueba="resumen-velocidad">
          {textoVelocidad(entradas, tj)}
        </span>
      </button>
      {children}
      <button
        type="button"
        className="btn-secundario cerrar-ventana"
        onClick={() => void puenteNativo.ventanaActual().then((v) => v?.cerrar())}
      >
        {tj.close}
      </button>
    </footer>
  );
}
