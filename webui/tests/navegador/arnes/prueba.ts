// What a browser test hands the harness before the page's script runs.
export interface ConfigPrueba {
  escena?: "app" | "piezas" | "markdown" | "chat" | "galeria" | "llamada";
  /** The chat scene: messages on the platform, a page's size, time between messages (ms), pictures. */
  chat?: { total: number; pagina: number; paso: number; imagenCada?: number };
  /** The gallery scene: which game's gallery, and of which type. */
  galeria?: { juego: string; tipo: "captura" | "clip" };
  /** Milliseconds the session load takes. */
  cargaMs?: number;
  salida?: { juegos: string[]; descarga: boolean };
}

declare global {
  interface Window {
    __PRUEBA__?: ConfigPrueba;
  }
}
