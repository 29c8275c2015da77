// A title's addresses on the web site: its public page and its web play page.
import { sitioWeb } from "../../nucleo/config";
import type { CatalogGame } from "./catalogo";

// The web site keeps its Spanish pages at the root and the English ones under this path.
const RUTA_INGLES = "/en";

const tipoEnSitio = (j: Pick<CatalogGame, "kind">) => (j.kind === "software" ? "software" : "juegos");

/** The title's public page: the web site, "/en" in English, then its kind and slug. */
export function direccionFicha(j: Pick<CatalogGame, "id" | "kind">, ingles: boolean): string {
  return `${sitioWeb()}${ingles ? RUTA_INGLES : ""}/${tipoEnSitio(j)}/${encodeURIComponent(j.id)}`;
}

export function direccionJugarWeb(slug: string, ingles: boolean, version?: string): string {
  const q = new URLSearchParams({ juego: slug });
  if (version) q.set("version", version);
  return `${sitioWeb()}${ingles ? RUTA_INGLES : ""}/jugar?${q.toString()}`;
}
