// The main window's page: what it hooks up in the window once, and its root.
import { fuentesSalidaJuegos } from "../juegos/vistaJuegos";
import { instalarArrastreVentana } from "../ui/arrastre";
import { integracionBandeja } from "./integracionBandeja";
import { seguirMaximizada } from "./ventana";

export { RaizPrincipal } from "./RaizPrincipal";

export function prepararVentana() {
  integracionBandeja.conectarSalida(fuentesSalidaJuegos);
  integracionBandeja.arrancar();
  instalarArrastreVentana(document);
  seguirMaximizada();
}
