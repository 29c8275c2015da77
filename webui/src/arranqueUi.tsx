// What runs when the page's script loads, in the main and in the overlay window.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { avisarCapturas } from "./capturas/servicios";
import { fuenteSesion } from "./cuenta/fuenteSesion";
import { LlaveroEnEspera } from "./cuenta/sesion";
import { fuentesSalidaJuegos } from "./juegos/vistaJuegos";
import { integracionBandeja } from "./marco/integracionBandeja";
import { RaizPrincipal } from "./marco/RaizPrincipal";
import { seguirMaximizada } from "./marco/ventana";
import { arrancarConEspera } from "./nucleo/arranque";
import { modoOverlay } from "./nucleo/modoOverlay";
import { PantallaEspera } from "./ui/PantallaEspera";
import { puenteNativo } from "./nucleo/puente";
import { RaizOverlay } from "./overlay/RaizOverlay";
import { estadoOverlay } from "./overlay/servicios";
import { textosOverlay } from "./overlay/textosOverlay";
import { usarTabla, usarTextos } from "./textos/idioma";
import { LimiteError } from "./ui/LimiteError";
import { instalarArrastreVentana } from "./ui/arrastre";

/** The overlay window: a failure inside it shows there, with the way back to the game. */
function Overlay() {
  const t = usarTextos();
  const to = usarTabla(textosOverlay);
  return (
    <LimiteError area={t.overlayArea} volver={{ texto: to.ovBackToGame, accion: estadoOverlay.volverAlJuego }}>
      <RaizOverlay escucharCapturas={avisarCapturas} />
    </LimiteError>
  );
}

export function arranqueUi(elemento: HTMLElement) {
  const html = document.documentElement;
  // In the shell the window is transparent around the rounded app box.
  if (puenteNativo.esNativo) html.classList.add("nativo");
  if (modoOverlay) html.classList.add("modo-overlay");

  const raiz = createRoot(elemento);
  const dibujar = (contenido: ReactNode) => raiz.render(<StrictMode>{contenido}</StrictMode>);

  if (!modoOverlay) {
    integracionBandeja.conectarSalida(fuentesSalidaJuegos);
    integracionBandeja.arrancar();
    instalarArrastreVentana(document);
    seguirMaximizada();
  }

  arrancarConEspera({
    cargar: () => fuenteSesion.cargar(),
    dibujarApp: () => dibujar(modoOverlay ? <Overlay /> : <RaizPrincipal />),
    dibujarEspera: (estado, reintentar) => dibujar(<PantallaEspera estado={estado} reintentar={reintentar} />),
    sinRespuesta: (e) => e instanceof LlaveroEnEspera,
    antesDeReintentar: () => fuenteSesion.pedirLlavero(),
  });
}
