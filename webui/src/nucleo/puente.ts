// The page's only way into the shell: named commands, shell events, page events
// between windows and the shell's own services (window, paths, links, ...).

export interface EventoPuente<T = unknown> {
  event: string;
  payload: T;
}

export interface Servicios {
  api: string;
  tiempoReal: string;
  portal: string;
  medios: string;
  actualizaciones: string;
  web: string;
}

export interface InternosVelquora {
  invoke(nombre: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(evento: string, manejador: (e: EventoPuente) => void): Promise<() => void>;
  servicios: Servicios;
  version: string;
  ventana: "main" | "overlay";
}

declare global {
  interface Window {
    __VELQUORA_INTERNALS__?: InternosVelquora;
  }
}

export type DireccionBorde = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

/** Operations on the window that shows this page. */
export interface VentanaNativa {
  minimizar(): Promise<void>;
  alternarMaximizar(): Promise<void>;
  cerrar(): Promise<void>;
  mostrar(): Promise<void>;
  ocultar(): Promise<void>;
  enfocar(): Promise<void>;
  estaVisible(): Promise<boolean>;
  estaMaximizada(): Promise<boolean>;
  iniciarArrastre(): Promise<void>;
  iniciarRedimension(direccion: DireccionBorde): Promise<void>;
}

export type CarpetaConocida = "datosLocales" | "datosApp" | "documentos";

const VERSION_FUERA_DEL_SHELL = __VERSION_LANZADOR__;

export function crearPuente(internos: InternosVelquora | undefined) {
  const esNativo = internos !== undefined;

  function invocar<T = unknown>(nombre: string, args: Record<string, unknown> = {}): Promise<T> {
    if (!internos) return Promise.reject(`Command ${nombre} not found`);
    return internos.invoke(nombre, args) as Promise<T>;
  }

  async function escuchar<T = unknown>(evento: string, callback: (e: EventoPuente<T>) => void): Promise<() => void> {
    if (!internos) return () => {};
    const parar = await internos.listen(evento, (e) =>
      callback({ event: e.event ?? evento, payload: (e.payload ?? null) as T }),
    );
    let parado = false;
    return () => {
      if (parado) return;
      parado = true;
      parar();
    };
  }

  async function emitir(evento: string, carga: unknown): Promise<void> {
    if (!internos) return;
    await invocar("plugin:event|emit", { evento, carga: carga ?? null });
  }

  function unirRuta(...partes: string[]): Promise<string> {
    if (!internos) return Promise.resolve(partes.join("\\"));
    return invocar<string>("plugin:path|join", { partes });
  }

  const ventana: VentanaNativa = {
    minimizar: () => invocar("plugin:window|minimize"),
    alternarMaximizar: () => invocar("plugin:window|toggle_maximize"),
    cerrar: () => invocar("plugin:window|close"),
    mostrar: () => invocar("plugin:window|show"),
    ocultar: () => invocar("plugin:window|hide"),
    enfocar: () => invocar("plugin:window|set_focus"),
    estaVisible: () => invocar<boolean>("plugin:window|is_visible"),
    estaMaximizada: () => invocar<boolean>("plugin:window|is_maximized"),
    iniciarArrastre: () => invocar("plugin:window|start_dragging"),
    iniciarRedimension: (direccion) => invocar("plugin:window|start_resize_dragging", { direccion }),
  };

  function ventanaActual(): Promise<VentanaNativa | null> {
    return Promise.resolve(internos ? ventana : null);
  }

  let version: Promise<string> | null = null;

  return {
    esNativo,
    /** Label of this page's window; "main" outside the shell. */
    etiquetaVentana: internos?.ventana ?? "main",
    servicios: internos?.servicios ?? null,
    invocar,
    escuchar,
    emitir,
    unirRuta,
    ventanaActual,
    /** The application's version text, asked once. */
    versionApp(): Promise<string> {
      if (!internos) return Promise.resolve(VERSION_FUERA_DEL_SHELL);
      version ??= invocar<string>("plugin:app|version").catch((e: unknown) => {
        version = null;
        throw e;
      });
      return version;
    },
    carpeta: (directorio: CarpetaConocida) => invocar<string>("plugin:path|resolve_directory", { directorio }),
    abrirUrl: (url: string) => invocar("plugin:opener|open_url", { url }),
    elegirCarpeta: (opciones: { titulo?: string; rutaInicial?: string }) =>
      invocar<string | null>("plugin:dialog|open", opciones),
    inicioConSesion: {
      activo: () => invocar<boolean>("plugin:autostart|is_enabled"),
      activar: () => invocar("plugin:autostart|enable"),
      desactivar: () => invocar("plugin:autostart|disable"),
    },
    reiniciarApp: () => invocar("plugin:process|restart"),
  };
}

export type PuenteNativo = ReturnType<typeof crearPuente>;

export const puenteNativo: PuenteNativo = crearPuente(
  typeof window !== "undefined" ? window.__VELQUORA_INTERNALS__ : undefined,
);

/** The text of a command's failure (the shell rejects with the text itself). */
export function textoError(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
