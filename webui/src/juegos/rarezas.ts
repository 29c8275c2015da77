// Achievement rarities: their names and colours, and the share of players that holds one.
import { numero } from "../textos/formato";

const RAREZAS: Record<string, [string, string, string]> = {
  comun: ["Común", "Common", "#A9B9CA"],
  poco_comun: ["Poco común", "Uncommon", "#3fb950"],
  rara: ["Rara", "Rare", "#4aa8ff"],
  epica: ["Épica", "Epic", "#b57bff"],
  legendaria: ["Legendaria", "Legendary", "#f2c14e"],
};

export const nombreRareza = (clave: string, ingles: boolean) => {
  const fila = RAREZAS[clave];
  return fila ? fila[ingles ? 1 : 0] : clave;
};

export const colorRareza = (clave: string) => RAREZAS[clave]?.[2] ?? "#A9B9CA";

export function porcentajeJugadores(valor: number, ingles: boolean): string {
  return `${numero(Math.round(valor * 10) / 10, ingles, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} %`;
}
