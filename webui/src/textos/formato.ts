// Shared text formats: times, dates, sizes and the links inside message texts.

type Momento = string | number | Date;

function milisegundos(momento: Momento): number {
  return momento instanceof Date ? momento.getTime() : new Date(momento).getTime();
}

/** The locale of the page's language: Argentine Spanish, or US English. */
export const localeDe = (ingles: boolean): "en-US" | "es-AR" => (ingles ? "en-US" : "es-AR");

// Building a formatter costs far more than using one, and a long list formats a time or a count per row: each
// kind is built once, a time's once per zone offset, so a clock moved to another zone is followed.
const formatos = new Map<string, Intl.DateTimeFormat | Intl.NumberFormat>();

function formatoGuardado<F extends Intl.DateTimeFormat | Intl.NumberFormat>(clave: string, crear: () => F): F {
  let formato = formatos.get(clave) as F | undefined;
  if (!formato) {
    formato = crear();
    formatos.set(clave, formato);
  }
  return formato;
}

function formatear(momento: Momento, locale: string, opciones: Intl.DateTimeFormatOptions): string {
  const ms = milisegundos(momento);
  if (Number.isNaN(ms)) return "";
  const completas: Intl.DateTimeFormatOptions = { hourCycle: "h23", ...opciones };
  // Entries, not the object: an option set to undefined on purpose (the language's own clock) keeps its own key.
  const clave = `fecha|${locale}|${new Date(ms).getTimezoneOffset()}|${JSON.stringify(Object.entries(completas))}`;
  return formatoGuardado(clave, () => new Intl.DateTimeFormat(locale, completas)).format(ms);
}

/** Time of day as HH:MM on a 24-hour clock. */
export function horaCorta(momento: Momento, locale = "es-AR"): string {
  return formatear(momento, locale, { hour: "2-digit", minute: "2-digit" });
}

/** Time of day on the language's own clock ("15:05", "3:05 PM"). */
export function horaDelIdioma(momento: Momento, ingles: boolean): string {
  return formatear(momento, localeDe(ingles), { hour: "numeric", minute: "2-digit", hourCycle: undefined });
}

/** A date in the language's own form; "" when there is none. */
export function fecha(momento: Momento, ingles: boolean, opciones: Intl.DateTimeFormatOptions): string {
  return formatear(momento, localeDe(ingles), opciones);
}

/** A number in the language's own form. */
export function numero(n: number, ingles: boolean, opciones: Intl.NumberFormatOptions = {}): string {
  const clave = `numero|${localeDe(ingles)}|${JSON.stringify(Object.entries(opciones))}`;
  return formatoGuardado(clave, () => new Intl.NumberFormat(localeDe(ingles), opciones)).format(n);
}

