// Toasts: short messages at the top right that leave by themselves.
import { crearEstado } from "../nucleo/emisor";
import { usarAlmacen } from "../nucleo/usarAlmacen";

export type TipoAviso = "alerta" | "ok";

export interface AccionAviso {
  texto: string;
  hacer: () => void;
}

export interface Aviso {
  id: number;
  texto: string;
  tipo: TipoAviso;
  accion?: AccionAviso;
}

export const DURACION_AVISOS = 15_000;

export function crearColaAvisos() {
  const estado = crearEstado<readonly Aviso[]>([]);
  let siguienteId = 1;
  let duracion = DURACION_AVISOS;

  function quitarAviso(id: number) {
    const lista = estado.get();
    if (lista.some((a) => a.id === id)) estado.set(lista.filter((a) => a.id !== id));
  }

  return {
    avisos: estado.get,
    suscribirAvisos: estado.subscribe,
    avisar(texto: string, tipo: TipoAviso = "alerta", accion?: AccionAviso): number {
      const id = siguienteId++;
      estado.set([...estado.get(), { id, texto, tipo, ...(accion ? { accion } : {}) }]);
      setTimeout(() => quitarAviso(id), duracion);
      return id;
    },
    quitarAviso,
    /** Lifetime of the toasts made from now on. */
    duracionAvisos(ms: number) {
      duracion = ms;
    },
  };
}

export const colaAvisos = crearColaAvisos();
export const avisar = colaAvisos.avisar;

export function usarAvisos(): readonly Aviso[] {
  return usarAlmacen(colaAvisos.suscribirAvisos, colaAvisos.avisos);
}
