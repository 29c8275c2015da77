// How old a forum item is, in the reader's language.
import { fecha, fechaHora } from "../../textos/formato";
import { rellenar, type Idioma } from "../../textos/idioma";
import { textosForos } from "../comun/textosForos";

/** "just now", minutes, hours, "yesterday", then the date; a time in the future counts as now. */
export function tiempoForo(momento: string, ahora: number, idioma: Idioma): string {
  const t = textosForos[idioma];
  const segundos = Math.max(0, Math.floor((ahora - Date.parse(momento)) / 1000));
  if (segundos < 60) return t.now;
  if (segundos < 3600) return rellenar(t.minAgo, { n: Math.floor(segundos / 60) });
  if (segundos < 86_400) return rellenar(t.hAgo, { n: Math.floor(segundos / 3600) });
  if (segundos < 172_800) return t.yesterday;
  return fecha(momento, idioma === "en", { day: "numeric", month: "short", year: "numeric" });
}

/** The full local date and time, for a tooltip. */
export const fechaCompleta = (momento: string, idioma: Idioma) => fechaHora(momento, idioma === "en");
