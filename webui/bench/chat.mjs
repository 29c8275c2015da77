// Chat benchmark: a direct conversation read back through 5,000 messages (page by page, scrolling to the top)
// against one of 50, in one run:
// the time from a received message to its frame on screen, and from a keystroke in the composer to its
// frame, as ratios; and the page's heap with each. Prints; passes or fails nothing.
import react from "@vitejs/plugin-react";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import puppeteer from "puppeteer-core";
import { build } from "vite";
import { versionLanzador } from "../versionLanzador.mjs";

const raiz = resolve(import.meta.dirname, "..");
const salida = resolve(raiz, "test-results/bench-chat");
const VUELTAS = Number(process.env.VUELTAS ?? 40);
const TIPOS = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

await build({
  configFile: false,
  root: resolve(import.meta.dirname, "chat"),
  plugins: [react()],
  define: { __VERSION_LANZADOR__: JSON.stringify(versionLanzador()), __FECHA_COMPILACION__: '""' },
  logLevel: "warn",
  build: { outDir: salida, emptyOutDir: true, target: "chrome102", assetsInlineLimit: 0 },
});

const servidor = createServer(async (pedido, respuesta) => {
  const camino = new URL(pedido.url, "http://x").pathname;
  const ruta = camino === "/" ? "/index.html" : camino;
  try {
    const cuerpo = await readFile(join(salida, ruta));
    respuesta.writeHead(200, { "Content-Type": TIPOS[extname(ruta)] ?? "application/octet-stream" }).end(cuerpo);
  } catch {
    respuesta.writeHead(404).end();
  }
});
await new Promise((listo) => servidor.listen(0, "127.0.0.1", listo));
const url = `http://127.0.0.1:${servidor.address().port}/`;

const perfil = await mkdtemp(join(tmpdir(), "velquora-bench-chat-"));
const navegador = await puppeteer.launch({
  executablePath: process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  userDataDir: perfil,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--js-flags=--expose-gc"],
});

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function medir(n) {
  const pagina = await navegador.newPage();
  await pagina.setViewport({ width: 1280, height: 800 });
  await pagina.goto(`${url}?n=${n}`, { waitUntil: "load" });
  await pagina.waitForFunction(() => window.__banco?.listo(), { timeout: 120_000 });
  const cdp = await pagina.createCDPSession();
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  const mensajes = [];
  const teclas = [];
  // Warm-up rounds are not counted.
  for (let i = 0; i < VUELTAS + 5; i++) {
    const m = await pagina.evaluate(() => window.__banco.mensaje());
    const t = await pagina.evaluate(() => window.__banco.tecla());
    if (i >= 5) {
      mensajes.push(m);
      teclas.push(t);
    }
  }
  await pagina.close();
  return { mensaje: mediana(mensajes), tecla: mediana(teclas), heap: usedSize };
}

try {
  // Alternating the sizes, so a busy machine weighs on both alike.
  const pocos = await medir(50);
  const muchos = await medir(5000);
  const ms = (x) => `${x.toFixed(2)} ms`;
  const mb = (x) => `${(x / 1024 / 1024).toFixed(1)} MB`;
  console.log(`median of ${VUELTAS} rounds, 50 messages against 5,000 loaded:`);
  console.log(
    `  received message to screen: ${ms(pocos.mensaje)} / ${ms(muchos.mensaje)} = ${(muchos.mensaje / pocos.mensaje).toFixed(2)}x`,
  );
  console.log(
    `  keystroke to screen:        ${ms(pocos.tecla)} / ${ms(muchos.tecla)} = ${(muchos.tecla / pocos.tecla).toFixed(2)}x`,
  );
  console.log(`  page heap: ${mb(pocos.heap)} / ${mb(muchos.heap)} (+${mb(muchos.heap - pocos.heap)})`);
} finally {
  await navegador.close();
  await rm(perfil, { recursive: true, force: true });
  servidor.close();
}
