// Achievement rarities: their names and colours, and the share of players that holds one.
import { numero } from "../../textos/formato";
import { tablaEn } from "../../textos/idioma";
import { textosJuegos, type ClaveTextoJuegos } from "./textosJuegos";

const RAREZAS: Record<string, [ClaveTextoJuegos, string]> = {
  comun: ["rarityCommon", "#A9B9CA"],
  poco_comun: ["rarityUncommon", "#3fb950"],
  rara: ["rarityRare", "#4aa8ff"],
  epica: ["rarityEpic", "#b57bff"],
  legendaria: ["rarityLegendary", "#f2c14e"],
};

export const nombreRareza = (clave: string, ingles: boolean) => {
  const fila = RAREZAS[clave];
  return fila ? tablaEn(textosJuegos, ingles)[fila[0]] : clave;
};

export const colorRareza = (clave: string) => RAREZAS[clave]?.[1] ?? "#A9B9CA";

export function porcentajeJugadores(valor: number, ingles: boolean): string {
  return `${numero(Math.round(valor * 10) / 10, ingles, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} %`;
}
