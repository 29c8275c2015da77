// What runs when the page's script loads, in the main and in the overlay window. Each window's page is
// its own code, asked for at once so it arrives while the saved session loads.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { fuenteSesion } from "./cuenta/fuenteSesion";
import { LlaveroEnEspera } from "./cuenta/sesion";
import { arrancarConEspera } from "./nucleo/arranque";
import { modoOverlay } from "./nucleo/modoOverlay";
import { puenteNativo } from "./nucleo/puente";
import { usarTextos } from "./textos/idioma";
import { LimiteError } from "./ui/LimiteError";
import { PantallaEspera } from "./ui/PantallaEspera";
import { seguirLugares } from "./ui/lugares";
import { seguirMarcas } from "./ui/marcasDocumento";
import { perezoso } from "./ui/Perezoso";

const Ventana = modoOverlay
  ? perezoso(() => import("./marco/VentanaOverlay").then((m) => m.VentanaOverlay))
  : perezoso(() =>
      import("./marco/VentanaPrincipal").then((m) => {
        m.prepararVentana();
        return m.RaizPrincipal;
      }),
    );

/** A page whose code did not arrive shows why, and asks again on Retry. */
function Pagina() {
  const t = usarTextos();
  return (
    <LimiteError area={modoOverlay ? t.overlayArea : t.window} volver={{ texto: t.retry, accion: () => {} }}>
      <Ventana />
    </LimiteError>
  );
}

export function arranqueUi(elemento: HTMLElement) {
  const html = document.documentElement;
  // In the shell the window is transparent around the rounded app box.
  if (puenteNativo.esNativo) html.classList.add("nativo");
  if (modoOverlay) html.classList.add("modo-overlay");
  seguirMarcas();
  seguirLugares();

  const raiz = createRoot(elemento);
  const dibujar = (contenido: ReactNode) => raiz.render(<StrictMode>{contenido}</StrictMode>);
  // A failure is the boundary's to show once drawn.
  Ventana.cargar().catch(() => {});

  arrancarConEspera({
    cargar: () => fuenteSesion.cargar(),
    dibujarApp: () => dibujar(<Pagina />),
    dibujarEspera: (estado, reintentar) => dibujar(<PantallaEspera estado={estado} reintentar={reintentar} />),
    sinRespuesta: (e) => e instanceof LlaveroEnEspera,
    antesDeReintentar: () => fuenteSesion.pedirLlavero(),
  });
}
