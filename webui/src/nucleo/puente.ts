// The page's only way into the shell: named commands, shell events, page events
// between windows and the shell's own services (window, paths, links, ...).
import {
  CLASES_ERROR,
  type ArgsDeLlamada,
  type CargaDe,
  type CarpetaConocida,
  type ClaseError,
  type ComandoCrudo,
  type CuerpoCrudo,
  type DireccionBorde,
  type NombreComando,
  type NombreEvento,
  type RechazoShell,
  type RespuestaDe,
} from "./contrato";

export type { CarpetaConocida, ClaseError, DireccionBorde, RechazoShell } from "./contrato";

/** A failed call: `message` is the shell's text as it is shown; code decides by `clase`. */
export class ErrorPuente extends Error {
  readonly clase: ClaseError;
  readonly codigo?: number;
  constructor(texto: string, clase: ClaseError, codigo?: number) {
    super(texto);
    this.name = "ErrorPuente";
    this.clase = clase;
    if (codigo !== undefined) this.codigo = codigo;
  }
}

const esClase = (c: unknown): c is ClaseError => (CLASES_ERROR as readonly unknown[]).includes(c);

/** What the shell rejected with, as an `ErrorPuente`; anything not in its shape is a general failure. */
export function aErrorPuente(e: unknown): ErrorPuente {
  if (e instanceof ErrorPuente) return e;
  if (e && typeof e === "object" && typeof (e as RechazoShell).texto === "string") {
    const { texto, clase, codigo } = e as RechazoShell;
    return new ErrorPuente(texto, esClase(clase) ? clase : "general", typeof codigo === "number" ? codigo : undefined);
  }
  return new ErrorPuente(textoError(e), "general");
}

/** The kind of a failed call; null for anything that did not come from the bridge. */
export function claseError(e: unknown): ClaseError | null {
  return e instanceof ErrorPuente ? e.clase : null;
}

const noEncontrado = (nombre: string) => new ErrorPuente(`Command ${nombre} not found`, "no_encontrado");
const comoErrorPuente = (e: unknown): never => {
  throw aErrorPuente(e);
};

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
  /** Rejects with a `RechazoShell`. */
  invoke(nombre: string, args?: Record<string, unknown>): Promise<unknown>;
  /** A call whose body is raw bytes, carried in bulk beside the channel; rejects like `invoke`. */
  invokeRaw?(
    nombre: string,
    cuerpo: Blob | ArrayBuffer | Uint8Array,
    cabeceras: Record<string, string>,
  ): Promise<unknown>;
  /**
   * A channel the shell writes byte messages into, in order, each an ArrayBuffer (an empty one ends it).
   * Resolves once the shell holds it; `valor` is what a command takes as its channel. Rejects like `invoke`.
   */
  canalBytes?(alMensaje: (m: ArrayBuffer) => void): Promise<CanalBytes>;
  listen(evento: string, manejador: (e: EventoPuente) => void): Promise<() => void>;
  servicios: Servicios;
  version: string;
  ventana: "main" | "overlay";
}

export interface CanalBytes {
  valor: string;
  cerrar(): void;
}

declare global {
  interface Window {
    __VELQUORA_INTERNALS__?: InternosVelquora;
  }
}

/** Operations on the window that shows this page. */
export interface VentanaNativa {
  minimizar(): Promise<null>;
  alternarMaximizar(): Promise<null>;
  cerrar(): Promise<null>;
  mostrar(): Promise<null>;
  ocultar(): Promise<null>;
  enfocar(): Promise<null>;
  estaVisible(): Promise<boolean>;
  estaMaximizada(): Promise<boolean>;
  iniciarArrastre(): Promise<null>;
  iniciarRedimension(direccion: DireccionBorde): Promise<null>;
}

const VERSION_FUERA_DEL_SHELL = __VERSION_LANZADOR__;

export function crearPuente(internos: InternosVelquora | undefined) {
  const esNativo = internos !== undefined;

  function invocar<N extends NombreComando>(nombre: N, ...[args]: ArgsDeLlamada<N>): Promise<RespuestaDe<N>> {
    if (!internos) return Promise.reject(noEncontrado(nombre));
    return internos.invoke(nombre, (args ?? {}) as Record<string, unknown>).catch(comoErrorPuente) as Promise<
      RespuestaDe<N>
    >;
  }

  /** A command whose argument is a raw body with its headers (`CuerpoCrudo`). */
  function invocarCrudo<N extends ComandoCrudo>(nombre: N, args: CuerpoCrudo): Promise<RespuestaDe<N>> {
    if (!internos?.invokeRaw) return Promise.reject(noEncontrado(nombre));
    return internos.invokeRaw(nombre, args.cuerpo, args.cabeceras).catch(comoErrorPuente) as Promise<RespuestaDe<N>>;
  }

  /** A byte channel from the shell (see `InternosVelquora.canalBytes`). */
  function canalBytes(alMensaje: (m: ArrayBuffer) => void): Promise<CanalBytes> {
    if (!internos?.canalBytes) return Promise.reject(noEncontrado("canalBytes"));
    return internos.canalBytes(alMensaje).catch(comoErrorPuente);
  }

  async function escuchar<E extends NombreEvento>(
    evento: E,
    callback: (e: EventoPuente<CargaDe<E>>) => void,
  ): Promise<() => void> {
    if (!internos) return () => {};
    const parar = await internos.listen(evento, (e) =>
      callback({ event: e.event ?? evento, payload: (e.payload ?? null) as CargaDe<E> }),
    );
    let parado = false;
    return () => {
      if (parado) return;
      parado = true;
      parar();
    };
  }

  async function emitir<E extends NombreEvento>(evento: E, carga: CargaDe<E>): Promise<void> {
    if (!internos) return;
    await invocar("plugin:event|emit", { evento, carga: carga ?? null });
  }

  function unirRuta(...partes: string[]): Promise<string> {
    if (!internos) return Promise.resolve(partes.join("\\"));
    return invocar("plugin:path|join", { partes });
  }

  const ventana: VentanaNativa = {
    minimizar: () => invocar("plugin:window|minimize"),
    alternarMaximizar: () => invocar("plugin:window|toggle_maximize"),
    cerrar: () => invocar("plugin:window|close"),
    mostrar: () => invocar("plugin:window|show"),
    ocultar: () => invocar("plugin:window|hide"),
    enfocar: () => invocar("plugin:window|set_focus"),
    estaVisible: () => invocar("plugin:window|is_visible"),
    estaMaximizada: () => invocar("plugin:window|is_maximized"),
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
    invocarCrudo,
    canalBytes,
    escuchar,
    emitir,
    unirRuta,
    ventanaActual,
    /** The application's version text, asked once. */
    versionApp(): Promise<string> {
      if (!internos) return Promise.resolve(VERSION_FUERA_DEL_SHELL);
      version ??= invocar("plugin:app|version").catch((e: unknown) => {
        version = null;
        throw e;
      });
      return version;
    },
    carpeta: (directorio: CarpetaConocida) => invocar("plugin:path|resolve_directory", { directorio }),
    abrirUrl: (url: string) => invocar("plugin:opener|open_url", { url }),
    elegirCarpeta: (opciones: { titulo?: string; rutaInicial?: string }) => invocar("plugin:dialog|open", opciones),
    inicioConSesion: {
      activo: () => invocar("plugin:autostart|is_enabled"),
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

/** The text of a command's failure, to show (never to decide on: that is `claseError`). */
export function textoError(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
