// Page benchmark: bundle size and time from navigation to the first painted
// frame in Chromium, each against a baseline page (React drawing one line)
// built and measured in the same run. Prints ratios; passes or fails nothing.
// VELQUORA_ANTES=<a built page's folder> (an older build, say) is measured in
// the same run beside this one: the scripts and sheets each start loads, and
// the time to its first paint.
import react from "@vitejs/plugin-react";
import { mkdtemp, readdir, readFile, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import puppeteer from "puppeteer-core";
import { build } from "vite";
import { versionLanzador } from "../versionLanzador.mjs";

const raiz = resolve(import.meta.dirname, "..");
const salida = resolve(raiz, "test-results/bench");
const VUELTAS = Number(process.env.VUELTAS ?? 15);

async function construir() {
  await build({
    configFile: resolve(raiz, "vite.config.ts"),
    root: raiz,
    logLevel: "warn",
    build: { outDir: join(salida, "app"), emptyOutDir: true },
  });
  await build({
    configFile: false,
    root: resolve(import.meta.dirname, "base"),
    plugins: [react()],
    logLevel: "warn",
    build: { outDir: join(salida, "base"), emptyOutDir: true, target: "chrome102" },
  });
}

/** Raw and gzip bytes of the scripts and style sheets, and of the fonts. */
async function tamanos(carpeta) {
  const archivos = await readdir(join(carpeta, "assets"));
  const suma = { codigo: 0, codigoGzip: 0, fuentes: 0 };
  for (const nombre of archivos) {
    const datos = await readFile(join(carpeta, "assets", nombre));
    if (/\.(js|css)$/.test(nombre)) {
      suma.codigo += datos.length;
      suma.codigoGzip += gzipSync(datos, { level: 9 }).length;
    } else if (/\.woff2?$/.test(nombre)) {
      suma.fuentes += (await stat(join(carpeta, "assets", nombre))).size;
    }
  }
  return suma;
}

const TIPOS = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

async function servir(carpeta) {
  const servidor = createServer(async (pedido, respuesta) => {
    const camino = new URL(pedido.url, "http://x").pathname;
    const ruta = camino === "/" ? "/index.html" : camino;
    try {
      const cuerpo = await readFile(join(carpeta, ruta));
      respuesta.writeHead(200, { "Content-Type": TIPOS[extname(ruta)] ?? "application/octet-stream" }).end(cuerpo);
    } catch {
      respuesta.writeHead(404).end();
    }
  });
  await new Promise((listo) => servidor.listen(0, "127.0.0.1", listo));
  servidor.unref();
  return { url: `http://127.0.0.1:${servidor.address().port}`, cerrar: () => servidor.close() };
}

/** Runs in the page before its scripts: the shell's object, answering at once. */
function shellInmediato(sesion, version) {
  window.__VELQUORA_INTERNALS__ = {
    invoke: (nombre) =>
      nombre === "seguro_leer"
        ? Promise.resolve(sesion)
        : nombre === "plugin:app|version"
          ? Promise.resolve(version)
          : Promise.resolve(null),
    listen: () => Promise.resolve(() => {}),
    servicios: {},
    version,
    ventana: "main",
  };
}

/** Median time to the first contentful paint, and the script and sheet bytes loaded by then. */
async function primerPintado(navegador, url, sesion) {
  const tiempos = [];
  let cargado = 0;
  for (let i = 0; i < VUELTAS; i++) {
    const contexto = await navegador.createBrowserContext();
    const pagina = await contexto.newPage();
    const bytes = [];
    pagina.on("response", (r) => {
      if (/\.(js|css)$/.test(new URL(r.url()).pathname))
        bytes.push(
          r.buffer().then(
            (b) => b.length,
            () => 0,
          ),
        );
    });
    await pagina.setViewport({ width: 1280, height: 800 });
    if (sesion !== undefined) await pagina.evaluateOnNewDocument(shellInmediato, sesion, versionLanzador());
    await pagina.goto(url, { waitUntil: "load" });
    const fcp = await pagina.evaluate(
      () =>
        new Promise((listo) => {
          const ver = () => performance.getEntriesByName("first-contentful-paint")[0]?.startTime;
          const buscar = () => (ver() !== undefined ? listo(ver()) : requestAnimationFrame(buscar));
          buscar();
        }),
    );
    tiempos.push(fcp);
    cargado = (await Promise.all(bytes)).reduce((a, b) => a + b, 0);
    await contexto.close();
  }
  tiempos.sort((a, b) => a - b);
  return { ms: tiempos[Math.floor(tiempos.length / 2)], cargado };
}

await construir();
const app = await tamanos(join(salida, "app"));
const base = await tamanos(join(salida, "base"));
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
console.log(`bundle (js+css): ${kb(app.codigo)} raw, ${kb(app.codigoGzip)} gzip; fonts ${kb(app.fuentes)}`);
console.log(`baseline (React alone): ${kb(base.codigo)} raw, ${kb(base.codigoGzip)} gzip`);
console.log(
  `ratio to baseline: ${(app.codigo / base.codigo).toFixed(2)}x raw, ${(app.codigoGzip / base.codigoGzip).toFixed(2)}x gzip`,
);

const antes = process.env.VELQUORA_ANTES ? resolve(process.env.VELQUORA_ANTES) : null;
const servidores = { app: await servir(join(salida, "app")), base: await servir(join(salida, "base")) };
if (antes) servidores.antes = await servir(antes);
const perfil = await mkdtemp(join(tmpdir(), "velquora-bench-"));
const navegador = await puppeteer.launch({
  executablePath: process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  userDataDir: perfil,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--no-first-run",
  ],
});
try {
  const sesion = JSON.stringify({ token: "t", refreshToken: "r", user: { id: "u1", username: "Bench", level: 3 } });
  const paginas = antes ? { app: "this build", antes: "VELQUORA_ANTES" } : { app: "this build" };
  // Both builds back to back for each start, so a busy machine weighs on both alike.
  const medidas = { base: await primerPintado(navegador, servidores.base.url) };
  for (const [nombre, sesionInicial] of [
    ["sign-in page", null],
    ["signed-in frame", sesion],
  ]) {
    for (const clave of Object.keys(paginas)) {
      medidas[`${clave} ${nombre}`] = await primerPintado(navegador, servidores[clave].url, sesionInicial);
    }
  }
  console.log(`first contentful paint, median of ${VUELTAS}, and the scripts and sheets the start loaded:`);
  console.log(`  baseline ${medidas.base.ms.toFixed(0)} ms`);
  for (const [clave, m] of Object.entries(medidas)) {
    if (clave === "base") continue;
    const [quien, ...resto] = clave.split(" ");
    console.log(
      `  ${paginas[quien]}, ${resto.join(" ")}: ${m.ms.toFixed(0)} ms (${(m.ms / medidas.base.ms).toFixed(2)}x baseline), ${kb(m.cargado)}`,
    );
  }
} finally {
  await navegador.close();
  await rm(perfil, { recursive: true, force: true });
  for (const servidor of Object.values(servidores)) servidor.cerrar();
}
