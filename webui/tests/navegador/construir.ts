// Builds the page (as shipped) and the test harness once for the browser tests.
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";
import { build } from "vite";
import { fechaCompilacion, versionLanzador } from "../../versionLanzador.mjs";

const raiz = resolve(import.meta.dirname, "../..");
// The page the optimised build made for the launcher (the test command names it in VELQUORA_PAGINA, right after
// that build) is the one shipped: served as it is rather than built again.
export const CARPETA_APP = process.env.VELQUORA_PAGINA
  ? resolve(process.env.VELQUORA_PAGINA)
  : resolve(raiz, "test-results/app");
export const CARPETA_ARNES = resolve(raiz, "test-results/arnes");

export default async function construir() {
  // The global set-up runs once for the run and once for each project, all in this one process.
  if (process.env.VELQUORA_PAGINA_CONSTRUIDA) return;
  process.env.VELQUORA_PAGINA_CONSTRUIDA = "1";
  // The runner sets NODE_ENV to "test", which would give React's development build (several times the work per
  // render, and not what ships): the pages are built as the launcher's own build makes them.
  const entorno = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await construirPaginas();
  } finally {
    if (entorno === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = entorno;
  }
}

async function construirPaginas() {
  if (!process.env.VELQUORA_PAGINA)
    await build({
      configFile: resolve(raiz, "vite.config.ts"),
      root: raiz,
      logLevel: "warn",
      build: { outDir: CARPETA_APP, emptyOutDir: true },
    });
  await build({
    configFile: false,
    root: resolve(import.meta.dirname, "arnes"),
    base: "/",
    publicDir: resolve(raiz, "public"),
    plugins: [react()],
    define: {
      __VERSION_LANZADOR__: JSON.stringify(versionLanzador()),
      __FECHA_COMPILACION__: JSON.stringify(fechaCompilacion()),
    },
    logLevel: "warn",
    build: { outDir: CARPETA_ARNES, emptyOutDir: true, target: "chrome102", assetsInlineLimit: 0 },
  });
}
