// What a browser test hands the harness before the page's script runs.
import type { EstadoLlamadas } from "../../../src/comunidad/llamadas/tiposLlamada";
import type { Ajustes } from "../../../src/nucleo/ajustesApp";
import type { crearVozFalsa } from "../../llamadasFalsas";

export interface ConfigPrueba {
  escena?: "app" | "piezas" | "markdown" | "chat" | "galeria" | "llamada";
  /** The chat scene: messages on the platform, a page's size, time between messages (ms), pictures. */
  chat?: { total: number; pagina: number; paso: number; imagenCada?: number };
  /** The gallery scene: which game's gallery, and of which type. */
  galeria?: { juego: string; tipo: "captura" | "clip" };
  /** Milliseconds the session load takes. */
  cargaMs?: number;
  salida?: { juegos: string[]; descarga: boolean };
  /** The window's calls store is a scripted one, starting from this state. */
  llamadas?: Partial<EstadoLlamadas>;
}

declare global {
  interface Window {
    __PRUEBA__?: ConfigPrueba;
    /** The scripted calls store: its state is set and its operations read from the test. */
    __llamadas?: ReturnType<typeof crearVozFalsa>;
    /** Changes the app's settings as the settings screen would, in a calls test. */
    __ajustes?: (parte: Partial<Ajustes>) => void;
  }
}
