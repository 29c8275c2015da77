// What a browser test hands the harness before the page's script runs.
export interface ConfigPrueba {
  escena?: "app" | "piezas" | "markdown";
  /** Milliseconds the session load takes. */
  cargaMs?: number;
  salida?: { juegos: string[]; descarga: boolean };
}

declare global {
  interface Window {
    __PRUEBA__?: ConfigPrueba;
  }
}
