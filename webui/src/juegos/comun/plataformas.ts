// Platform names and which platforms a title runs on here, on a phone or in a browser.
import { plataformaActual } from "../../cuenta/plataforma";
import type { CatalogGame } from "./catalogo";

const NOMBRES_PLATAFORMA: Record<string, string> = {
  windows: "Windows",
  "macos-arm64": "macOS (Apple Silicon)",
  "macos-x64": "macOS (Intel)",
  "linux-x64": "Linux",
  android: "Android",
  web: "Web (HTML)",
};

export const nombrePlataforma = (p: string) => NOMBRES_PLATAFORMA[p] ?? p;

/** Available for this computer: the record names this platform, or names none and this is Windows. */
export function disponibleAqui(juego: Pick<CatalogGame, "platforms">, plataforma: string = plataformaActual): boolean {
  if (juego.platforms.length === 0) return plataforma === "windows";
  return juego.platforms.includes(plataforma);
}

export const soloCelular = (j: Pick<CatalogGame, "platforms">) =>
  j.platforms.length > 0 && j.platforms.every((p) => p === "android");
export const soloWebYCelular = (j: Pick<CatalogGame, "platforms">) =>
  j.platforms.includes("web") && j.platforms.every((p) => p === "android" || p === "web" || p.startsWith("web:"));
