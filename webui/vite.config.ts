import { availableParallelism } from "node:os";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import { fechaCompilacion, versionLanzador } from "./versionLanzador.mjs";

/**
 * The first frame waits for its text's fonts: ask for the Latin faces the
 * frame draws with the page itself instead of once the text is laid out.
 */
function precargarFuentes(): Plugin {
  const CARAS = /^assets\/(inter-latin-(400|600)|rajdhani-latin-(600|700))-normal-[\w-]+\.woff2$/;
  return {
    name: "precargar-fuentes",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle }) {
        return Object.keys(bundle ?? {})
          .filter((archivo) => CARAS.test(archivo))
          .sort()
          .map((archivo) => ({
            tag: "link",
            attrs: { rel: "preload", href: `/${archivo}`, as: "font", type: "font/woff2", crossorigin: "" },
            injectTo: "head" as const,
          }));
      },
    },
  };
}

// The shell's engine is Chromium 102 (Qt WebEngine 6.4).
export default defineConfig({
  plugins: [react(), precargarFuentes()],
  define: {
    __VERSION_LANZADOR__: JSON.stringify(versionLanzador()),
    __FECHA_COMPILACION__: JSON.stringify(fechaCompilacion()),
  },
  base: "/",
  build: {
    target: "chrome102",
    cssTarget: "chrome102",
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // Areas load when opened: a chunk past this is an area pulled into another.
    chunkSizeWarningLimit: 500,
  },
  test: {
    include: ["tests/unit/**/*.test.ts", "tests/unit/**/*.test.tsx"],
    environment: "happy-dom",
    isolate: false,
    setupFiles: ["tests/unit/preparar.ts"],
    // The limit is there to catch a hang. The parental PIN's key derivation is slow on purpose, and the unit tests
    // may run beside the sanitised build: 5 s was missed on a loaded machine by tests that take 2 s alone.
    testTimeout: 20_000,
    // The default leaves a core to the runner, which mostly waits: one worker on a two-core machine.
    maxWorkers: availableParallelism(),
  },
});
