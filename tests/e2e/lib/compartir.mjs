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

// Runs in the page. The cells' rule of tests/programas/cuadros_numerados.h, read from the top of the picture
// drawn on a canvas, one cell's 4 × 4 middle at a time (the rest of a 1080p picture is never read back).
function receptorEnPagina() {
  const BITS = 16;
  const lienzo = new OffscreenCanvas(1, 1);
  const contexto = lienzo.getContext("2d", { willReadFrequently: true });
  const ahora = () => performance.timeOrigin + performance.now();

  function leerNumero(ancho, alto) {
    const w = Math.floor(ancho / BITS);
    const h = Math.floor(alto / 8);
    if (w < 8 || h < 8) return null;
    const media = (x0, y0) => {
      const d = contexto.getImageData(x0 + Math.floor(w / 2) - 2, y0 + Math.floor(h / 2) - 2, 4, 4).data;
      let suma = 0;
      for (let i = 0; i < d.length; i += 4) suma += (d[i] * 77 + d[i + 1] * 150 + d[i + 2] * 29) >> 8;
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
      const filas = Math.max(1, Math.min(imagen.height, 2 * Math.floor(imagen.height / 8)));
      if (lienzo.width !== imagen.width || lienzo.height !== filas) {
        lienzo.width = imagen.width;
        lienzo.height = filas;
      }
      contexto.drawImage(imagen, 0, 0, imagen.width, filas, 0, 0, imagen.width, filas);
      return {
        ancho: imagen.width,
        alto: imagen.height,
        pintado: leerNumero(imagen.width, imagen.height),
        decodificado,
      };
    } finally {
      imagen.close();
    }
  }

  const canales = new Map();
  let siguiente = 0;
  window.__compartirPrueba = {
    /**
     * Opens a channel; resolves with the key its record is read by and the value a command takes. Every frame is
     * decoded, or with `comoLaPagina` one at a time, a frame that arrives meanwhile waiting as the newest only.
     */
    async abrir(comoLaPagina = false) {
      const clave = String(++siguiente);
      const r = { mensajes: [], cuadros: [], fines: [], despues: 0, errores: [] };
      canales.set(clave, r);
      let ocupado = false;
      let pendiente = null;
      const decodificarUno = ({ numero, jpeg }) =>
        decodificar(jpeg).then(
          (c) => r.cuadros.push({ numero, ...c }),
          (e) => r.errores.push(`${numero}: ${e}`),
        );
      const siguienteDeLaPagina = async (cuadro) => {
        ocupado = true;
        for (let c = cuadro; c; c = pendiente, pendiente = null) await decodificarUno(c);
        ocupado = false;
      };
      const canal = await window.__VELQUORA_INTERNALS__.canalBytes((m) => {
        const llegada = ahora();
        if (!(m instanceof ArrayBuffer)) {
          r.errores.push(`not an ArrayBuffer: ${typeof m}`);
          return;
        }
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
        const cuadro = { numero, jpeg: v.subarray(4) };
        if (!comoLaPagina) void decodificarUno(cuadro);
        else if (ocupado) pendiente = cuadro;
        else void siguienteDeLaPagina(cuadro);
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
    abrir: (comoLaPagina = false) => app.pagina.evaluate((p) => window.__compartirPrueba.abrir(p), comoLaPagina),
    leer: (clave) => app.pagina.evaluate((c) => window.__compartirPrueba.leer(c), clave),
    vista: (base64) => app.pagina.evaluate((b) => window.__compartirPrueba.vista(b), base64),
    iniciar: (pedido, canal) => app.invocar("pantalla_iniciar", { pedido, canal }),
  };
}
