// The forum screens' rules that need no screen: limits, when a button is enabled, the filter's steps,
// which sections a new thread may go to, and names in the reader's language.
import type { Idioma } from "../../textos/idioma";
import type { Filtro, Orden } from "./apiForos";
import type { Seccion } from "./formasForos";

export const MAXIMO_TEXTO = 10_000;
export const MAXIMO_TITULO = 120;
export const MINIMO_TITULO = 3;
export const MINIMO_TEXTO = 2;
export const MAXIMO_BUSQUEDA = 100;
export const LARGO_CITA = 300;
export const ID_VELQUORA = "velquora";

export const ORDENES: readonly Orden[] = ["recientes", "populares", "sin_respuesta"];

export const FILTRO_INICIAL: Filtro = { orden: "recientes", pagina: 1, seccion: "", q: "" };

/** A text that may be sent as a post: 2 letters once trimmed, at most 10,000 as typed. */
export const textoValido = (texto: string) => texto.trim().length >= MINIMO_TEXTO && texto.length <= MAXIMO_TEXTO;

export const puedePublicarHilo = (titulo: string, texto: string) =>
  titulo.trim().length >= MINIMO_TITULO && textoValido(texto);

/** Section, sort and search start over on page 1; only the pager moves the page. */
export function cambiarFiltro(filtro: Filtro, cambio: Partial<Omit<Filtro, "pagina">>): Filtro {
  return { ...filtro, ...cambio, pagina: 1 };
}

export const seccionesOfrecidas = (secciones: readonly Seccion[], puedoModerar: boolean) =>
  puedoModerar ? [...secciones] : secciones.filter((s) => !s.soloAdmin);

/** The section the screen has chosen when offered, else `general` when offered, else the first offered. */
export function seccionInicial(ofrecidas: readonly Seccion[], elegida: string): string {
  const hay = (id: string) => ofrecidas.some((s) => s.id === id);
  if (elegida && hay(elegida)) return elegida;
  if (hay("general")) return "general";
  return ofrecidas[0]?.id ?? "";
}

export const nombreEn = (x: { nombre: string; nombreEn?: string }, idioma: Idioma) =>
  idioma === "en" && x.nombreEn ? x.nombreEn : x.nombre;

/** A thread's section by its name in the forum, or its raw id when the forum does not list it. */
export function nombreSeccion(secciones: readonly Seccion[], id: string, idioma: Idioma): string {
  const s = secciones.find((x) => x.id === id);
  return s ? nombreEn(s, idioma) : id;
}
