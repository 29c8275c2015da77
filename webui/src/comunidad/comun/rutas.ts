// Paths of the community API: every value put into a path is encoded, so an id cannot reach another route.

/** `ruta\`/comunidad/amigos/${id}\``: each interpolated value goes in URI-encoded. */
export function ruta(partes: TemplateStringsArray, ...valores: (string | number)[]): string {
  return partes.reduce((hecho, parte, i) => hecho + encodeURIComponent(String(valores[i - 1])) + parte);
}
