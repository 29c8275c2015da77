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
  set(clave: string, valor: unknown): void {
    try {
      almacen()?.setItem(clave, JSON.stringify(valor));
    } catch {
      // full or unavailable storage: the value lives in memory only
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
