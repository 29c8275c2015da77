// The short texts a card shows: the price and a description cut to fit.
import { numero } from "../../textos/formato";
import { tablaEn } from "../../textos/idioma";
import type { CatalogGame } from "./catalogo";
import { textosJuegos } from "./textosJuegos";

/** "Próximamente", "Gratis" or the price in coins. */
export function textoPrecio(j: Pick<CatalogGame, "comingSoon" | "price">, ingles: boolean): string {
  if (j.comingSoon) return tablaEn(textosJuegos, ingles).comingSoon;
  if (!j.price) return tablaEn(textosJuegos, ingles).free;
  return `${numero(j.price, ingles, { maximumFractionDigits: 0 })} VC`;
}

/** Cut to about n characters: after a sentence when one ends late enough, else at a blank, with "…". */
export function acortar(texto: string, n: number): string {
  const limpio = texto.replace(/\s+/g, " ").trim();
  if (limpio.length <= n) return limpio;
  const trozo = limpio.slice(0, n + 1);
  let finFrase = -1;
  for (const m of trozo.matchAll(/[.!?…](?=\s|$)/g)) finFrase = (m.index ?? 0) + 1;
  if (finFrase >= 0.45 * n) return trozo.slice(0, finFrase);
  const blanco = trozo.lastIndexOf(" ");
  const corte = (blanco > 0 ? trozo.slice(0, blanco) : trozo.slice(0, n)).replace(/[\s,;:.\-–—]+$/, "");
  return `${corte}…`;
}
