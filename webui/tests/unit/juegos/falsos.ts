// A shell for the games area's tests: install_files answers when the test says so, every other
// command answers from a table, and shell events can be fired.
import { vi } from "vitest";
import type { DownloadPlan } from "../../../src/juegos/catalogo";

interface Pendiente {
  args: Record<string, unknown>;
  resolver(v: unknown): void;
  rechazar(e: unknown): void;
}

export function crearShellJuegos(respuestas: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const llamadas: { nombre: string; args: Record<string, unknown> }[] = [];
  const instalaciones: Pendiente[] = [];
  const oyentes = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>();
  const puente = {
    esNativo: true,
    invocar: vi.fn(async (nombre: string, args: Record<string, unknown> = {}) => {
      llamadas.push({ nombre, args });
      if (nombre === "install_files") {
        return new Promise((resolver, rechazar) => instalaciones.push({ args, resolver, rechazar }));
      }
      if (nombre === "plugin:path|join") return (args.partes as string[]).join("/");
      const r = respuestas[nombre];
      if (r) return r(args);
      if (["pause_download", "cancel_download", "finalizar_instalacion", "save_installed"].includes(nombre))
        return null;
      throw `Command ${nombre} not found`;
    }),
    escuchar: vi.fn(async (evento: string, fn: (e: { event: string; payload: unknown }) => void) => {
      oyentes.set(evento, [...(oyentes.get(evento) ?? []), fn]);
      return () => {};
    }),
    unirRuta: async (...partes: string[]) => partes.join("/"),
    carpeta: async (c: string) => `/casa/${c}`,
  };
  return {
    puente,
    llamadas,
    instalaciones,
    nombres: () => llamadas.map((l) => l.nombre),
    de: (nombre: string) => llamadas.filter((l) => l.nombre === nombre).map((l) => l.args),
    disparar(evento: string, payload: unknown) {
      for (const fn of oyentes.get(evento) ?? []) fn({ event: evento, payload });
    },
  };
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
export async function vaciar(veces = 10) {
  for (let i = 0; i < veces; i++) await new Promise<void>((r) => setTimeout(r, 0));
}
