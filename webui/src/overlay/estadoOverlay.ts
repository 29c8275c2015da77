// What the overlay window shows: open or only passing notices, the game it is over, and the time now.
// The shell's events are checked before they change anything: a malformed game is ignored.
import { esObjeto, numeroOpcional, texto } from "../cuenta/formas";
import type { JuegoOverlay } from "../nucleo/contrato";
import { crearEstado } from "../nucleo/emisor";
import type { PuenteNativo } from "../nucleo/puente";
import type { TipoAviso } from "../ui/avisos";

/** The game a shell event names, or null when its shape is not one (it is then ignored). */
function juegoOverlayDe(v: unknown): JuegoOverlay | null {
  if (!esObjeto(v)) return null;
  const gameId = texto(v.gameId);
  const titulo = texto(v.titulo);
  const inicio = numeroOpcional(v.inicio);
  return gameId && titulo !== undefined && inicio !== undefined ? { gameId, titulo, inicio } : null;
}

export interface VistaOverlay {
  abierto: boolean;
  juego: JuegoOverlay | null;
  ahora: number;
}

/** The lists whose items the closed overlay shows over the game. */
export type ListaAvisos = "avisos" | "tarjetas" | "logros";

/**
 * How long the shell shows the closed overlay for each list: a toast's 4 s, a friend card's 5 s and an
 * achievement's 7 s, each with time to slide in and out.
 */
export const MS_AVISO: Record<ListaAvisos, number> = { avisos: 4_500, tarjetas: 5_300, logros: 7_300 };

/** Achievements show over the game even with the notices setting off. */
const SIEMPRE: Record<ListaAvisos, boolean> = { avisos: false, tarjetas: false, logros: true };

/** The friends store and its real-time connection, which this window holds on its own. */
export interface ComunidadOverlay {
  iniciar(): Promise<void>;
  detener(): void;
}

/**
 * Hands every capture event that has a toast text (a saved screenshot or clip, an error) to `avisar`; answers
 * how to stop. The captures area provides it: this area cannot reach it.
 */
export type OyenteCapturas = (avisar: (texto: string, tipo: TipoAviso) => void) => Promise<() => void>;

interface Entorno {
  puente: Pick<PuenteNativo, "invocar" | "escuchar">;
  /** The notices setting (on unless false). */
  avisosActivos(): boolean;
  /** A toast of this window, without an action. */
  avisar(texto: string, tipo: TipoAviso): void;
  ahora?: () => number;
  /** Calls `f` every second until the returned function is called. */
  cadaSegundo?: (f: () => void) => () => void;
}

const cadaSegundoReal = (f: () => void) => {
  const id = setInterval(f, 1_000);
  return () => clearInterval(id);
};

export function crearEstadoOverlay(entorno: Entorno) {
  const { puente } = entorno;
  const ahora = entorno.ahora ?? Date.now;
  const cadaSegundo = entorno.cadaSegundo ?? cadaSegundoReal;
  const estado = crearEstado<VistaOverlay>({ abierto: false, juego: null, ahora: ahora() });
  let paradas: (() => void)[] = [];
  let vivo = false;
  // Each start counts: listeners that arrive after a stop and a new start belong to the stopped one.
  let ronda = 0;
  const vistos: Record<ListaAvisos, number> = { avisos: 0, tarjetas: 0, logros: 0 };
  // Opens and closes heard so far: the shell's state asked at start is older than any of them.
  let giros = 0;
  // The clock runs only while the panel shows it: a closed overlay over a game costs nothing.
  let pararReloj: (() => void) | null = null;

  const cambiar = (parcial: Partial<VistaOverlay>) => estado.set({ ...estado.get(), ...parcial });
  const ignorar = () => {};
  function reloj(encendido: boolean) {
    if (encendido && !pararReloj) pararReloj = cadaSegundo(() => cambiar({ ahora: ahora() }));
    if (!encendido && pararReloj) {
      pararReloj();
      pararReloj = null;
    }
  }

  /**
   * The shortcut may have opened the overlay before this page listened (the window loads as the game starts, or
   * reloads): its event is lost, so the shell is asked where it stands. An open or close heard meanwhile is newer.
   */
  async function seguirAlShell(esta: number) {
    const antes = giros;
    let respuesta;
    try {
      respuesta = await puente.invocar("overlay_estado");
    } catch {
      return;
    }
    if (!vivo || esta !== ronda || giros !== antes) return;
    const abierto = respuesta.abierto === true && respuesta.juegos > 0;
    if (abierto !== estado.get().abierto) cambiar({ abierto, ahora: ahora() });
    reloj(abierto);
  }

  return {
    subscribe: estado.subscribe,
    get: estado.get,

    /**
     * With `capturas`, hotkey screenshots and capture errors show over the game as toasts; with `comunidad`,
     * the friends store runs while the window lives.
     */
    async iniciar({ capturas, comunidad }: { capturas?: OyenteCapturas; comunidad?: ComunidadOverlay } = {}) {
      if (vivo) return;
      vivo = true;
      const esta = ++ronda;
      paradas.push(() => reloj(false));
      if (comunidad) {
        void comunidad.iniciar().catch(ignorar);
        paradas.push(() => comunidad.detener());
      }
      const oyentes = await Promise.all([
        // Opened without a game keeps the last one known.
        puente.escuchar("overlay-abierto", (e) => {
          const juego = juegoOverlayDe(e.payload);
          giros++;
          cambiar({ abierto: true, ...(juego ? { juego } : {}), ahora: ahora() });
          reloj(vivo);
        }),
        puente.escuchar("overlay-cerrado", () => {
          giros++;
          cambiar({ abierto: false });
          reloj(false);
        }),
        puente.escuchar("overlay-juego", (e) => {
          const juego = juegoOverlayDe(e.payload);
          if (juego) cambiar({ juego });
        }),
        ...(capturas ? [capturas((texto, tipo) => entorno.avisar(texto, tipo))] : []),
      ]);
      if (!vivo || esta !== ronda) {
        for (const parar of oyentes) parar();
        return;
      }
      paradas.push(...oyentes);
      await seguirAlShell(esta);
    },

    detener() {
      vivo = false;
      for (const parar of paradas) parar();
      paradas = [];
    },

    volverAlJuego: () => void puente.invocar("overlay_cerrar").catch(ignorar),
    abrirLauncher: () => void puente.invocar("overlay_abrir_launcher").catch(ignorar),

    /**
     * The length of a list changed. While closed, the shell shows the window for a while; a list that shrinks
     * but is not empty asks again, so the notice lasts until its last item has gone.
     */
    listaCambio(lista: ListaAvisos, cantidad: number) {
      if (cantidad === vistos[lista]) return;
      vistos[lista] = cantidad;
      if (estado.get().abierto || cantidad === 0 || (!SIEMPRE[lista] && !entorno.avisosActivos())) return;
      void puente.invocar("overlay_aviso", { ms: MS_AVISO[lista] }).catch(ignorar);
    },

    /** Escape goes back to the game, unless a dialog or a context menu is open and takes it. */
    tecla(e: { key: string }, documento: Pick<Document, "querySelector">) {
      if (e.key !== "Escape" || documento.querySelector(".modal-fondo, .menu-ctx")) return;
      void puente.invocar("overlay_cerrar").catch(ignorar);
    },
  };
}

export type EstadoOverlay = ReturnType<typeof crearEstadoOverlay>;
