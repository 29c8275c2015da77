// The game updates' and jam panel's string table, over the games area's shared one.
import type { TablaTextos } from "../../textos/app";
import type { TablaIdiomas } from "../../textos/idioma";
import { conComunes, type ClaveTextoJuegos } from "../comun/textosJuegos";

const es = {
  updatesForOne: "Hay actualizaciones para 1 juego",
  updatesForMany: "Hay actualizaciones para {n} juegos",
  closeBeforeUpdating: "Cerrá el juego antes de actualizarlo.",
  couldNotUpdate: "No se pudo actualizar.",
  noJamVersionForSystem: "Este juego no tiene versión de la jam para tu sistema.",
  closeBeforeSwitching: "Cerrá el juego antes de cambiar de versión.",
  couldNotInstallJam: "No se pudo instalar la versión de la jam.",
  jamVersion: "Versión de la jam",
  jamVotedOne: "la votada",
  jamPcVersion: "{version} (PC)",
  jamBrowser: "navegador",
  jamPinnedInstalled: "Tenés instalada la versión de la jam ({v}), fijada: no se actualiza sola.",
  backToLatest: "Volver a la última versión",
  installJamVersion: "Instalar la versión de la jam ({v})",
  downloadingEllipsis: "Descargando…",
  closeGameFirst: "Cerrá el juego primero",
  playJamVersion: "Jugar la versión de la jam ({v})",
};

export type ClaveTextoActualizaciones = ClaveTextoJuegos | keyof typeof es;

const en: TablaTextos<keyof typeof es> = {
  updatesForOne: "There is an update for 1 game",
  updatesForMany: "There are updates for {n} games",
  closeBeforeUpdating: "Close the game before updating it.",
  couldNotUpdate: "Could not update.",
  noJamVersionForSystem: "This game has no jam version for your system.",
  closeBeforeSwitching: "Close the game before switching versions.",
  couldNotInstallJam: "Could not install the jam version.",
  jamVersion: "Jam version",
  jamVotedOne: "the one voted on",
  jamPcVersion: "{version} (PC)",
  jamBrowser: "browser",
  jamPinnedInstalled: "You have the jam version ({v}) installed and pinned: it does not update by itself.",
  backToLatest: "Go back to the latest version",
  installJamVersion: "Install the jam version ({v})",
  downloadingEllipsis: "Downloading…",
  closeGameFirst: "Close the game first",
  playJamVersion: "Play the jam version ({v})",
};

export const textosActualizaciones: TablaIdiomas<ClaveTextoActualizaciones> = conComunes({ es, en });
