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
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
