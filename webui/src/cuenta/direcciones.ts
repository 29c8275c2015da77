// The platform's addresses, as the shell hands them over.
import { puenteNativo } from "../nucleo/puente";

const API_PREDETERMINADA = "https://api.velquoragames.com";
const RUTA_TIEMPO_REAL = "/comunidad/ws";

/** API origin without its trailing "/"; every API path is appended to it. */
export function baseApi(): string {
  return (puenteNativo.servicios?.api || API_PREDETERMINADA).replace(/\/$/, "");
}

function esLoopback(host: string): boolean {
  return host === "127.0.0.1" || host === "[::1]" || host === "localhost";
}

/**
 * The real-time address: the shell's setting, else the API base turned into ws(s) + /comunidad/ws.
 * The first frame carries the session token, so a plain ws:// address is refused except on the
 * loopback (the local demo and tests): null then.
 */
export function direccionTiempoReal(servicio = puenteNativo.servicios?.tiempoReal, base = baseApi()): string | null {
  const texto = servicio || base.replace(/^http/, "ws") + RUTA_TIEMPO_REAL;
  let url: URL;
  try {
    url = new URL(texto);
  } catch {
    return null;
  }
  if (url.protocol === "wss:") return texto;
  return url.protocol === "ws:" && esLoopback(url.hostname) ? texto : null;
}

/**
 * An image or video address the platform sent, kept only when it is https, or http on the loopback (the
 * local demo and tests); undefined otherwise, so the page never loads a picture in the clear.
 */
export function direccionMedio(texto: unknown): string | undefined {
  if (typeof texto !== "string" || texto === "") return undefined;
  let url: URL;
  try {
    url = new URL(texto);
  } catch {
    return undefined;
  }
  if (url.protocol === "https:") return texto;
  return url.protocol === "http:" && esLoopback(url.hostname) ? texto : undefined;
}
