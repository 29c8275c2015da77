// A table looked up by a text that came from outside: only the table's own entries count, never what every
// object inherits ("constructor", "toString", "__proto__").

export function propia<T>(tabla: Readonly<Record<string, T>>, clave: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(tabla, clave) ? tabla[clave] : undefined;
}
