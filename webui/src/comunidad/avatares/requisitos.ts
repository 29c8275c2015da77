// How a locked avatar's requirement and its progress read, in the page's language.
import { tituloJuego } from "../../textos/titulosJuegos";
import type { TablaTextos } from "../../textos/app";
import { numero } from "../../textos/formato";
import { rellenar } from "../../textos/idioma";
import type { Requisito } from "./formasAvatares";
import type { ClaveTextoAvatares } from "../comun/textosAvatares";

type Textos = TablaTextos<ClaveTextoAvatares>;

const horas = (n: number, ingles: boolean) => numero(n, ingles, { maximumFractionDigits: 1 });
const unidad = (n: number, t: Textos) => (n === 1 ? t.hour : t.hours);

/** The requirement; the server's own wording when it names no game or is of a kind the page does not know. */
export function textoRequisito(r: Requisito, t: Textos, ingles: boolean): string {
  if (r.juego === undefined) return r.texto;
  const g = tituloJuego(r.slug, r.juego);
  if (r.tipo === "horas") return rellenar(t.reqPlay, { h: horas(r.horas, ingles), u: unidad(r.horas, t), g });
  if (r.tipo === "biblioteca") return rellenar(t.reqOwn, { g });
  return r.texto;
}

/** Hours played of the required ones (never past them); only hour requirements have progress. */
export function textoProgreso(r: Requisito, t: Textos, ingles: boolean): string | null {
  if (r.tipo !== "horas") return null;
  return rellenar(t.progress, {
    p: horas(Math.min(r.horasJugadas, r.horas), ingles),
    r: horas(r.horas, ingles),
    u: unidad(r.horas, t),
  });
}

/** The progress bar's fill in percent: played over required, a required 0 counting as 1, at most 100. */
export const fraccionProgreso = (r: Requisito) =>
  Math.min(100, Math.max(0, (r.horasJugadas / (r.horas > 0 ? r.horas : 1)) * 100));
