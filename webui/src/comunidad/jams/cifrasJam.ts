// The numbers of a jam's page: list order, places, average scores, the play-time bar.
import { propia } from "../../nucleo/propia";
import { localeDe } from "../../textos/formato";
import { rellenar } from "../../textos/idioma";
import type { TextosJams } from "../comun/textosJams";
import type { ResumenJam } from "./formasJams";

/** Running jams first, then the closed and draft ones, each group in the server's order. */
export const ordenarJams = (jams: ResumenJam[]): ResumenJam[] => {
  const quieta = (j: ResumenJam) => j.fase === "cerrada" || j.fase === "borrador";
  return [...jams.filter((j) => !quieta(j)), ...jams.filter(quieta)];
};

export const MEDALLAS: Record<number, string> = { 1: "🥇", 2: "🥈", 3: "🥉" };

/** A final place in the language's form ("2.º puesto", "#2"). */
export const textoPuesto = (puesto: number, t: Pick<TextosJams, "place">) => rellenar(t.place, { n: puesto });

/** An average to two decimals in the language's form; null is "—". */
export function textoPuntaje(valor: number | null | undefined, ingles: boolean): string {
  if (valor === null || valor === undefined) return "—";
  return new Intl.NumberFormat(localeDe(ingles), {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
  }).format(valor);
}

/** How full the play bar is, 0 to 100, and its "7 / 10 min" text. */
export function barraJugado(segundos: number, minutosMinimos: number): { porcentaje: number; texto: string } {
  const porcentaje = minutosMinimos > 0 ? Math.min(100, (Math.max(0, segundos) / (minutosMinimos * 60)) * 100) : 100;
  return { porcentaje, texto: `${Math.floor(Math.max(0, segundos) / 60)} / ${minutosMinimos} min` };
}

const PLATAFORMAS: Record<string, string> = {
  web: "Web (HTML)",
  windows: "Windows",
  "linux-x64": "Linux",
  "macos-arm64": "macOS (Apple)",
  "macos-x64": "macOS (Intel)",
  android: "Android",
};

export const nombrePlataforma = (id: string) => propia(PLATAFORMAS, id) ?? id;