/** Day, month, full year, hour and minute in the language's own order. */
export function fechaHora(momento: Momento, ingles: boolean): string {
  return formatear(momento, localeDe(ingles), {
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

function plural(n: number, es: [string, string], en: [string, string], ingles: boolean): string {
  if (ingles) return n === 1 ? `1 ${en[0]} ago` : `${n} ${en[1]} ago`;
  return n === 1 ? `hace 1 ${es[0]}` : `hace ${n} ${es[1]}`;
}

export function haceCuanto(momento: Momento, ingles: boolean, ahora: number = Date.now()): string {
  const transcurrido = Math.max(0, ahora - milisegundos(momento)) || 0;
  const minutos = Math.floor(transcurrido / 60_000);
  if (minutos < 1) return ingles ? "just now" : "hace un momento";
  if (minutos < 60) return ingles ? `${minutos} min ago` : `hace ${minutos} min`;
  const horas = Math.floor(minutos / 60);
  if (horas < 24) return ingles ? `${horas} h ago` : `hace ${horas} h`;
  const dias = Math.floor(horas / 24);
  if (dias < 30) return plural(dias, ["día", "días"], ["day", "days"], ingles);
  if (dias < 365) return plural(Math.floor(dias / 30), ["mes", "meses"], ["month", "months"], ingles);
  return plural(Math.floor(dias / 365), ["año", "años"], ["year", "years"], ingles);
}

export function textoUltimaConexion(momento: Momento, ingles: boolean, ahora: number = Date.now()): string {
  return ingles
    ? `Last seen ${haceCuanto(momento, true, ahora)}`
    : `Última conexión: ${haceCuanto(momento, false, ahora)}`;
}

/**
 * A link the page may make clickable: https, no user name or password, and a
 * host of plain ASCII letters, digits, dots and hyphens with at least one dot.
 * The host is checked as written too, since the URL parser turns a Unicode
 * host into its ASCII form and would let look-alike hosts through.
 */
export function esEnlaceSeguro(texto: string): boolean {
  let url: URL;
  try {
    url = new URL(texto);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "") return false;
  const hostEscrito = /^https:\/\/([^/?#]*)/i.exec(texto)?.[1] ?? "";
  if (/[^\x21-\x7e]/.test(hostEscrito)) return false;
  return /^[A-Za-z0-9.-]+$/.test(url.hostname) && url.hostname.includes(".");
}

export function hostDeEnlace(texto: string): string {
  try {
    return new URL(texto).hostname;
  } catch {
    return texto;
  }
}

export type Segmento = { tipo: "texto"; valor: string } | { tipo: "link"; valor: string; url: string };

const ENLACE = /\bhttps:\/\/[^\s<>"'`]*/gi;
const FINAL_SOBRANTE = /[.,;:!?)\]}»”’]+$/;

/** Splits a message into plain text and clickable https links. */
export function trocearEnlaces(texto: string): Segmento[] {
  const segmentos: Segmento[] = [];
  let pendiente = "";
  let desde = 0;
  for (const m of texto.matchAll(ENLACE)) {
    const inicio = m.index ?? 0;
    const sobrante = FINAL_SOBRANTE.exec(m[0])?.[0] ?? "";
    const enlace = m[0].slice(0, m[0].length - sobrante.length);
    pendiente += texto.slice(desde, inicio);
    if (pendiente) segmentos.push({ tipo: "texto", valor: pendiente });
    segmentos.push(
      esEnlaceSeguro(enlace) ? { tipo: "link", valor: enlace, url: enlace } : { tipo: "texto", valor: enlace },
    );
    pendiente = sobrante;
    desde = inicio + m[0].length;
  }
  pendiente += texto.slice(desde);
  if (pendiente) segmentos.push({ tipo: "texto", valor: pendiente });
  return segmentos;
}

/**
 * The first n characters and "…" when there were more. Counted by code point: a cut through an emoji's
 * surrogate pair leaves text the shell cannot carry, and a notification that never shows.
 */
export function cortarTexto(texto: string, n: number): string {
  const caracteres = Array.from(texto);
  return caracteres.length > n ? `${caracteres.slice(0, n).join("")}…` : texto;
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

const numeroAr = (n: number, decimales: number) => numero(n, false, { maximumFractionDigits: decimales });

/** Byte sizes of the game pages, in the Argentine number form in both languages. */
export function formatoTamano(bytes: number | null | undefined): string {
  if (!bytes) return "—";
  if (bytes >= GIB) return `${numeroAr(bytes / GIB, bytes >= 10 * GIB ? 1 : 2)} GB`;
  if (bytes >= MIB) return `${numeroAr(bytes / MIB, 1)} MB`;
  return `${numeroAr(bytes / KIB, 0)} KB`;
}

export function formatoVelocidad(bytesPorSegundo: number): string {
  return `${numeroAr(bytesPorSegundo / MIB, 1)} MB/s`;
}

/** The download size of an update: GB and MB in the page's language, one decimal below 10; KB whole. */
export function tamanoActualizacion(bytes: number, ingles: boolean): string {
  const decimal = (n: number) => numero(n, ingles, { minimumFractionDigits: n < 10 ? 1 : 0, maximumFractionDigits: 1 });
  if (bytes >= GIB) return `${decimal(bytes / GIB)} GB`;
  if (bytes >= MIB) return `${decimal(bytes / MIB)} MB`;
  return `${Math.max(1, Math.round(bytes / KIB))} KB`;
}
