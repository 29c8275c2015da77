// Opening the friends panel with 500 friends against opening it with 10, in the same run: the built page
// in Debian's Chromium over the local platform, a small shell put into the page, two users side by side.
// The time runs from the click on the friends button to the frame after the list is drawn.
//   (cd webui && npx vite build) && node bench/panel_amigos.mjs
// Goal: the 500-friend panel at most 1.5 times the 10-friend one.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { iniciarPlataforma } from "../tests/platform/servidor.mjs";

const requerir = createRequire(
  resolve(import.meta.dirname, "../webui/package.json"),
);
const puppeteer = requerir("puppeteer-core");

const PAGINA = resolve(import.meta.dirname, "../webui/dist");
const RONDAS = 15;
const MUCHOS = 500;
const POCOS = 10;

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
      respuesta
        .writeHead(200, {
          "Content-Type": TIPOS[extname(archivo)] ?? "application/octet-stream",
        })
        .end(cuerpo);
    } catch {
      respuesta.writeHead(404).end();
    }
  });
  return new Promise((listo) =>
    servidor.listen(0, "127.0.0.1", () => listo(servidor)),
  );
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
    invoke: async (nombre, args) =>
      nombre in respuestas ? respuestas[nombre](args ?? {}) : null,
    listen: async () => () => {},
    servicios,
    version: "1.0.0",
    ventana: "main",
  };
}

async function iniciarSesion(plataforma, email, password) {
  const r = await fetch(`${plataforma.direcciones.api}/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  return r.text();
}

const plataforma = await iniciarPlataforma({ pruebas: true });
const { control } = plataforma;
for (const [quien, n] of [
  ["muchos", MUCHOS],
  ["pocos", POCOS],
]) {
  control.crearUsuario({
    username: quien,
    email: `${quien}@bench.test`,
    password: `clave-${quien}-1`,
  });
  for (let i = 0; i < n; i++) {
    const email = `${quien}${i}@bench.test`;
    control.crearUsuario({
      username: `${quien}${String(i).padStart(3, "0")}`,
      email,
      password: "clave-amigo-1",
    });
    control.hacerAmigos(`${quien}@bench.test`, email);
  }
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

async function abrir(quien, n) {
  const sesion = await iniciarSesion(
    plataforma,
    `${quien}@bench.test`,
    `clave-${quien}-1`,
  );
  const contexto = await navegador.createBrowserContext();
  const p = await contexto.newPage();
  await p.setViewport({ width: 1280, height: 800 });
  await p.evaluateOnNewDocument(shellEnPagina, sesion, servicios);
  await p.goto(url);
  await p.waitForSelector('[data-prueba="boton-amigos"]', { timeout: 30_000 });
  // The first opening brings the panel's code; the rounds measure the opening itself.
  await p.click('[data-prueba="boton-amigos"]');
  await p.evaluate(`window.__listaDibujada = ${listaDibujada.toString()}`);
  await p.waitForFunction(listaDibujada, { timeout: 30_000 }, n);
  await p.click('[data-prueba="boton-amigos"]');
  return p;
}

/** The list of all n friends is in, with its first rows. */
function listaDibujada(n) {
  const lista = document.querySelector('[data-prueba="lista-amigos"]');
  return (
    lista?.getAttribute("data-cuantos") === String(n) &&
    lista.querySelector('[data-prueba^="amigo-"]') !== null
  );
}

const medir = (p, n) =>
  p.evaluate(
    (n) =>
      new Promise((listo) => {
        const boton = document.querySelector('[data-prueba="boton-amigos"]');
        const t = performance.now();
        boton.click();
        const mirar = () => {
          if (window.__listaDibujada(n)) {
            requestAnimationFrame(() => {
              const ms = performance.now() - t;
              boton.click();
              requestAnimationFrame(() => listo(ms));
            });
          } else requestAnimationFrame(mirar);
        };
        mirar();
      }),
    n,
  );

try {
  const muchos = await abrir("muchos", MUCHOS);
  const pocos = await abrir("pocos", POCOS);
  const tiempos = { muchos: [], pocos: [] };
  for (let i = 0; i < RONDAS; i++) {
    tiempos.pocos.push(await medir(pocos, POCOS));
    tiempos.muchos.push(await medir(muchos, MUCHOS));
  }
  const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
  const m = { muchos: mediana(tiempos.muchos), pocos: mediana(tiempos.pocos) };
  const razon = m.muchos / m.pocos;
  console.log(
    `panel with ${POCOS} friends: ${m.pocos.toFixed(1)} ms (median of ${RONDAS})`,
  );
  console.log(
    `panel with ${MUCHOS} friends: ${m.muchos.toFixed(1)} ms (median of ${RONDAS})`,
  );
  console.log(
    `ratio ${razon.toFixed(2)} (goal at most 1.5): ${razon <= 1.5 ? "met" : "NOT met"}`,
  );
} finally {
  await navegador.close();
  await rm(perfil, { recursive: true, force: true });
  servidor.close();
  await plataforma.detener();
}
