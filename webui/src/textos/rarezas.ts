// Achievement rarities: their names and colours, and the share of players that holds one. The library's
// achievement list and the achievement toasts read the same table.
import { propia } from "../nucleo/propia";
import { numero } from "./formato";

const RAREZAS: Record<string, { es: string; en: string; color: string }> = {
  comun: { es: "Común", en: "Common", color: "#A9B9CA" },
  poco_comun: { es: "Poco común", en: "Uncommon", color: "#3fb950" },
  rara: { es: "Rara", en: "Rare", color: "#4aa8ff" },
  epica: { es: "Épica", en: "Epic", color: "#b57bff" },
  legendaria: { es: "Legendaria", en: "Legendary", color: "#f2c14e" },
};

const fila = (clave: string) => propia(RAREZAS, clave);

/** The name of a rarity; an unknown key is shown as it came. */
export const nombreRareza = (clave: string, ingles: boolean) => fila(clave)?.[ingles ? "en" : "es"] ?? clave;

export const colorRareza = (clave: string) => fila(clave)?.color ?? "#A9B9CA";

export function porcentajeJugadores(valor: number, ingles: boolean): string {
  return `${numero(Math.round(valor * 10) / 10, ingles, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} %`;
}
