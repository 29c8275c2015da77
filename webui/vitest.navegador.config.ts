import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import { fechaCompilacion, versionLanzador } from "./versionLanzador.mjs";

// The page's modules run in Node too (the fake shell imports them), with the build's version.
const define = {
  __VERSION_LANZADOR__: JSON.stringify(versionLanzador()),
  __FECHA_COMPILACION__: JSON.stringify(fechaCompilacion()),
};
const prueba = { environment: "node", testTimeout: 30_000, hookTimeout: 60_000 } as const;

// The files that make a call's sound and pictures in software: beside other files on a small machine they miss
// their deadlines, so they run after the rest, one at a time.
const SOLOS = ["tests/navegador/comunidad/llamadas.test.ts", "tests/navegador/comunidad/llamadasMalla.test.ts"];

// Component and flow tests of the built page in Debian's Chromium, the page built once for all. The other files
// run side by side, each with its own Chromium and stand-in platform; VELQUORA_NAVEGADORES sets how many.
export default defineConfig({
  define,
  test: {
    ...prueba,
    // Each project runs it too: it builds only the first time.
    globalSetup: ["tests/navegador/construir.ts"],
    projects: [
      {
        extends: true,
        test: {
          name: "a la vez",
          include: ["tests/navegador/**/*.test.ts"],
          exclude: SOLOS,
          maxWorkers: Number(process.env.VELQUORA_NAVEGADORES) || Math.max(2, Math.min(4, availableParallelism())),
          sequence: { groupOrder: 0 },
        },
      },
      {
        extends: true,
        test: { name: "solos", include: SOLOS, fileParallelism: false, sequence: { groupOrder: 1 } },
      },
    ],
  },
});
