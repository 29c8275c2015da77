// Paths of the community API: every value put into a path is encoded, so an id cannot reach another route.
import { respuestaInvalida } from "../../cuenta/formas";

/**
 * An id as the platform's answers and frames may carry it: a non-empty text that is not only "." or "..",
 * which would move along a path once the address is read, even encoded.
 */
export const idValido = (v: unknown): string | undefined =>
  typeof v === "string" && v !== "" && v !== "." && v !== ".." ? v : undefined;

/** `ruta\`/comunidad/amigos/${id}\``: each interpolated value goes in URI-encoded; an invalid id is refused. */
export function ruta(partes: TemplateStringsArray, ...valores: (string | number)[]): string {
  return partes.reduce((hecho, parte, i) => {
    const valor = idValido(String(valores[i - 1]));
    if (valor === undefined) throw respuestaInvalida();
    return hecho + encodeURIComponent(valor) + parte;
  });
}
