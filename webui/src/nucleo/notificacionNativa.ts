// Decides whether an alert becomes a desktop notification: only while the main
// window is hidden and no game with the overlay runs; otherwise the page shows it.
import { modoOverlay } from "./modoOverlay";
import { puenteNativo, type PuenteNativo } from "./puente";

export function crearNotificacionNativa(puente: PuenteNativo, enOverlay: boolean) {
  let ventanaOculta = false;
  let juegoConOverlay = false;
  let jugando = false;
  return {
    enOverlay,
    ventanaOculta: () => ventanaOculta,
    juegoConOverlay: () => juegoConOverlay,
    setVentanaOculta(valor: boolean) {
      ventanaOculta = valor;
    },
    setJuegoConOverlay(valor: boolean) {
      juegoConOverlay = valor;
    },
    /** The playing mark of do-not-disturb: a game with the overlay started; any game still runs. */
    jugando: () => jugando,
    setJugando(valor: boolean) {
      jugando = valor;
    },
    /** True when the alert went to the desktop; the caller shows its own form otherwise. */
    nativa(titulo: string, texto: string, accion: string): boolean {
      if (!puente.esNativo || enOverlay || !ventanaOculta || juegoConOverlay) return false;
      puente.invocar("notificar", { titulo, texto, accion }).catch(() => {});
      return true;
    },
  };
}

export const notificacionNativa = crearNotificacionNativa(puenteNativo, modoOverlay);
