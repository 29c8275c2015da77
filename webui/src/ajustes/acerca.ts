// What the About card shows and copies: the build facts and the support lines.
import { ajustesApp } from "../nucleo/ajustesApp";
import { FECHA_COMPILACION } from "../nucleo/config";
import { puenteNativo, type PuenteNativo } from "../nucleo/puente";
import { fechaHora } from "../textos/formato";

/** The build time as the card shows it: two-digit day and month, full year, 24-hour clock. */
export function fechaCompilacionTexto(ingles: boolean, fecha: string = FECHA_COMPILACION): string {
  return fechaHora(fecha, ingles);
}

/** The running version: the shell's answer, asked once; the build's own outside the shell. */
export function crearVersionLauncher(puente: PuenteNativo, propia: string) {
  let pedida: Promise<string> | null = null;
  return () =>
    (pedida ??= puente.esNativo
      ? puente.invocar("plugin:app|version").then(
          (v) => (typeof v === "string" && v ? v : propia),
          () => propia,
        )
      : Promise.resolve(propia));
}

interface DatosSoporte {
  version: string;
  compilado: string;
  sistema: string;
  etiquetaCarpeta: string;
  carpeta: string;
}

/** Three lines for a support mail; the first reads the same in both languages. */
export const lineasSoporte = (d: DatosSoporte) =>
  [`Velquora Launcher ${d.version} (compilado ${d.compilado})`, d.sistema, `${d.etiquetaCarpeta}: ${d.carpeta}`].join(
    "\n",
  );

/** The system's description: the shell's, or `sinVersion` when it cannot tell; the browser's outside. */
export async function versionSistema(puente: PuenteNativo, sinVersion: string): Promise<string> {
  if (!puente.esNativo) return typeof navigator === "undefined" ? "" : navigator.userAgent;
  return puente.invocar("version_windows").then(
    (v) => (typeof v === "string" && v ? v : sinVersion),
    () => sinVersion,
  );
}

export const carpetaInstalacion = () => ajustesApp.installDir().catch(() => "");

export const versionLauncherPredeterminada = crearVersionLauncher(puenteNativo, __VERSION_LANZADOR__);
