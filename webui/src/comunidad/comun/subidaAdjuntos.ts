// An attachment goes to the platform in three steps: the record is created (the platform answers where the
// bytes go), the bytes are uploaded there, then the thumbnail. Each step has a deadline, so a stalled one
// fails its message instead of holding it "sending". Download addresses are asked for once per ten minutes
// for each attachment and size.
import type { ClienteApi } from "../../cuenta/clienteApi";
import { conPlazo } from "../../nucleo/plazo";
import type { PuenteNativo } from "../../nucleo/puente";
import type { TablaTextos } from "../../textos/app";
import { rellenar } from "../../textos/idioma";
import { esObjeto, respuestaInvalida, texto, urlHttp } from "../../cuenta/formas";
import { nombreParaEnviar, tipoDe } from "./adjuntos";
import { ruta } from "../../cuenta/rutas";
import { direccionMedio } from "../../cuenta/direcciones";
import type { ClaveTextoAdjuntos } from "./textosAdjuntos";

export type Destino = { para: string } | { grupo: string };

/** A decoded picture and how to draw it. */
export interface MapaBits {
  ancho: number;
  alto: number;
  fuente: CanvasImageSource;
  cerrar(): void;
}

export interface Lienzo {
  decodificar(archivo: Blob): Promise<MapaBits>;
  /** The picture drawn at that size and encoded; null when the engine gives nothing. */
  codificar(imagen: MapaBits, ancho: number, alto: number, tipo: string, calidad?: number): Promise<Blob | null>;
}

export interface ImagenPreparada {
  cuerpo: Blob;
  ancho: number;
  alto: number;
  miniatura: Blob | null;
}

export const LADO_MINIATURA = 480;
export const MAXIMO_MINIATURA = 389_120;
const CALIDADES_MINIATURA = [0.8, 0.6, 0.4];
const VIGENCIA_DIRECCION_MS = 600_000;

/** The record's creation is a request like a message's post, with the same deadline. */
export const PLAZO_CREAR_ADJUNTO_MS = 30_000;
/** The slowest upload taken for a live one: 64 KiB/s, a poor mobile uplink. */
const RITMO_MINIMO_BYTES_S = 65_536;

/**
 * An upload's deadline: the shell's upload tells no progress, so it grows with the size, as long as a
 * request's for the start and then a second for every 64 KiB (10 MiB: 3 min 10 s).
 */
export const plazoSubida = (bytes: number) => PLAZO_CREAR_ADJUNTO_MS + Math.ceil((bytes * 1000) / RITMO_MINIMO_BYTES_S);

/**
 * The picture re-encoded in its own type (a GIF unchanged) and a WebP thumbnail of at most 480 px and
 * 380 KiB. An engine that cannot write WebP (or the picture's own type) answers another type: such bytes
 * are never sent under the wrong type.
 */
export async function prepararImagen(archivo: File, lienzo: Lienzo): Promise<ImagenPreparada> {
  const mapa = await lienzo.decodificar(archivo);
  try {
    const { ancho, alto } = mapa;
    const escala = Math.min(1, LADO_MINIATURA / Math.max(ancho, alto));
    const anchoMini = Math.max(1, Math.round(ancho * escala));
    const altoMini = Math.max(1, Math.round(alto * escala));
    let miniatura: Blob | null = null;
    for (const calidad of CALIDADES_MINIATURA) {
      const b = await lienzo.codificar(mapa, anchoMini, altoMini, "image/webp", calidad);
      if (b && b.type === "image/webp" && b.size <= MAXIMO_MINIATURA) {
        miniatura = b;
        break;
      }
    }
    if (archivo.type === "image/gif") return { cuerpo: archivo, ancho, alto, miniatura };
    const calidad = archivo.type === "image/png" ? undefined : 0.92;
    const recodificada = await lienzo.codificar(mapa, ancho, alto, archivo.type, calidad);
    const sirve = recodificada && recodificada.size > 0 && recodificada.type === archivo.type;
    return { cuerpo: sirve ? recodificada : archivo, ancho, alto, miniatura };
  } finally {
    mapa.cerrar();
  }
}

/** The page's own canvas. */
export const lienzoNavegador: Lienzo = {
  async decodificar(archivo) {
    const mapa = await createImageBitmap(archivo);
    return { ancho: mapa.width, alto: mapa.height, fuente: mapa, cerrar: () => mapa.close() };
  },
  codificar(imagen, ancho, alto, tipo, calidad) {
    const lienzo = document.createElement("canvas");
    lienzo.width = ancho;
    lienzo.height = alto;
    const ctx = lienzo.getContext("2d");
    if (!ctx) return Promise.resolve(null);
    ctx.drawImage(imagen.fuente, 0, 0, ancho, alto);
    return new Promise((listo) => lienzo.toBlob(listo, tipo, calidad));
  },
};

interface Lugar {
  url: string;
  contentType: string;
}

const revisarLugar = (v: unknown): Lugar | null => {
  if (!esObjeto(v)) return null;
  const url = urlHttp(v.url);
  const tipo = texto(v.contentType);
  return url && tipo !== undefined ? { url, contentType: tipo } : null;
};

