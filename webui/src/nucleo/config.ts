// Values of this build that the shell also knows (config/velquora.json).
import { puenteNativo } from "./puente";

/** The only mail link the page may open, with or without a query. */
export const CORREO_SOPORTE = "mailto:soporte@velquoragames.com";

export const VERSION_LAUNCHER = __VERSION_LANZADOR__;
export const FECHA_COMPILACION = __FECHA_COMPILACION__;

/** The platform's web site, as handed over by the shell. */
export function sitioWeb(): string {
  return puenteNativo.servicios?.web || "https://velquoragames.com";
}
