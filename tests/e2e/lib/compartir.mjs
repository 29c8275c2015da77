// What a screen share needs from a test: the numbered-frames test game and a window that draws once (both from
// tests/programas), and a receiver in the launcher's page that opens byte channels, keeps every message's
// arrival and decodes each frame as the page would, reading back the number the game wrote into its picture.
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { binario } from "./app.mjs";

export const JUEGO_CUADROS = join(dirname(binario), "juego_cuadros");
export const VENTANA_PRUEBA = join(dirname(binario), "ventana_prueba");

/** Starts a test window program and resolves once it prints its window's id; its later lines go to `alLinea`. */
export function ventanaDePrueba(programa, args, { entorno = process.env, alLinea = () => {} } = {}) {
  const proceso = spawn(programa, args, { env: entorno, stdio: ["pipe", "pipe", "inherit"] });
  const terminado = new Promise((ok) => proceso.on("exit", ok));
  return new Promise((ok, mal) => {
    let resto = "";
    let id = null;
    proceso.stdout.on("data", (d) => {
      resto += d;
      for (let i; (i = resto.indexOf("\n")) >= 0;) {
        const linea = resto.slice(0, i);
        resto = resto.slice(i + 1);
        if (id !== null) alLinea(linea);
        else {
          id = Number(linea);
          ok({
            id,
            proceso,
            terminado,
            /** Closing its input ends it; its window goes with it. */
            cerrar: () => {
              proceso.stdin.end();
              return terminado;
            },
          });
        }
      }
    });
    proceso.on("exit", (codigo) => id === null && mal(new Error(`${programa} ended (${codigo}) before its window`)));
  });
}

// Runs in the page. The cells' rule of tests/programas/cuadros_numerados.h over RGBA rows read from a canvas.
function receptorEnPagina() {
  const BITS = 16;
  const lienzo = new OffscreenCanvas(1, 1);
  const contexto = lienzo.getContext("2d", { willReadFrequently: true });
  const ahora = () => performance.timeOrigin + performance.now();

  function leerNumero(datos, ancho, alto) {
    const w = Math.floor(ancho / BITS);
    const h = Math.floor(alto / 8);
    if (w < 8 || h < 8) return null;
    const luz = (x, y) => {
      const i = (y * ancho + x) * 4;
      return (datos[i] * 77 + datos[i + 1] * 150 + datos[i + 2] * 29) >> 8;
    };
    const media = (x0, y0) => {
      let suma = 0;
      for (let dy = -2; dy < 2; ++dy)
        for (let dx = -2; dx < 2; ++dx) suma += luz(x0 + Math.floor(w / 2) + dx, y0 + Math.floor(h / 2) + dy);
      return Math.floor(suma / 16);
    };
    let numero = 0;
    for (let bit = 0; bit < BITS; ++bit) {
      const a = media(bit * w, 0);
      const b = media(bit * w, h);
      if (Math.abs(a - b) < 64) return null;
      if (a > b) numero |= 1 << bit;
    }
    return numero;
  }

  async function decodificar(jpeg) {
    const imagen = await createImageBitmap(new Blob([jpeg], { type: "image/jpeg" }));
    const decodificado = ahora();
    try {
      if (lienzo.width !== imagen.width || lienzo.height !== imagen.height) {
        lienzo.width = imagen.width;
        lienzo.height = imagen.height;
      }
      contexto.drawImage(imagen, 0, 0);
      const filas = Math.min(imagen.height, 2 * Math.floor(imagen.height / 8));
      const datos = contexto.getImageData(0, 0, imagen.width, Math.max(filas, 1)).data;
      return {
        ancho: imagen.width,
        alto: imagen.height,
        pintado: leerNumero(datos, imagen.width, imagen.height),
        decodificado,
      };
    } finally {
      imagen.close();
    }
  }

  const canales = new Map();
  let siguiente = 0;
  window.__compartirPrueba = {
    /** Opens a channel; resolves with the key its record is read by and the value a command takes. */
    async abrir() {
      const clave = String(++siguiente);
      const r = { mensajes: [], cuadros: [], fines: [], despues: 0, errores: [] };
      canales.set(clave, r);
      const canal = await window.__VELQUORA_INTERNALS__.canalBytes((m) => {
        const llegada = ahora();
        if (m.byteLength === 0) {
          r.fines.push({ llegada, tras: r.mensajes.length });
          return;
        }
        if (r.fines.length) r.despues++;
        const v = new Uint8Array(m);
        const numero = m.byteLength >= 4 ? new DataView(m).getUint32(0, true) : null;
        const n = v.length;
        const jpeg = n > 8 && v[4] === 0xff && v[5] === 0xd8 && v[n - 2] === 0xff && v[n - 1] === 0xd9;
        r.mensajes.push({ numero, bytes: n, jpeg, llegada });
        decodificar(v.subarray(4)).then(
          (c) => r.cuadros.push({ numero, ...c }),
          (e) => r.errores.push(`${numero}: ${e}`),
        );
      });
      return { clave, valor: canal.valor };
    },
    /** What a channel received so far. */
    leer: (clave) => canales.get(clave),
    /** A base64 JPEG decoded as a frame is. */
    vista: (base64) => decodificar(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))),
  };
}

/** Installs the receiver in the page (again after a reload); answers its operations from the test's side. */
export async function receptorCompartir(app) {
  await app.pagina.evaluate(`(${receptorEnPagina.toString()})()`);
  return {
    abrir: () => app.pagina.evaluate(() => window.__compartirPrueba.abrir()),
    leer: (clave) => app.pagina.evaluate((c) => window.__compartirPrueba.leer(c), clave),
    vista: (base64) => app.pagina.evaluate((b) => window.__compartirPrueba.vista(b), base64),
    iniciar: (pedido, canal) => app.invocar("pantalla_iniciar", { pedido, canal }),
  };
}