function revisarCreado(v: unknown): { id: string; subida: Lugar; miniatura: Lugar | null } {
  const subida = esObjeto(v) ? revisarLugar(v.subida) : null;
  if (!esObjeto(v) || typeof v.id !== "string" || v.id === "" || !subida) throw respuestaInvalida();
  return { id: v.id, subida, miniatura: revisarLugar(v.miniatura) };
}

export interface EntornoSubidas {
  clienteApi: ClienteApi;
  /** Puts the bytes at a signed storage address (the shell's upload command); `signal` gives it up. */
  subir(url: string, tipo: string, cuerpo: Blob, signal?: AbortSignal): Promise<void>;
  lienzo: Lienzo;
  ahora?: () => number;
}

export function crearSubidaAdjuntos(entorno: EntornoSubidas) {
  const ahora = entorno.ahora ?? Date.now;
  const direcciones = new Map<string, { url: string; vence: number }>();
  const pedidas = new Map<string, Promise<string>>();
  // Counts the sessions ended: an address asked for in an earlier session is not kept for the next user.
  let sesion = 0;

  /** Creates the attachment for the destination and uploads its bytes for `usuario`; answers its id. */
  async function crearYSubir(destino: Destino, archivo: File, usuario: string | null): Promise<string> {
    const tipo = tipoDe(archivo.type);
    const mime = archivo.type || "application/octet-stream";
    const imagen = tipo === "imagen" ? await prepararImagen(archivo, entorno.lienzo) : null;
    const cuerpo = imagen?.cuerpo ?? archivo;
    const pedido = {
      destino,
      tipo,
      nombre: nombreParaEnviar(archivo.name, mime),
      mime,
      bytes: cuerpo.size,
      ...(imagen ? { ancho: imagen.ancho, alto: imagen.alto } : {}),
      ...(imagen?.miniatura ? { miniaturaBytes: imagen.miniatura.size } : {}),
    };
    const creado = revisarCreado(
      await conPlazo(PLAZO_CREAR_ADJUNTO_MS, (signal) =>
        entorno.clienteApi<unknown>("/comunidad/adjuntos", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(pedido),
          usuario,
          signal,
        }),
      ),
    );
    const subir = (lugar: Lugar, bytes: Blob) =>
      conPlazo(plazoSubida(bytes.size), (signal) => entorno.subir(lugar.url, lugar.contentType, bytes, signal));
    await subir(creado.subida, cuerpo);
    if (imagen?.miniatura && creado.miniatura) await subir(creado.miniatura, imagen.miniatura);
    return creado.id;
  }

  /** The signed address of the file or its thumbnail; a failure is not kept. */
  function direccion(id: string, miniatura: boolean): Promise<string> {
    const clave = `${id}:${miniatura ? 1 : 0}`;
    const guardada = direcciones.get(clave);
    if (guardada && guardada.vence > ahora()) return Promise.resolve(guardada.url);
    const enCurso = pedidas.get(clave);
    if (enCurso) return enCurso;
    const suya = sesion;
    const pedido = entorno
      .clienteApi<unknown>(ruta`/comunidad/adjuntos/${id}` + (miniatura ? "?miniatura=1" : ""))
      .then((r) => {
        const url = esObjeto(r) ? direccionMedio(r.url) : undefined;
        if (!url) throw respuestaInvalida();
        if (suya === sesion) direcciones.set(clave, { url, vence: ahora() + VIGENCIA_DIRECCION_MS });
        return url;
      })
      .finally(() => {
        if (pedidas.get(clave) === pedido) pedidas.delete(clave);
      });
    pedidas.set(clave, pedido);
    return pedido;
  }

  /** The session ended: its signed addresses go with it. */
  function vaciar() {
    sesion += 1;
    direcciones.clear();
    pedidas.clear();
  }

  return { crearYSubir, direccion, vaciar };
}

export type SubidaAdjuntos = ReturnType<typeof crearSubidaAdjuntos>;

/**
 * Uploads through the shell's upload command, the bytes as the call's raw body; the shell's refusal is the
 * message's error. Outside the shell (development) the page puts the bytes there itself.
 */
export function subirPorShell(
  puente: Pick<PuenteNativo, "esNativo" | "invocarCrudo">,
  textos: () => TablaTextos<ClaveTextoAdjuntos>,
  pedir: typeof fetch = (...a) => fetch(...a),
) {
  return async (url: string, tipo: string, cuerpo: Blob, signal?: AbortSignal): Promise<void> => {
    if (puente.esNativo) {
      await puente.invocarCrudo("subir_adjunto", { cuerpo, cabeceras: { "x-url": url, "x-tipo": tipo } });
      return;
    }
    const r = await pedir(url, {
      method: "PUT",
      headers: { "Content-Type": tipo },
      body: cuerpo,
      ...(signal ? { signal } : {}),
    });
    if (!r.ok) throw new Error(rellenar(textos().storageRejected, { status: r.status }));
  };
}
