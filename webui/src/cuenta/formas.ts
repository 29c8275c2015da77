// What the platform sends is checked here, before any screen sees it: a field of the wrong kind is
// dropped or given its neutral value, and an answer without what the page cannot do without is an
// `ErrorApi` with the code `respuesta_invalida`.
import { idiomaActual } from "../textos/idioma";
import { ErrorApi } from "./errorApi";
import { textosCuenta } from "./textosCuenta";

export type Crudo = Record<string, unknown>;

export const CODIGO_RESPUESTA_INVALIDA = "respuesta_invalida";

export const esObjeto = (v: unknown): v is Crudo => typeof v === "object" && v !== null && !Array.isArray(v);
export const texto = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
export const numero = (v: unknown, predeterminado = 0): number =>
  typeof v === "number" && Number.isFinite(v) ? v : predeterminado;
export const numeroOpcional = (v: unknown): number | undefined =>
  typeof v === "number" && Number.isFinite(v) ? v : undefined;
export const textos = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
export const esHttp = (v: unknown): v is string => typeof v === "string" && /^https?:\/\//.test(v);
export const urlHttp = (v: unknown): string | undefined => (esHttp(v) ? v : undefined);
/** An ISO date the page can write; anything unreadable is dropped. */
export const fechaIso = (v: unknown): string | undefined =>
  typeof v === "string" && Number.isFinite(Date.parse(v)) ? v : undefined;

/** The answer could not be used: its shape is not the one the page relies on. */
export function respuestaInvalida(): ErrorApi {
  return new ErrorApi(200, textosCuenta[idiomaActual()].respuestaInvalida, { error: CODIGO_RESPUESTA_INVALIDA });
}

/** A list answer, each entry through `entrada` (null drops it); anything but a list is an error. */
export function lista<T>(valor: unknown, entrada: (e: Crudo) => T | null): T[] {
  if (!Array.isArray(valor)) throw respuestaInvalida();
  return valor.flatMap((e) => {
    const r = esObjeto(e) ? entrada(e) : null;
    return r === null ? [] : [r];
  });
}
