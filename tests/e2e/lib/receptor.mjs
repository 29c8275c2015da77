// A loopback server that receives uploads and remembers what came: method, headers, size and a digest
// of each body; answers 200 unless told another status.
import { createHash } from "node:crypto";
import { createServer } from "node:http";

export async function receptor({ estado = 200 } = {}) {
  const vistas = [];
  const servidor = createServer((pedido, respuesta) => {
    const hash = createHash("sha256");
    let bytes = 0;
    pedido.on("data", (trozo) => {
      bytes += trozo.length;
      hash.update(trozo);
    });
    pedido.on("end", () => {
      vistas.push({
        metodo: pedido.method,
        ruta: pedido.url,
        cabeceras: pedido.headers,
        bytes,
        sha256: hash.digest("hex"),
      });
      respuesta.writeHead(estado, { "Access-Control-Allow-Origin": "*" }).end();
    });
  });
  await new Promise((ok) => servidor.listen(0, "127.0.0.1", ok));
  return {
    url: (ruta) => `http://127.0.0.1:${servidor.address().port}${ruta}`,
    vistas,
    cerrar: () => new Promise((ok) => servidor.close(ok)),
  };
}

// The bytes the page builds for a body of `n` bytes (see `cuerpoDePrueba` in the page).
export function cuerpoEsperado(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * 31 + (i >> 12)) & 255;
  return createHash("sha256").update(b).digest("hex");
}

export const cuerpoDePrueba = (n) => {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; i++) b[i] = (i * 31 + (i >> 12)) & 255;
  return b;
};
