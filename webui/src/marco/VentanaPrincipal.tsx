// The main window's page: what it hooks up in the window once, and its root.
import { fuentesSalidaJuegos } from "../juegos/vistaJuegos";
import { instalarArrastreVentana } from "../ui/arrastre";
import { integracionBandeja } from "./integracionBandeja";
import { seguirMaximizada } from "./ventana";

export { RaizPrincipal } from "./RaizPrincipal";

let preparada = false;

// Once per page: a retried load of the window's code must not wire the tray and the edges twice.
export function prepararVentana() {
  if (preparada) return;
  preparada = true;
  integracionBandeja.conectarSalida(fuentesSalidaJuegos);
  integracionBandeja.arrancar();
  instalarArrastreVentana(document);
  seguirMaximizada();
}
