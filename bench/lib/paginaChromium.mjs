// The built page in Debian's Chromium over the local platform, for the page's benchmarks: the page served
// on the loopback, a small shell put into the page, a signed-in session.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";

const requerir = createRequire(
  resolve(import.meta.dirname, "../../webui/package.json"),
);
export const puppeteer = requerir("puppeteer-core");

const PAGINA = resolve(import.meta.dirname, "../../webui/dist");

const TIPOS = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

export function servirPagina() {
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

/**
 * Debian's Chromium (or VELQUORA_CHROMIUM) headless and drawing in software, in a profile of its own;
 * `cerrar` closes it and removes the profile.
 */
export async function abrirChromium(masArgumentos = []) {
  const perfil = await mkdtemp(join(tmpdir(), "velquora-bench-"));
  const navegador = await puppeteer.launch({
    executablePath: process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    userDataDir: perfil,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", ...masArgumentos],
  });
  const cerrar = async () => {
    await navegador.close();
    await rm(perfil, { recursive: true, force: true });
  };
  return { navegador, cerrar };
}

/** The services the shell hands the page: the local platform's API and real-time addresses, nothing else. */
export const serviciosDe = (plataforma) => ({
  api: plataforma.direcciones.api,
  tiempoReal: plataforma.direcciones.tiempoReal,
  portal: "",
  medios: "",
  actualizaciones: "",
  web: "https://velquoragames.com",
});

/** A 1280x800 tab of `destino` (a browser or one of its contexts) with the shell put in, at `url`. */
export async function abrirPagina(destino, url, sesion, servicios) {
  const p = await destino.newPage();
  await p.setViewport({ width: 1280, height: 800 });
  await p.evaluateOnNewDocument(shellEnPagina, sesion, servicios);
  await p.goto(url);
  return p;
}

/** The shell the page talks to, inside the page: the session, and the few answers the start needs. */
export function shellEnPagina(sesion, servicios) {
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

export async function iniciarSesion(plataforma, email, password) {
  const r = await fetch(`${plataforma.direcciones.api}/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  return r.text();
}
