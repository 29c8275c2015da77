// How a story is laid out on the front page and in the article: sections, kicker, standfirst, picture,
// paragraphs and dates.
import { direccionMedio } from "../../cuenta/direcciones";
import { fecha as formatearFecha } from "../../textos/formato";
import type { Nota } from "./formasNoticias";

export const SECCIONES = ["todas", "lanzamientos", "actualizaciones", "velquora"] as const;
export type Seccion = (typeof SECCIONES)[number];

/** A platform story is signed with the company's name in both languages. */
export const FIRMA_PLATAFORMA = "Velquora Games";

export function enSeccion(nota: Nota, seccion: Seccion): boolean {
  switch (seccion) {
    case "todas":
      return true;
    case "lanzamientos":
      return nota.lanzamiento;
    case "actualizaciones":
      return nota.etiqueta === "actualizacion" && !nota.lanzamiento;
    case "velquora":
      return nota.juego === null;
  }
}

const ETIQUETAS = ["nuevo", "actualizacion", "evento", "anuncio"] as const;
export type Etiqueta = (typeof ETIQUETAS)[number];

/** The kicker's label key: a release reads "new" whatever its tag; an unknown tag, "announcement". */
export function etiquetaDe(nota: Nota): Etiqueta {
  if (nota.lanzamiento) return "nuevo";
  return (ETIQUETAS as readonly string[]).includes(nota.etiqueta) ? (nota.etiqueta as Etiqueta) : "anuncio";
}

/** The kicker's class: `nuevo` for a release, else the tag as the platform sent it, known or not. */
export const claseVolanta = (nota: Nota): string => (nota.lanzamiento ? "nuevo" : nota.etiqueta);

export const titularDe = (nota: Nota, ingles: boolean) => (ingles && nota.tituloEn) || nota.titulo;
export const textoDe = (nota: Nota, ingles: boolean) => (ingles && nota.textoEn) || nota.texto;

// A blank line: a line break, optional white space, a line break.
const LINEA_EN_BLANCO = /\r?\n\s*\n/;

/** The body's paragraphs, each kept with its inner line breaks; empty ones dropped. */
export const parrafos = (texto: string): string[] => texto.split(LINEA_EN_BLANCO).filter((p) => p.trim() !== "");

/** The first paragraph on one line. */
export const entradilla = (texto: string): string => texto.split(LINEA_EN_BLANCO)[0].replace(/\r?\n/g, " ").trim();

/** The first picture the page may load: the story's own, else the game's banner, capsule, cover. */
export function fotoDe(nota: Nota): string | undefined {
  const j = nota.juego;
  for (const candidata of [nota.imagen, j?.banner, j?.capsula, j?.portada]) {
    const foto = direccionMedio(candidata);
    if (foto) return foto;
  }
  return undefined;
}

/** The lead story, the two beside it and the rest in columns. */
export function repartir<T>(notas: readonly T[]): { principal?: T; costado: T[]; columnas: T[] } {
  return { principal: notas[0], costado: notas.slice(1, 3), columnas: notas.slice(3) };
}

const valida = (iso: string | undefined) => (iso === undefined || Number.isNaN(Date.parse(iso)) ? null : new Date(iso));

export function fechaLarga(fecha: Date | string | undefined, ingles: boolean): string {
  const d = typeof fecha === "string" || fecha === undefined ? valida(fecha) : fecha;
  if (!d) return "";
  return formatearFecha(d, ingles, { weekday: "long", day: "numeric", month: "long", year: "numeric" });
}
