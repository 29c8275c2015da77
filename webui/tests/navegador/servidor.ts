// A static server on 127.0.0.1 for the built page, with the shell's content
// security policy, so the tests see what the shell's scheme serves. It also
// answers the platform's /health, so the page sees the platform reachable, and
// hands out portal codes.
import { readFileSync, statSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { extname, join, normalize } from "node:path";

export const TIPOS: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
};

export const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; " +
  "font-src 'self' data:; media-src 'self' blob: data:; connect-src 'self'";

export interface Servidor {
  url: string;
  cerrar(): Promise<void>;
}

export async function servir(carpeta: string): Promise<Servidor> {
  const servidor: Server = createServer(async (pedido, respuesta) => {
    const ruta = decodeURIComponent(new URL(pedido.url ?? "/", "http://x").pathname);
    if (ruta === "/health") {
      respuesta.writeHead(200, { "Content-Type": "application/json" }).end("{}");
      return;
    }
    if (ruta === "/auth/panel/codigo" && pedido.method === "POST") {
      respuesta.writeHead(200, { "Content-Type": "application/json" }).end('{"codigo":"c0d1g0"}');
      return;
    }
    const relativa = normalize(ruta === "/" ? "/index.html" : ruta);
    if (relativa.includes("..")) {
      respuesta.writeHead(400).end();
      return;
    }
    try {
      const cuerpo = await readFile(join(carpeta, relativa));
      respuesta.writeHead(200, {
        "Content-Type": TIPOS[extname(relativa)] ?? "application/octet-stream",
        "Content-Security-Policy": CSP,
      });
      respuesta.end(cuerpo);
    } catch {
      respuesta.writeHead(404).end();
    }
  });
  await new Promise<void>((listo) => servidor.listen(0, "127.0.0.1", listo));
  // Never outlives the test run.
  servidor.unref();
  const direccion = servidor.address();
  const puerto = typeof direccion === "object" && direccion ? direccion.port : 0;
  return {
    url: `http://127.0.0.1:${puerto}`,
    cerrar: () => new Promise((listo) => servidor.close(() => listo())),
  };
}

// The built page alone, as the shell serves it: the page may connect only to itself and to the given
// platform addresses; unknown paths get the page (it routes by itself).
export function servirPagina(raiz: string, conectar: string[]): Promise<{ servidor: Server; url: string }> {
  const csp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; " +
    `font-src 'self' data:; media-src 'self' blob: data:; connect-src 'self' ${conectar.join(" ")}`;
  const servidor = createServer((req, res) => {
    const ruta = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
    let archivo = join(raiz, ruta);
    if (!archivo.startsWith(raiz) || !statSync(archivo, { throwIfNoEntry: false })?.isFile()) {
      archivo = join(raiz, "index.html");
    }
    res.writeHead(200, {
      "Content-Type": TIPOS[extname(archivo)] ?? "application/octet-stream",
      "Content-Security-Policy": csp,
    });
    res.end(readFileSync(archivo));
  });
  return new Promise((listo) =>
    servidor.listen(0, "127.0.0.1", () => {
      const { port } = servidor.address() as { port: number };
      listo({ servidor, url: `http://127.0.0.1:${port}/index.html` });
    }),
  );
}
