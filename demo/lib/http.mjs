// Small HTTP toolkit for the fake platform: a router with path parameters, JSON bodies, CORS for the
// launcher's page and the errors in the platform's {error, message} shape.
import { Readable } from "node:stream";

const LIMITE_CUERPO = 1024 * 1024;
const TROZO = 64 * 1024;

// The page is served from velquora://app in the shell and from a loopback http server in browser tests.
export function origenPermitido(origen) {
  if (!origen) return false;
  if (origen === "velquora://app") return true;
  return /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/.test(origen);
}

export class ErrorHttp extends Error {
  constructor(status, codigo, mensaje, extra = {}) {
    super(mensaje);
    this.status = status;
    this.codigo = codigo;
    this.extra = extra;
  }
}

function decodificar(trozo) {
  try {
    return decodeURIComponent(trozo);
  } catch {
    throw new ErrorHttp(400, "ruta_invalida", "La ruta no es válida.");
  }
}

export function crearEnrutador() {
  const rutas = [];
  return {
    // patron: "/games/:slug/plan"; handler(pedido) returns the answer body, an object {status, cuerpo,
    // cabeceras} (cuerpo may be a readable stream), or undefined for 204. A storage route that takes files
    // names its own limiteCuerpo.
    ruta(metodo, patron, manejador, { limiteCuerpo = LIMITE_CUERPO } = {}) {
      const partes = patron.split("/");
      rutas.push({ metodo, patron, partes, manejador, limiteCuerpo });
    },
    buscar(metodo, ruta) {
      const trozos = ruta.split("/");
      let metodoEquivocado = false;
      for (const r of rutas) {
        if (r.partes.length !== trozos.length) continue;
        const params = {};
        let coincide = true;
        for (let i = 0; i < trozos.length && coincide; i++) {
          const p = r.partes[i];
          if (p.startsWith(":")) params[p.slice(1)] = decodificar(trozos[i]);
          else coincide = p === trozos[i];
        }
        if (!coincide) continue;
        if (r.metodo !== metodo) {
          metodoEquivocado = true;
          continue;
        }
        return { manejador: r.manejador, params, patron: r.patron, limiteCuerpo: r.limiteCuerpo };
      }
      return metodoEquivocado ? "metodo" : null;
    },
  };
}

function cabecerasCors(pedido) {
  const origen = pedido.headers.origin;
  if (!origenPermitido(origen)) return {};
  return {
    "Access-Control-Allow-Origin": origen,
    Vary: "Origin",
  };
}

export function responder(res, pedido, status, cuerpo, cabeceras = {}) {
  const todas = { ...cabecerasCors(pedido), "Cache-Control": "no-store", ...cabeceras };
  if (cuerpo === undefined || status === 204) {
    res.writeHead(status, todas);
    res.end();
    return;
  }
  // A stream (stored files) goes out as it is read; a dropped connection stops it.
  if (typeof cuerpo?.pipe === "function") {
    res.writeHead(status, todas);
    res.on("close", () => cuerpo.destroy());
    cuerpo.pipe(res);
    return;
  }
  const esTexto = typeof cuerpo === "string" || Buffer.isBuffer(cuerpo);
  if (!esTexto) todas["Content-Type"] = "application/json; charset=utf-8";
  res.writeHead(status, todas);
  res.end(esTexto ? cuerpo : JSON.stringify(cuerpo));
}

function leerCuerpo(req, limite) {
  return new Promise((resolver, rechazar) => {
    const trozos = [];
    let total = 0;
    req.on("data", (t) => {
      total += t.length;
      if (total > limite) {
        rechazar(new ErrorHttp(413, "demasiado_grande", "El pedido es demasiado grande."));
        req.destroy();
        return;
      }
      trozos.push(t);
    });
    req.on("end", () => resolver(Buffer.concat(trozos)));
    req.on("error", rechazar);
  });
}

// Builds the request handler of the node:http server around a router.
export function manejadorHttp(enrutador, { alPedido, alAtender, antesDeResponder } = {}) {
  return async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (alPedido && alPedido(req, res) === false) return;
    if (req.method === "OPTIONS") {
      if (!origenPermitido(req.headers.origin)) return responder(res, req, 403, undefined);
      return responder(res, req, 204, undefined, {
        "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE",
        "Access-Control-Allow-Headers": "Content-Type, Authorization, X-Velquora-Launcher",
        "Access-Control-Max-Age": "600",
      });
    }
    try {
      const hallado = enrutador.buscar(req.method, url.pathname);
      if (hallado === null) throw new ErrorHttp(404, "no_encontrado", "No existe esa ruta.");
      if (hallado === "metodo") throw new ErrorHttp(405, "metodo", "Método no admitido.");
      const bruto = await leerCuerpo(req, hallado.limiteCuerpo);
      let cuerpo = null;
      if (bruto.length > 0 && (req.headers["content-type"] ?? "").includes("application/json")) {
        try {
          cuerpo = JSON.parse(bruto.toString("utf8"));
        } catch {
          throw new ErrorHttp(400, "json_invalido", "El cuerpo no es JSON válido.");
        }
      }
      const pedido = {
        metodo: req.method,
        ruta: url.pathname,
        consulta: url.searchParams,
        params: hallado.params,
        cabeceras: req.headers,
        cuerpo: cuerpo ?? {},
        bruto,
      };
      alAtender?.(pedido);
      let r;
      try {
        r = await hallado.manejador(pedido);
      } finally {
        // A refused request may have changed something too (a challenge made, an attempt counted).
        antesDeResponder?.();
      }
      if (r === undefined) return responder(res, req, 204, undefined);
      if (r && typeof r === "object" && "status" in r && "cuerpo" in r) {
        return responder(res, req, r.status, r.cuerpo, r.cabeceras);
      }
      responder(res, req, 200, r);
    } catch (e) {
      if (e instanceof ErrorHttp) {
        return responder(res, req, e.status, { error: e.codigo, message: e.message, ...e.extra });
      }
      console.error("[plataforma] fallo interno:", e);
      responder(res, req, 500, { error: "interno", message: "Error interno de la plataforma." });
    }
  };
}

export function texto(valor, campo) {
  if (typeof valor !== "string") throw new ErrorHttp(400, "dato_invalido", `Falta el campo ${campo}.`);
  return valor;
}

/** Sends `datos` in pieces at most `bps` bytes per second (0: at once). */
export function flujoLento(datos, bps) {
  if (!bps) return Readable.from([datos]);
  let desde = 0;
  return new Readable({
    read() {
      if (desde >= datos.length) {
        this.push(null);
        return;
      }
      const trozo = datos.subarray(desde, desde + TROZO);
      desde += trozo.length;
      setTimeout(() => this.push(trozo), Math.ceil((trozo.length / bps) * 1000));
    },
  });
}
