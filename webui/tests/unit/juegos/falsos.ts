// The shell of the games area's tests: install_files answers when the test says so, paths join with
// a slash, and the commands the queue fires and forgets answer null.
import type { ArgsDe } from "../../../src/nucleo/contrato";
import { normalizar, type CatalogGame, type DownloadPlan } from "../../../src/juegos/comun/catalogo";
import { crearShellFalso, nulos, vaciar as vaciarUna, type Respuestas } from "../../shellFalso";

interface Pendiente {
  args: ArgsDe<"install_files">;
  resolver(v: string): void;
  rechazar(e: unknown): void;
}

export function crearShellJuegos(respuestas: Respuestas = {}) {
  const instalaciones: Pendiente[] = [];
  const shell = crearShellFalso({
    install_files: (args) => new Promise((resolver, rechazar) => instalaciones.push({ args, resolver, rechazar })),
    "plugin:path|join": ({ partes }) => partes.join("/"),
    "plugin:path|resolve_directory": ({ directorio }) => `/casa/${directorio}`,
    ...nulos("pause_download", "cancel_download", "finalizar_instalacion", "save_installed"),
    ...respuestas,
  });
  return { ...shell, instalaciones };
}

export function planDe(slug: string, extra: Partial<DownloadPlan> = {}): DownloadPlan {
  return {
    version: "2.0.0",
    executable: "bin/juego",
    launchArgs: ["--rapido"],
    savesFolder: null,
    downloadSize: 300,
    files: [
      {
        path: "bin/juego",
        url: `https://s/${slug}/1`,
        size: 100,
        sha256: "a".repeat(64),
        compression: "zstd",
        storedSize: 100,
        exec: true,
      },
      {
        path: "datos/x",
        url: `https://s/${slug}/2`,
        size: 200,
        sha256: "b".repeat(64),
        compression: "raw",
        storedSize: 200,
      },
    ],
    links: [],
    ...extra,
  };
}

/** Lets every pending callback run (several rounds of promises). */
export const vaciar = (veces = 10) => vaciarUna(veces);

/** A catalogue record made by the catalogue's own check, as the pages get it. */
export function juegoDe(crudo: { slug: string; [campo: string]: unknown }): CatalogGame {
  const juego = normalizar(crudo);
  if (!juego) throw new Error(`not a catalogue record: ${crudo.slug}`);
  return juego;
}
