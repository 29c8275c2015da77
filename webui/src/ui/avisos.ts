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

/** A word this long may not fit a toast's narrowest line (260 px) on its own. */
const LARGA = 16;

/**
 * The toast's text in runs between which a long address may also wrap: after each slash or dot inside it
 * ("https://velquoragames." "com/" "juego"), so it is not cut mid-word. Spaces wrap as ever.
 */
export function trozosAviso(texto: string): string[] {
  const trozos = [""];
  for (const palabra of texto.split(/(\s+)/)) {
    const partes = palabra.length >= LARGA ? palabra.split(/(?<=[/.])(?=[^/.])/) : [palabra];
    trozos[trozos.length - 1] += partes[0];
    trozos.push(...partes.slice(1));
  }
  return trozos;
}

/** Where the toasts stand: their column, with the achievements' at its head. */
const LUGAR_AVISOS = ".lugar-avisos";

/** Whether the place `lugar` (a selector) waits, hidden by its placement (lugares.ts) behind what is open for a moment. */
function enEspera(lugar: string): boolean {
  if (typeof document === "undefined") return false;
  const sitio = document.querySelector(lugar);
  if (sitio === null) return false;
  return getComputedStyle(sitio).display === "none";
}

/** How often a toast's time is counted. */
const PASO = 250;

/**
 * Runs `quitar` once the thing standing in `lugar` has shown `ms`: only the time it shows counts, however it waits
 * in between. The returned function stops the count (the thing went, or its time starts anew).
 */
export function quitarAlVerse(quitar: () => void, ms: number, lugar: string = LUGAR_AVISOS): () => void {
  let visto = 0;
  let antes = Date.now();
  let reloj: ReturnType<typeof setTimeout>;
  const contar = () => {
    const ahora = Date.now();
    if (!enEspera(lugar)) visto += ahora - antes;
    antes = ahora;
    if (visto >= ms) quitar();
    else reloj = setTimeout(contar, Math.min(PASO, ms - visto));
  };
  reloj = setTimeout(contar, Math.min(PASO, ms));
  return () => clearTimeout(reloj);
}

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
      quitarAlVerse(() => quitarAviso(id), duracion);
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
