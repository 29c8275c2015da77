// The main window's page: what it hooks up in the window once, and its root.
import {
  avisosLogros,
  centroNotificaciones,
  chatAmigos,
  contarNoLeidos,
  conversaciones,
  galeriaAvatares,
  iniciarComunidad,
  llamadasVoz,
  navComunidad,
  tarjetasAmigos,
} from "../comunidad/servicios";
import { sesionActual } from "../cuenta/api";
import { ganchosSinConexion } from "../cuenta/modoSinConexion";
import { tiempoReal } from "../cuenta/tiempoReal";
import { actualizacionLauncher } from "../ajustes/servicios";
import { actualizacionesJuegos, alAvataresNuevos, catalogoJuegos } from "../juegos/servicios";
import { cargarCatalogo, fuentesSalidaJuegos, vistaJuegos } from "../juegos/vistaJuegos";
import { ponerTitulosJuegos } from "../textos/titulosJuegos";
import { instalarArrastreVentana } from "../ui/arrastre";
import { integracionBandeja } from "./integracionBandeja";
import { llamadasVentana } from "./llamadasVentana";
import { seguirMaximizada } from "./ventana";

export { RaizPrincipal } from "./RaizPrincipal";

let preparada = false;

/** Found updates of the launcher and of the games become the bell's local entries (each once per version). */
function anotarActualizaciones() {
  const launcher = () => {
    const version = actualizacionLauncher.estado()?.version;
    if (version) {
      centroNotificaciones.agregarLocal("launcher", "", { version }, `launcher:${version}`);
    }
  };
  const juegos = () => {
    for (const p of actualizacionesJuegos.pendientes().values()) {
      const titulo = catalogoJuegos.tituloDe(p.gameId) || p.gameId;
      centroNotificaciones.agregarLocal(
        "juego_actualizacion",
        "",
        { juego: p.gameId, titulo, version: p.version },
        `juego:${p.gameId}:${p.version}`,
      );
    }
  };
  actualizacionLauncher.subscribe(launcher);
  actualizacionesJuegos.subscribe(juegos);
  // An update found before sign-in belongs to whoever signs in next; each entry is added once per user.
  sesionActual.alCambiar(() => {
    launcher();
    juegos();
  });
}

// Once per page: a retried load of the window's code must not wire the tray and the edges twice.
export function prepararVentana() {
  if (preparada) return;
  preparada = true;
  integracionBandeja.conectarSalida(fuentesSalidaJuegos);
  ponerTitulosJuegos({
    titulo: catalogoJuegos.tituloEnIdioma,
    slugDeId: catalogoJuegos.slugDeId,
    slugDeTitulo: catalogoJuegos.slugDeTitulo,
  });
  integracionBandeja.arrancar();
  // The community before the connection's first start: its store takes the connection's hooks.
  iniciarComunidad();
  llamadasVentana.voz = llamadasVoz;
  // The forum's unread count and reply alerts belong to this window only (the overlay holds a connection too).
  tiempoReal.escuchar(navComunidad.recibir);
  ganchosSinConexion.alVolver.add(navComunidad.contar);
  integracionBandeja.conectarDestinos({
    abrirPanelAmigos: (pestana) => chatAmigos.abrirPanel(pestana),
    abrirChat: (id) => conversaciones.abrirChat(id),
    abrirHilo: (id) => navComunidad.abrirHilo(id),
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
  alAvataresNuevos((nuevos) => void galeriaAvatares.avataresNuevos(nuevos));
  // Achievements and play time counted from the offline queue may have unlocked avatars.
  ganchosSinConexion.alSincronizar.add(() => galeriaAvatares.revisarDesbloqueos());
  anotarActualizaciones();
  instalarArrastreVentana(document);
  seguirMaximizada();
}
