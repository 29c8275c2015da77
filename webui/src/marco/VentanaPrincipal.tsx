// The main window's page: what it hooks up in the window once, and its root.
import {
  avisosLogros,
  chatAmigos,
  contarNoLeidos,
  conversaciones,
  iniciarComunidad,
  tarjetasAmigos,
} from "../comunidad/servicios";
import { cargarCatalogo, fuentesSalidaJuegos, vistaJuegos } from "../juegos/vistaJuegos";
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
  // The community before the connection's first start: its store takes the connection's hooks.
  iniciarComunidad();
  integracionBandeja.conectarDestinos({
    abrirPanelAmigos: (pestana) => chatAmigos.abrirPanel(pestana),
    abrirChat: (id) => conversaciones.abrirChat(id),
  });
  integracionBandeja.seguirInsignia(chatAmigos.subscribe, contarNoLeidos);
  tarjetasAmigos.conectarPortadas(async () => {
    if (vistaJuegos.lista().length === 0) await cargarCatalogo();
    const lista = vistaJuegos.lista();
    // Nothing yet is a failed load: the next card asks again.
    if (lista.length === 0) throw new Error("sin catálogo");
    return Object.fromEntries(lista.flatMap((j) => (j.coverUrl ? [[j.id, j.coverUrl]] : [])));
  });
  avisosLogros.alCambiar(vistaJuegos.logrosCambiaron);
  instalarArrastreVentana(document);
  seguirMaximizada();
}
