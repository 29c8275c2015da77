// The page's only way into the shell: commands, shell events and page events.

interface Internos {
  invoke(nombre: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(evento: string, manejador: (e: { payload: unknown }) => void): Promise<() => void>;
  servicios: Record<string, string>;
}

declare global {
  interface Window {
    __VELQUORA_INTERNALS__?: Internos;
  }
}

const internos = typeof window !== "undefined" ? window.__VELQUORA_INTERNALS__ : undefined;

export const puenteNativo = {
  esNativo: internos !== undefined,
  invocar<T = unknown>(nombre: string, args: Record<string, unknown> = {}): Promise<T> {
    if (!internos) return Promise.reject(new Error(`Command ${nombre} not found`));
    return internos.invoke(nombre, args) as Promise<T>;
  },
  escuchar(evento: string, callback: (e: { payload: unknown }) => void): Promise<() => void> {
    if (!internos) return Promise.resolve(() => {});
    return internos.listen(evento, callback);
  },
};
