// The viewer of someone else's screen in my call: a floating panel over the page, in the main window only.
import { Expand, Maximize2, Minimize2, MonitorPlay, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import { rellenar, usarTabla } from "../../textos/idioma";
import { BotonIcono } from "../../ui/BotonIcono";
import { alFrente, cubririaOcupado } from "../../ui/flotantes";
import { usarDeLlamadas, usarPerfilLlamadas, type ServiciosLlamadas } from "./contextoLlamadas";
import { nombreVisible, otroQueComparte } from "./nombresLlamada";
import { textosLlamada } from "./textosLlamada";
import "./llamadas.css";

/** Raised by the bar's watch button: the viewer shows itself again after the user closed it. */
export const EVENTO_VER_PANTALLA = "velquora-ver-pantalla";

/** Full screen for the video; a refusal changes nothing. */
function aPantallaCompleta(video: HTMLVideoElement | null) {
  try {
    void video?.requestFullscreen?.()?.catch(() => {});
  } catch {
    // Refused: the panel stays as it is.
  }
}

/** Someone else's screen in a floating panel; closed, it comes back with the next sharer or the watch button. */
export function VisorPantalla({ s }: { s: ServiciosLlamadas }) {
  const t = usarTabla(textosLlamada);
  const yo = usarPerfilLlamadas(s);
  const quien = usarDeLlamadas(s, (e) => otroQueComparte(e, yo?.id));
  const nombre = usarDeLlamadas(s, (e) => (quien === null ? "" : nombreVisible(e.remotos[quien]?.usuario)));
  const flujo = usarAlmacen(s.voz.subscribePantalla, s.voz.pantallaRemota);
  const video = useRef<HTMLVideoElement>(null);
  const [cerrado, setCerrado] = useState(false);
  const [grande, setGrande] = useState(false);
  // Shown by a new sharer rather than by the user's hand.
  const [porSiSolo, setPorSiSolo] = useState(true);
  const [previo, setPrevio] = useState(quien);
  if (previo !== quien) {
    setPrevio(quien);
    setCerrado(false);
    setPorSiSolo(true);
  }
  useEffect(() => {
    if (video.current) video.current.srcObject = flujo;
  }, [flujo, quien, cerrado]);
  const caja = useRef<HTMLElement>(null);
  const mostrado = quien !== null && !cerrado;
  // A ringing call's card hangs where the enlarged viewer's header lies, over its controls: until it goes, the
  // viewer stands at its usual size and place, clear of it, and its size button waits.
  const sonando = usarDeLlamadas(s, (e) => e.entrantes.length > 0);
  // Enlarged again by itself once the ring ends, it would cover a chat the user is writing in: it keeps its usual
  // size until its size button is pressed.
  const [retenido, setRetenido] = useState(false);
  const ampliado = grande && !sonando && !retenido;
  // A change of size the user did not ask for (a ring starting or ending) counts as showing by itself.
  const [sonabaAntes, setSonabaAntes] = useState(sonando);
  if (sonabaAntes !== sonando) {
    setSonabaAntes(sonando);
    setPorSiSolo(true);
  }
  // Shown, or enlarged, it comes to the front of the floating windows: a chat window it would cover folds to its
  // tab; one unfolded over it closes it, and the bar's watch button brings it back; a popover over it hides it only
  // while it stands. Shown by itself, it does not take the place of a chat the user is writing in: enlarged, it
  // keeps its usual size; at that size, it stays closed to that button.
  useLayoutEffect(() => {
    if (!mostrado) return;
    const flotante = {
      caja: () => caja.current?.getBoundingClientRect() ?? null,
      plegar: () => setCerrado(true),
      volver: () => setCerrado(false),
    };
    if (porSiSolo && cubririaOcupado(flotante)) {
      // Drawn enlarged: back to its usual size first, where it may still leave the chat clear.
      if (caja.current?.classList.contains("grande")) return void setRetenido(true);
      return void setCerrado(true);
    }
    return alFrente(flotante);
  }, [mostrado, quien, ampliado, porSiSolo]);
  useEffect(() => {
    const ver = () => {
      setCerrado(false);
      setPorSiSolo(false);
    };
    window.addEventListener(EVENTO_VER_PANTALLA, ver);
    return () => window.removeEventListener(EVENTO_VER_PANTALLA, ver);
  }, []);
  if (!mostrado) return null;
  return (
    <section
      ref={caja}
      role="region"
      aria-label={rellenar(t.whoIsSharing, { nombre, isSharing: t.isSharing })}
      className={`cp-visor glass${ampliado ? " grande" : ""}`}
      data-prueba="visor-pantalla"
    >
      <div className="cp-visor-cabecera">
        <MonitorPlay size={16} aria-hidden className="cp-visor-icono" />
        <div className="cp-visor-quien">
          <b data-prueba="visor-nombre">{nombre}</b>
          <small className="tenue">{t.isSharing}</small>
        </div>
        <BotonIcono
          className="cp-boton"
          titulo={ampliado ? t.smaller : t.bigger}
          disabled={sonando}
          prueba="visor-tamano"
          icono={ampliado ? <Minimize2 size={15} aria-hidden /> : <Maximize2 size={15} aria-hidden />}
          onClick={() => {
            setGrande(!ampliado);
            setRetenido(false);
            setPorSiSolo(false);
          }}
        />
        <BotonIcono
          className="cp-boton"
          titulo={t.fullscreen}
          disabled={!flujo}
          prueba="visor-completa"
          icono={<Expand size={15} aria-hidden />}
          onClick={() => aPantallaCompleta(video.current)}
        />
        <BotonIcono
          className="cp-boton"
          titulo={t.close}
          prueba="visor-cerrar"
          icono={<X size={15} aria-hidden />}
          onClick={() => setCerrado(true)}
        />
      </div>
      <div className="cp-visor-cuerpo">
        {flujo ? (
          <video
            ref={video}
            className="cp-video"
            muted
            autoPlay
            playsInline
            data-prueba="visor-video"
            onDoubleClick={() => aPantallaCompleta(video.current)}
          />
        ) : (
          <p className="cp-nota tenue" data-prueba="visor-esperando">
            {t.waiting}
          </p>
        )}
      </div>
    </section>
  );
}
