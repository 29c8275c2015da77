// The overlay's capture column: a screenshot, a clip started and stopped with its seconds, and the replay
// buffer's last 30 s, with the last press's failure under the buttons.
import { Camera, Circle, History, Image, Square } from "lucide-react";
import { useEffect } from "react";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import type { TablaTextos } from "../textos/app";
import { rellenar, usarTabla } from "../textos/idioma";
import { LineaError } from "../ui/Formulario";
import type { AccionPanel, PanelCapturas, VistaPanelCapturas } from "./panelCapturas";
import { textosCapturas, type ClaveCapturas } from "./textosCapturas";
import "./capturasOverlay.css";

/** The column over the game; `atajo` is the capture shortcut, `buffer` whether the replay buffer is on. */
export function PanelCapturasOverlay({
  panel,
  atajo,
  buffer,
}: {
  panel: PanelCapturas;
  atajo: string;
  buffer: boolean;
}) {
  const t = usarTabla(textosCapturas);
  const vista = usarAlmacen(panel.subscribe, panel.get);
  useEffect(() => panel.iniciar(), [panel]);
  return <ColumnaCapturas vista={vista} atajo={atajo} buffer={buffer} pulsar={(a) => void panel.pulsar(a)} t={t} />;
}

export function ColumnaCapturas({
  vista,
  atajo,
  buffer,
  pulsar,
  t,
}: {
  vista: VistaPanelCapturas;
  atajo: string;
  buffer: boolean;
  pulsar: (accion: AccionPanel) => void;
  t: TablaTextos<ClaveCapturas>;
}) {
  const grabando = vista.segundos !== null;
  return (
    <section className="overlay-tarjeta glass capturas-overlay" data-prueba="overlay-capturas">
      <h3>
        <Camera size={16} aria-hidden /> {t.ovTitle}
      </h3>
      <div className="capturas-overlay-botones">
        <button
          type="button"
          className="boton-captura"
          data-prueba="overlay-captura"
          onClick={() => pulsar("capturar")}
        >
          <Image size={16} aria-hidden />
          <span>{t.ovShot}</span>
          {atajo && <kbd>{atajo}</kbd>}
        </button>
        <button
          type="button"
          className={`boton-captura${grabando ? " grabando" : ""}`}
          data-prueba="overlay-clip"
          data-grabando={grabando}
          onClick={() => pulsar("alternarClip")}
        >
          {grabando ? (
            <Square size={14} fill="currentColor" aria-hidden />
          ) : (
            <Circle size={14} className="punto-grabar" fill="currentColor" aria-hidden />
          )}
          <span>{grabando ? rellenar(t.ovStop, { s: String(Math.floor(vista.segundos ?? 0)) }) : t.ovRecord}</span>
        </button>
        <button
          type="button"
          className="boton-captura"
          data-prueba="overlay-ultimos"
          disabled={!buffer}
          title={buffer ? undefined : t.ovLastOff}
          onClick={() => pulsar("guardarUltimos")}
        >
          <History size={16} aria-hidden />
          <span>{t.ovLast}</span>
        </button>
      </div>
      {!buffer && (
        <p className="capturas-overlay-pista" data-prueba="overlay-ultimos-apagado">
          {t.ovLastOff}
        </p>
      )}
      <LineaError prueba="overlay-capturas-error" texto={vista.error} />
    </section>
  );
}
