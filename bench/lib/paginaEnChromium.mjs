// The built page in Chromium without the shell: the page served on the loopback, a small shell put into the
// page (the session and the few answers the start needs), and a sign-in on the local platform.
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, resolve } from "node:path";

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
