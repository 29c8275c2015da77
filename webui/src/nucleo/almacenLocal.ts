// JSON values in the page's local storage. Storage never raises to callers:
// reads fall back, writes and removals that fail are dropped.

function almacen(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export const almacenLocal = {
  get<T>(clave: string, predeterminado: T): T {
    try {
      const texto = almacen()?.getItem(clave);
      if (texto == null || texto === "") return predeterminado;
      return JSON.parse(texto) as T;
    } catch {
      return predeterminado;
    }
  },
  /** False when storage refused the value (full or unavailable). */
  set(clave: string, valor: unknown): boolean {
    try {
      const a = almacen();
      if (!a) return false;
      a.setItem(clave, JSON.stringify(valor));
      return true;
    } catch {
      return false;
    }
  },
  remove(clave: string): void {
    try {
      almacen()?.removeItem(clave);
    } catch {
      // nothing to do
    }
  },
};
