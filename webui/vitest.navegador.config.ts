import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import { fechaCompilacion, versionLanzador } from "./versionLanzador.mjs";

// Component and flow tests of the built page in Debian's Chromium.
export default defineConfig({
  // The page's modules run in Node too (the fake shell imports them), with the build's version.
  define: {
    __VERSION_LANZADOR__: JSON.stringify(versionLanzador()),
    __FECHA_COMPILACION__: JSON.stringify(fechaCompilacion()),
  },
  test: {
    include: ["tests/navegador/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/navegador/construir.ts"],
    // Files run side by side, each with its own Chromium and stand-in platform; VELQUORA_NAVEGADORES sets how many.
    fileParallelism: true,
    maxWorkers: Number(process.env.VELQUORA_NAVEGADORES) || Math.max(2, Math.min(4, availableParallelism())),
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
