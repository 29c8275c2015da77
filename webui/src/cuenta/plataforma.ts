// Which platform's builds and paths the page asks the API for.
import { puenteNativo } from "../nucleo/puente";

export type Plataforma = "windows" | "macos-arm64" | "linux-x64";

const PLATAFORMAS: readonly string[] = ["windows", "macos-arm64", "linux-x64"];

export function plataformaPorAgente(agente: string): Plataforma {
  if (agente.includes("Macintosh") || agente.includes("Mac OS X")) return "macos-arm64";
  if (agente.includes("Linux")) return "linux-x64";
  return "windows";
}

const adivinada = plataformaPorAgente(typeof navigator === "undefined" ? "" : navigator.userAgent);

/** The platform text; the shell's answer to `detectarPlataforma` replaces the user-agent guess. */
export let plataformaActual: Plataforma = adivinada;
/** The user agent's Windows guess (the settings page's Windows-only cards follow it). */
export const esWindowsPorAgente = adivinada === "windows";

let consulta: Promise<Plataforma> | null = null;

/** Asks the shell once; a failure keeps the guess. */
export function detectarPlataforma(): Promise<Plataforma> {
  if (!puenteNativo.esNativo) return Promise.resolve(plataformaActual);
  consulta ??= puenteNativo.invocar("sistema_actual").then(
    (p) => {
      if (PLATAFORMAS.includes(p)) plataformaActual = p as Plataforma;
      return plataformaActual;
    },
    () => plataformaActual,
  );
  return consulta;
}

/** A non-empty list: does it name this platform; none: only Windows builds exist. */
export function admitePlataforma(lista?: readonly string[] | null): boolean {
  if (!lista || lista.length === 0) return esWindowsPorAgente;
  return lista.includes(plataformaActual);
}

/** The query suffix of platform-specific API paths. */
export function consultaPlataforma(): string {
  return plataformaActual === "windows" ? "" : `?plataforma=${plataformaActual}`;
}
