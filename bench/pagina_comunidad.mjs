// Entering the Community page against entering the store, in the same run: the built page in Debian's Chromium
// over the local platform, a small shell put into the page, one signed-in user. Each round starts on the
// Library and times from the click on the sidebar's section to the frame after the page's content is drawn
// (the Community page: heading, tab bar and the friends layout with its list; the store: its grid of titles).
//   (cd webui && npx vite build) && node bench/pagina_comunidad.mjs
// Goal: the Community page at most 1.2 times the store.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { iniciarPlataforma } from "../tests/platform/servidor.mjs";

const requerir = createRequire(resolve(import.meta.dirname, "../webui/package.json"));
const puppeteer = requerir("puppeteer-core");

const PAGINA = resolve(import.meta.dirname, "../webui/dist");
const RONDAS = 15;
const AMIGOS = 20;

const TIPOS = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

function servirPagina() {
  const servidor = createServer(async (pedido, respuesta) => {
    const ruta = new URL(pedido.url, "http://x").pathname;
    const archivo = join(PAGINA, extname(ruta) ? ruta : "/index.html");
    if (!archivo.startsWith(PAGINA)) return respuesta.writeHead(400).end();
    try {
      const cuerpo = await readFile(archivo);
      respuesta.writeHead(200, { "Content-Type": TIPOS[extname(archivo)] ?? "application/octet-stream" }).end(cuerpo);
    } catch {
      respuesta.writeHead(404).end();
    }
  });
  return new Promise((listo) => servidor.listen(0, "127.0.0.1", () => listo(servidor)));
}

/** The shell the page talks to, inside the page: the session, and the few answers the start needs. */
function shellEnPagina(sesion, servicios) {
  const respuestas = {
    seguro_leer: ({ nombre }) => (nombre === "sesion" ? sesion : null),
    sistema_actual: () => "linux-x64",
    default_install_dir: () => "/juegos",
    get_installed: () => [],
    fue_arranque_minimizado: () => false,
    "plugin:app|version": () => "1.0.0",
    "plugin:window|is_visible": () => true,
    "plugin:window|is_maximized": () => false,
    "plugin:path|join": ({ partes }) => partes.join("/"),
  };
  window.__VELQUORA_INTERNALS__ = {
    invoke: async (nombre, args) => (nombre in respuestas ? respuestas[nombre](args ?? {}) : null),
    listen: async () => () => {},
    servicios,
    version: "1.0.0",
    ventana: "main",
  };
}

const plataforma = await iniciarPlataforma({ pruebas: true });
const { control } = plataforma;
control.crearUsuario({ username: "medidor", email: "medidor@bench.test", password: "clave-medidor-1" });
for (let i = 0; i < AMIGOS; i++) {
  const email = `amigo${i}@bench.test`;
  control.crearUsuario({ username: `amigo${String(i).padStart(2, "0")}`, email, password: "clave-amigo-1" });
  control.hacerAmigos("medidor@bench.test", email);
}

const servidor = await servirPagina();
const url = `http://127.0.0.1:${servidor.address().port}/`;
const perfil = await mkdtemp(join(tmpdir(), "velquora-bench-"));
const navegador = await puppeteer.launch({
  executablePath: process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  userDataDir: perfil,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
});

const servicios = {
  api: plataforma.direcciones.api,
  tiempoReal: plataforma.direcciones.tiempoReal,
  portal: "",
  medios: "",
  actualizaciones: "",
  web: "https://velquoragames.com",
};

/** Whether the section's page is drawn, by what it shows once its content is in. */
function dibujada(seccion) {
  const hay = (s) => document.querySelector(s) !== null;
  if (seccion === "comunidad")
    return hay('[role="tablist"].fo-pestanas') && hay('[data-prueba="lista-amigos"] [data-prueba^="amigo-"]');
  return hay('[data-prueba="tienda-rejilla"] [data-prueba="tienda-titulo"]');
}

const medir = (p, seccion) =>
  p.evaluate(
    (seccion) =>
      new Promise((listo) => {
        document.querySelector('[data-prueba="seccion-biblioteca"]').click();
        // From the Library, once it is shown.
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const t = performance.now();
            document.querySelector(`[data-prueba="seccion-${seccion}"]`).click();
            const mirar = () => {
              if (window.__dibujada(seccion)) requestAnimationFrame(() => listo(performance.now() - t));
              else requestAnimationFrame(mirar);
            };
            mirar();
          }),
        );
      }),
    seccion,
  );

try {
  const r = await fetch(`${plataforma.direcciones.api}/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: "medidor@bench.test", password: "clave-medidor-1" }),
  });
  const sesion = await r.text();
  const contexto = await navegador.createBrowserContext();
  const p = await contexto.newPage();
  await p.setViewport({ width: 1280, height: 800 });
  await p.evaluateOnNewDocument(shellEnPagina, sesion, servicios);
  await p.goto(url);
  await p.evaluate(`window.__dibujada = ${dibujada.toString()}`);
  // The sign-in lands on the Community page; the first visit of each page brings its code and data.
  await p.waitForFunction(dibujada, { timeout: 30_000 }, "comunidad");
  await p.click('[data-prueba="seccion-tienda"]');
  await p.waitForFunction(dibujada, { timeout: 30_000 }, "tienda");
  const tiempos = { comunidad: [], tienda: [] };
  for (let i = 0; i < RONDAS; i++) {
    tiempos.tienda.push(await medir(p, "tienda"));
    tiempos.comunidad.push(await medir(p, "comunidad"));
  }
  const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
  const m = { comunidad: mediana(tiempos.comunidad), tienda: mediana(tiempos.tienda) };
  const razon = m.comunidad / m.tienda;
  console.log(`store page: ${m.tienda.toFixed(1)} ms (median of ${RONDAS})`);
  console.log(`Community page: ${m.comunidad.toFixed(1)} ms (median of ${RONDAS})`);
  console.log(`ratio ${razon.toFixed(2)} (goal at most 1.2): ${razon <= 1.2 ? "met" : "NOT met"}`);
} finally {
  await navegador.close();
  await rm(perfil, { recursive: true, force: true });
  servidor.close();
  await plataforma.detener();
}
