// Which language the page speaks, chosen only by the settings ("es" unless "en").
import { ajustesApp, usarAjustes } from "../nucleo/ajustesApp";
import { textosApp, type ClaveTextoApp, type TablaTextos } from "./app";
import { localeDe } from "./formato";

export type Idioma = "es" | "en";

export const idiomaDe = (language: unknown): Idioma => (language === "en" ? "en" : "es");

export const idiomaActual = (): Idioma => idiomaDe(ajustesApp.get().language);

/** For texts outside the tables; fixed when made, it does not follow a later change. */
export function elegirTexto(es: string, en: string): string {
  return idiomaActual() === "en" ? en : es;
}

export const localeActual = () => localeDe(idiomaActual() === "en");

/** Replaces each {word} given by its value; plain text replacement, nothing else. */
export function rellenar(texto: string, valores: Record<string, string | number>): string {
  // One pass over the template: a value that itself reads "{x}" (a user's name) is never filled in again.
  return texto.replace(/\{(\w+)\}/g, (marca, palabra: string) =>
    Object.prototype.hasOwnProperty.call(valores, palabra) ? String(valores[palabra]) : marca,
  );
}

export interface TablaIdiomas<K extends string> {
  es: TablaTextos<K>;
  en: TablaTextos<K>;
}

/** An area's table in English or Spanish, for code given the language as a flag. */
export const tablaEn = <K extends string>(tabla: TablaIdiomas<K>, ingles: boolean): TablaTextos<K> =>
  tabla[ingles ? "en" : "es"];

/** Hook of an area's table: re-renders when the language changes. */
export function usarTabla<K extends string>(tabla: TablaIdiomas<K>): TablaTextos<K> {
  return tabla[idiomaDe(usarAjustes().language)];
}

export function usarTextos(): TablaTextos<ClaveTextoApp> {
  return usarTabla(textosApp);
}

/** Inline Spanish/English pair that follows the language setting while shown. */
export const usarElegir = function useElegir(): (es: string, en: string) => string {
  const en = idiomaDe(usarAjustes().language) === "en";
  return (es, ingles) => (en ? ingles : es);
};
