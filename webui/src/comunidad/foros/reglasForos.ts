// The forum screens' rules that need no screen: limits, when a button is enabled, the filter's steps,
// which sections a new thread may go to, and names in the reader's language.
import type { AutorPublico } from "../../cuenta/publico";
import type { Idioma } from "../../textos/idioma";
import { tituloJuegoDeId } from "../../textos/titulosJuegos";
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

/** The signed-in reader, to tell their own posts. */
export interface Lector {
  id: string;
  usuario: string;
}

/** A post's author is the reader's account by id when the platform sends one, else by the user name, which no two
 * accounts share. */
export const esDelLector = (autor: AutorPublico | null, lector: Lector | undefined) =>
  !!autor && !!lector && (autor.id === undefined ? autor.usuario === lector.usuario : autor.id === lector.id);

export const nombreEn = (x: { nombre: string; nombreEn?: string }, idioma: Idioma) =>
  idioma === "en" && x.nombreEn ? x.nombreEn : x.nombre;

/** A game's forum by its game's name as the catalogue gives it in the reader's language, else as the forum
 * names itself. */
export const nombreForoJuego = (foro: { id: string; nombre: string; nombreEn?: string }, idioma: Idioma) =>
  tituloJuegoDeId(foro.id, nombreEn(foro, idioma));

/** A thread's section by its name in the forum, or its raw id when the forum does not list it. */
export function nombreSeccion(secciones: readonly Seccion[], id: string, idioma: Idioma): string {
  const s = secciones.find((x) => x.id === id);
  return s ? nombreEn(s, idioma) : id;
}
