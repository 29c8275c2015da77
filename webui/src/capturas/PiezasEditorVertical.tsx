// The small pieces of the vertical export editor: the 9:16 preview, the cut sliders, the framings, the notes,
// the progress block and the result.
import { Check, CircleCheck, Copy, Crop, Eye, Folder, Maximize2, Pause, Play, ScanEye } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode, type RefObject } from "react";
import type { ResultadoVertical } from "../nucleo/contrato";
import type { TablaTextos } from "../textos/app";
import { rellenar } from "../textos/idioma";
import {
  barraProgreso,
  ENCUADRES,
  textoProgreso,
  textoSegundos,
  type Encuadre,
  type VistaEditor,
} from "./estadoEditorVertical";
import { textoDuracion, textoTamano } from "./formatoCapturas";
import type { ClaveVertical } from "./textosVertical";

type T = TablaTextos<ClaveVertical>;

/**
 * Scrolls the dialog's body just enough to show the element whenever `clave` takes a new value that is not
 * empty: what appears below the controls would otherwise stay under the fold.
 */
export const usarALaVista = function useALaVista<E extends HTMLElement>(clave: unknown) {
  const ref = useRef<E>(null);
  useEffect(() => {
    if (clave) ref.current?.scrollIntoView({ block: "nearest" });
  }, [clave]);
  return ref;
};

export function VistaPrevia({
  vista,
  portada,
  refPrincipal,
  refFondo,
  reproduciendo,
  pulsar,
  alAvanzar,
  alCargar,
  alCargarFondo,
  alReproducir,
  t,
}: {
  vista: VistaEditor;
  /** The clip's thumbnail, shown until play is pressed. */
  portada?: string;
  refPrincipal: RefObject<HTMLVideoElement | null>;
  refFondo: RefObject<HTMLVideoElement | null>;
  reproduciendo: boolean;
  pulsar: () => void;
  alAvanzar: () => void;
  alCargar: () => void;
  alCargarFondo: () => void;
  alReproducir: (si: boolean) => void;
  t: T;
}) {
  const completo = vista.encuadre === "completo";
  return (
    <div className="ve-columna-vista">
      <button
        type="button"
        className={`ve-vista${completo ? " completo" : ""}`}
        // Without a clip the loading or failure text inside is the button's name.
        aria-label={vista.video ? (reproduciendo ? t.pause : t.play) : undefined}
        data-prueba="vertical-vista"
        disabled={!vista.video}
        onClick={pulsar}
      >
        {vista.video && completo && (
          <video
            ref={refFondo}
            className="ve-video-fondo"
            src={vista.video}
            poster={portada}
            muted
            playsInline
            preload="auto"
            onLoadedMetadata={alCargarFondo}
            data-prueba="vertical-video-fondo"
          />
        )}
        {vista.video && (
          <video
            ref={refPrincipal}
            className="ve-video"
            src={vista.video}
            poster={portada}
            playsInline
            preload="auto"
            onLoadedMetadata={alCargar}
            onTimeUpdate={alAvanzar}
            onPlay={() => alReproducir(true)}
            onPause={() => alReproducir(false)}
            data-prueba="vertical-video"
          />
        )}
        {vista.video && vista.conTextos && vista.imagen && (
          <img className="ve-textos" src={vista.imagen} alt="" data-prueba="vertical-textos-imagen" />
        )}
        {!vista.video && (
          <span className={vista.errorVideo ? "linea-error" : "ve-cargando"} data-prueba="vertical-video-estado">
            {vista.errorVideo ?? t.loading}
          </span>
        )}
        {vista.video &&
          (reproduciendo ? (
            <span className="ve-marca pequena" aria-hidden>
              <Pause size={16} fill="currentColor" />
            </span>
          ) : (
            <span className="ve-marca" aria-hidden>
              <Play size={40} fill="currentColor" />
            </span>
          ))}
      </button>
      <div className="ve-formato">1080 × 1920 · H.264 + AAC</div>
    </div>
  );
}

export function Recorte({
  vista,
  moverInicio,
  moverFin,
  deshabilitado,
  t,
}: {
  vista: VistaEditor;
  moverInicio: (s: number) => void;
  moverFin: (s: number) => void;
  deshabilitado: boolean;
  t: T;
}) {
  const id = useId();
  // The label alone names the slider; the seconds shown are its value's text.
  const deslizador = (prueba: string, etiqueta: string, valor: number, mover: (s: number) => void) => (
    <div className="ve-deslizador">
      <label htmlFor={id + prueba}>{etiqueta}</label>
      <input
        id={id + prueba}
        type="range"
        min={0}
        max={vista.largo}
        step={0.1}
        value={valor}
        aria-valuetext={textoSegundos(valor)}
        disabled={deshabilitado}
        data-prueba={prueba}
        onChange={(e) => mover(Number(e.target.value))}
      />
      <output htmlFor={id + prueba} data-prueba={`${prueba}-texto`}>
        {textoSegundos(valor)}
      </output>
    </div>
  );
  return (
    <fieldset className="ve-grupo">
      <legend>{t.trim}</legend>
      {deslizador("vertical-inicio", t.start, vista.inicio, moverInicio)}
      {deslizador("vertical-fin", t.end, vista.fin, moverFin)}
      <div className="ve-duracion" data-prueba="vertical-duracion">
        {rellenar(t.length, { d: textoDuracion((vista.fin - vista.inicio) * 1000) })}
      </div>
    </fieldset>
  );
}

