import { usarAjustes } from "../ajustes/ajustesApp";
import { idiomaDe } from "../textos/idioma";

/** Inline Spanish/English pair that follows the language setting while shown. */
export const usarElegir = function useElegir(): (es: string, en: string) => string {
  const en = idiomaDe(usarAjustes().language) === "en";
  return (es, ingles) => (en ? ingles : es);
};
