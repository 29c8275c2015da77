// The downloads bar's and game management's string table, over the games area's shared one.
import type { TablaTextos } from "../../textos/app";
import type { TablaIdiomas } from "../../textos/idioma";
import { conComunes, type ClaveTextoJuegos } from "../comun/textosJuegos";

const es = {
  noActiveDownloads: "Sin descargas activas",
  verifyFilesTitle: "Verificar archivos: {titulo}",
  comparingFiles: "Comparando cada archivo con la versión publicada…",
  filesDamagedRepairing: "Hay {n} archivo(s) dañados o faltantes: se están volviendo a bajar (solo esos).",
  filesRepaired: "Listo: se repararon {n} archivo(s).",
  allFilesFine: "Todos los archivos están bien.",
  couldNotVerify: "No se pudo verificar:",
  uninstallTitle: "Desinstalar {title}",
  uninstalling: "Desinstalando…",
  willBeDeleted: "Se borrarán {tamano} de esta carpeta:",
  alsoDeleteSaves: "Borrar también las partidas guardadas locales",
  noSavesFolder: "Este juego no declaró una carpeta de partidas: sus partidas guardadas no se tocan.",
  staysInLibrary: "El juego sigue en tu biblioteca: lo podés volver a instalar cuando quieras.",
  installedVersion: "Versión instalada",
  availableVersion: "Versión disponible",
  updateAvailable: "hay una actualización",
  sizeDisk: "Tamaño en disco",
  calculating: "calculando…",
  installFolder: "Carpeta de instalación",
  installedOn: "Instalado el",
  savedGames: "Partidas guardadas",
  propertiesTitle: "Propiedades: {title}",
  repairPaused: "La reparación quedó en pausa: reanudala en Descargas para terminarla.",
  repairWasCancelled: "Se canceló la reparación.",
  closeBeforeUninstall: "Cerrá el juego antes de desinstalarlo.",
  waitVerificationBeforeUninstall: "Esperá a que termine la verificación antes de desinstalar.",
  closeBeforeVerify: "Cerrá el juego antes de verificar los archivos.",
};

export type ClaveTextoDescargas = ClaveTextoJuegos | keyof typeof es;

const en: TablaTextos<keyof typeof es> = {
  noActiveDownloads: "No active downloads",
  verifyFilesTitle: "Verify files: {titulo}",
  comparingFiles: "Comparing each file with the published version…",
  filesDamagedRepairing: "{n} file(s) are damaged or missing: downloading them again (only those).",
  filesRepaired: "Done: {n} file(s) repaired.",
  allFilesFine: "All files are fine.",
  couldNotVerify: "Could not verify:",
  uninstallTitle: "Uninstall {title}",
  uninstalling: "Uninstalling…",
  willBeDeleted: "{tamano} will be deleted from this folder:",
  alsoDeleteSaves: "Also delete local saved games",
  noSavesFolder: "This game did not declare a saves folder: its saved games are not touched.",
  staysInLibrary: "The game stays in your library: you can reinstall it anytime.",
  installedVersion: "Installed version",
  availableVersion: "Available version",
  updateAvailable: "update available",
  sizeDisk: "Size on disk",
  calculating: "calculating…",
  installFolder: "Install folder",
  installedOn: "Installed on",
  savedGames: "Saved games",
  propertiesTitle: "Properties: {title}",
  repairPaused: "The repair is paused: resume it in Downloads to finish it.",
  repairWasCancelled: "The repair was cancelled.",
  closeBeforeUninstall: "Close the game before uninstalling it.",
  waitVerificationBeforeUninstall: "Wait for the verification to finish before uninstalling.",
  closeBeforeVerify: "Close the game before verifying its files.",
};

export const textosDescargas: TablaIdiomas<ClaveTextoDescargas> = conComunes({ es, en });