const ICONOS: Record<Encuadre, ReactNode> = {
  centro: <Crop size={18} aria-hidden />,
  accion: <ScanEye size={18} aria-hidden />,
  completo: <Maximize2 size={18} aria-hidden />,
};

export function Encuadres({
  elegido,
  elegir,
  deshabilitado,
  t,
}: {
  elegido: Encuadre;
  elegir: (e: Encuadre) => void;
  deshabilitado: boolean;
  t: T;
}) {
  const textos: Record<Encuadre, [string, string]> = {
    centro: [t.center, t.centerH],
    accion: [t.action, t.actionH],
    completo: [t.full, t.fullH],
  };
  return (
    <fieldset className="ve-grupo" role="radiogroup">
      <legend>{t.framing}</legend>
      {ENCUADRES.map((e) => (
        <label key={e} className={`ve-encuadre${elegido === e ? " activo" : ""}`}>
          <input
            type="radio"
            name="ve-encuadre"
            checked={elegido === e}
            disabled={deshabilitado}
            data-prueba={`vertical-encuadre-${e}`}
            onChange={() => elegir(e)}
          />
          {ICONOS[e]}
          <span>
            <b>{textos[e][0]}</b>
            <span className="ve-pista">{textos[e][1]}</span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}

export function Notas({ vista, t }: { vista: VistaEditor; t: T }) {
  const h = vista.herramienta;
  return (
    <div className="ve-notas">
      <p>{t.sound}</p>
      <p>{t.local}</p>
      {h && !h.listo && h.bytesDescarga > 0 && (
        <p data-prueba="vertical-primera-vez">{rellenar(t.firstTime, { m: textoTamano(h.bytesDescarga) })}</p>
      )}
      {h?.windows === false && (
        <p className="linea-error" data-prueba="vertical-no-disponible">
          {t.windowsOnly}
        </p>
      )}
    </div>
  );
}

export function Progreso({ vista, t }: { vista: VistaEditor; t: T }) {
  const valor = barraProgreso(vista.progreso);
  const idTexto = useId();
  const caja = usarALaVista<HTMLDivElement>(true);
  return (
    <div ref={caja} className="ve-progreso" role="status" data-prueba="vertical-progreso">
      <span id={idTexto} data-prueba="vertical-progreso-texto">
        {textoProgreso(t, vista.progreso)}
      </span>
      <div
        className={`ve-barra${valor === null ? " indeterminada" : ""}`}
        role="progressbar"
        aria-labelledby={idTexto}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={valor === null ? undefined : Math.round(valor * 100)}
        data-prueba="vertical-barra"
        data-valor={valor ?? ""}
      >
        <div style={valor === null ? undefined : { width: `${valor * 100}%` }} />
      </div>
    </div>
  );
}

export function Resultado({
  resultado,
  copiado,
  abrir,
  copiar,
  t,
}: {
  resultado: ResultadoVertical;
  copiado: boolean;
  abrir: (carpeta: boolean) => void;
  copiar: () => void;
  t: T;
}) {
  const caja = usarALaVista<HTMLDivElement>(resultado);
  return (
    <div ref={caja} className="ve-resultado" data-prueba="vertical-resultado">
      <div className="ve-listo">
        <CircleCheck size={18} aria-hidden />
        <span data-prueba="vertical-listo">
          {rellenar(t.done, { d: textoDuracion(resultado.duracionMs), s: textoTamano(resultado.bytes) })}
        </span>
      </div>
      <div className="ve-resultado-botones">
        <button type="button" className="btn-secundario" data-prueba="vertical-carpeta" onClick={() => abrir(true)}>
          <Folder size={15} aria-hidden /> {t.folder}
        </button>
        <button type="button" className="btn-secundario" data-prueba="vertical-copiar" onClick={copiar}>
          {copiado ? <Check size={15} aria-hidden data-prueba="vertical-copiado" /> : <Copy size={15} aria-hidden />}{" "}
          {t.copy}
        </button>
        <button type="button" className="btn-secundario" data-prueba="vertical-ver" onClick={() => abrir(false)}>
          <Eye size={15} aria-hidden /> {t.view}
        </button>
      </div>
    </div>
  );
}
