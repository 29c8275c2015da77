// How long ago a forum item or a news comment was written, in the reader's language.
import { fecha } from "../../textos/formato";
import { rellenar, tablaEn } from "../../textos/idioma";
import { textosForos } from "./textosForos";

/**
 * Forum items count whole units and have a "yesterday"; news comments round to the nearest unit, read "now"
 * more shortly in English and go straight from hours to the date.
 */
const FORMAS = {
  foro: { redondear: Math.floor, recien: "now", ayer: true },
  comentario: { redondear: Math.round, recien: "commentNow", ayer: false },
} as const;

export type FormaTiempo = keyof typeof FORMAS;

/** Numeric day, short month and year: what an item older than the relative steps shows. */
export const fechaCorta = (momento: string | undefined, ingles: boolean): string =>
  momento === undefined ? "" : fecha(momento, ingles, { day: "numeric", month: "short", year: "numeric" });

/** "just now", minutes, hours, ("yesterday"), then the short date; a time ahead of the clock counts as now. */
export function haceCuanto(momento: string | undefined, ahora: number, ingles: boolean, forma: FormaTiempo): string {
  const ms = momento === undefined ? NaN : Date.parse(momento);
  if (Number.isNaN(ms)) return "";
  const { redondear, recien, ayer } = FORMAS[forma];
  const t = tablaEn(textosForos, ingles);
  const minutos = redondear(Math.max(0, ahora - ms) / 60_000);
  if (minutos < 1) return t[recien];
  if (minutos < 60) return rellenar(t.minAgo, { n: minutos });
  const horas = redondear(minutos / 60);
  if (horas < 24) return rellenar(t.hAgo, { n: horas });
  if (ayer && horas < 48) return t.yesterday;
  return fechaCorta(momento, ingles);
}
