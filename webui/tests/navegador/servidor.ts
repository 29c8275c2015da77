// A static server on 127.0.0.1 for the built page, with the shell's content security policy, so the
// tests see what the shell's scheme serves. Beside the local platform the page may connect to it; alone,
// the server stands in for it: it answers the platform's /health, so the page sees the platform
// reachable, and hands out portal codes.
import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { extname, join, normalize, sep } from "node:path";

const TIPOS: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
};

// As the shell's: pictures and media also from the platform's own addresses (its signed storage among them).
const politica = (conectar: string[] = []) => {
  const servicios = conectar.filter((d) => /^https?:/.test(d)).join(" ");
  return (
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
    `img-src 'self' data: blob: https: ${servicios}; font-src 'self' data:; media-src 'self' blob: data: ${servicios}; ` +
    `connect-src ${["'self'", ...conectar].join(" ")}`
  );
};

export interface Servidor {
  url: string;
  cerrar(): Promise<void>;
}

export async function servir(carpeta: string, plataforma?: string[]): Promise<Servidor> {
  const csp = politica(plataforma);
  const servidor: Server = createServer(async (pedido, respuesta) => {
    const ruta = decodeURIComponent(new URL(pedido.url ?? "/", "http://x").pathname);
    if (!plataforma && ruta === "/health") {
      respuesta.writeHead(200, { "Content-Type": "application/json" }).end("{}");
      return;
    }
    if (!plataforma && ruta === "/auth/panel/codigo" && pedido.method === "POST") {
      respuesta.writeHead(200, { "Content-Type": "application/json" }).end('{"codigo":"c0d1g0"}');
      return;
    }
    // A path with no file name is one of the page's own places: it routes by itself.
    const relativa = normalize(extname(ruta) ? ruta : "/index.html");
    const archivo = join(carpeta, relativa);
    if (!archivo.startsWith(carpeta + sep)) {
      respuesta.writeHead(400).end();
      return;
    }
    try {
      const cuerpo = await readFile(archivo);
      respuesta.writeHead(200, {
        "Content-Type": TIPOS[extname(relativa)] ?? "application/octet-stream",
        "Content-Security-Policy": csp,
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
