// Whether a community alert may interrupt: the do-not-disturb rule while playing (always in the overlay
// window), and the friends whose activity the user muted.
import type { Ajustes } from "../../nucleo/ajustesApp";
import { preferenciasAviso } from "../../nucleo/ajustesApp";

/** Friend requests and friend activity are `amigo`; direct and group messages `mensaje`. */
export type TipoPermiso = "amigo" | "mensaje";

interface Entorno {
  ajustes: { get(): Ajustes; update(parcial: Partial<Ajustes>): unknown };
  /** The main window's playing mark; the overlay window has none. */
  jugando(): boolean;
  enOverlay: boolean;
}

export function crearPermisoAviso(entorno: Entorno) {
  const silenciados = () => entorno.ajustes.get().amigosSilenciados ?? [];
  return {
    preferencias: () => preferenciasAviso(entorno.ajustes.get()),
    permiteAviso(tipo: TipoPermiso): boolean {
      if (!entorno.enOverlay && !entorno.jugando()) return true;
      const regla = preferenciasAviso(entorno.ajustes.get()).noMolestar;
      if (regla === "nada") return false;
      if (regla === "solo_mensajes") return tipo === "mensaje";
      return true;
    },
    silenciado: (usuarioId: string) => silenciados().includes(usuarioId),
    alternarSilencio(usuarioId: string) {
      const lista = silenciados();
      const nueva = lista.includes(usuarioId) ? lista.filter((x) => x !== usuarioId) : [...lista, usuarioId];
      entorno.ajustes.update({ amigosSilenciados: nueva });
    },
  };
}

export type PermisoAviso = ReturnType<typeof crearPermisoAviso>;
