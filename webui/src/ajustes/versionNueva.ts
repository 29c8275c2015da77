// The greeting after the launcher updated itself: once, on the first signed-in start of a new version.
import type { almacenLocal } from "../nucleo/almacenLocal";
import type { TablaTextos } from "../textos/app";
import { rellenar } from "../textos/idioma";
import type { ClaveTextoAjustes } from "./textosAjustes";

export const CLAVE_VERSION_VISTA = "velquora.versionVista";

interface Entorno {
  almacen: Pick<typeof almacenLocal, "get" | "set">;
  avisar(texto: string, tipo: "ok", accion: { texto: string; hacer: () => void }): unknown;
  verNovedades(): void;
  textos: TablaTextos<ClaveTextoAjustes>;
}

/** Always stores the running version; greets only when a different one had been stored before. */
export function saludarVersionNueva(actual: string, entorno: Entorno): void {
  const vista = entorno.almacen.get<unknown>(CLAVE_VERSION_VISTA, null);
  entorno.almacen.set(CLAVE_VERSION_VISTA, actual);
  if (typeof vista !== "string" || vista === actual) return;
  entorno.avisar(rellenar(entorno.textos.actualizadoA, { v: actual }), "ok", {
    texto: entorno.textos.verNovedades,
    hacer: entorno.verNovedades,
  });
}
