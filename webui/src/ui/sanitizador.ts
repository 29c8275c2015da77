// What HTML made from other people's text may hold once it reaches the page. The sanitiser itself (a
// DOM-based one) is handed in before the first text is drawn.

export const ETIQUETAS_PERMITIDAS = [
  "p",
  "br",
  "hr",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "strong",
  "em",
  "s",
  "del",
  "code",
  "pre",
  "blockquote",
  "ul",
  "ol",
  "li",
  "a",
  "img",
  "table",
  "thead",
  "tbody",
  "tr",
  "th",
  "td",
] as const;

export const ATRIBUTOS_PERMITIDOS = [
  "href",
  "title",
  "target",
  "rel",
  "src",
  "alt",
  "loading",
  "referrerpolicy",
  "start",
  "align",
] as const;

/** Address attributes keep only http and https addresses. */
export const DIRECCIONES_PERMITIDAS = /^https?:\/\//i;

/**
 * The allowed attributes that hold no address. The sanitiser checks the value of every attribute it does not
 * know as address-free against the address rule, which would drop "_blank", "3" or "right".
 */
const SIN_DIRECCION = ["target", "rel", "loading", "referrerpolicy", "start", "align"];

export interface OpcionesSanitizador {
  ALLOWED_TAGS: string[];
  ALLOWED_ATTR: string[];
  ALLOWED_URI_REGEXP: RegExp;
  ADD_URI_SAFE_ATTR: string[];
  ALLOW_DATA_ATTR: boolean;
}

interface DatosAtributo {
  attrName: string;
  attrValue: string;
  keepAttr: boolean;
}

export interface Sanitizador {
  sanitize(html: string, opciones: OpcionesSanitizador): string | unknown;
  addHook?(punto: "uponSanitizeAttribute", gancho: (nodo: Element, datos: DatosAtributo) => void): void;
  removeHook?(punto: "uponSanitizeAttribute"): void;
}

/**
 * The sanitiser keeps `data:` pictures and media whatever the address rule says; an address here is
 * http(s) or nothing.
 */
function soloDireccionesPermitidas(_nodo: Element, datos: DatosAtributo) {
  const direccion = datos.attrName === "href" || datos.attrName === "src";
  if (direccion && !DIRECCIONES_PERMITIDAS.test(datos.attrValue)) datos.keepAttr = false;
}

const OPCIONES: OpcionesSanitizador = {
  ALLOWED_TAGS: [...ETIQUETAS_PERMITIDAS],
  ALLOWED_ATTR: [...ATRIBUTOS_PERMITIDOS],
  ALLOWED_URI_REGEXP: DIRECCIONES_PERMITIDAS,
  ADD_URI_SAFE_ATTR: SIN_DIRECCION,
  ALLOW_DATA_ATTR: false,
};

let sanitizador: Sanitizador | null = null;

// A page of posts, a thread opened again or a preview redrawn on each key asks for the same texts again:
// what the sanitiser answered is kept for the latest texts, and forgotten with the sanitiser.
const MAXIMO_GUARDADOS = 500;
const guardados = new Map<string, string>();

export function instalarSanitizador(s: Sanitizador | null): void {
  sanitizador = s;
  guardados.clear();
  s?.removeHook?.("uponSanitizeAttribute");
  s?.addHook?.("uponSanitizeAttribute", soloDireccionesPermitidas);
}

export const haySanitizador = () => sanitizador !== null;

const ENTIDADES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export const escaparHtml = (texto: string): string => texto.replace(/[&<>"']/g, (c) => ENTIDADES[c]);

/**
 * The allowed part of `html`. Without a sanitiser nothing of it is trusted: the markup itself is shown
 * as text, so a page drawn too early shows tags, never runs them.
 */
export function sanear(html: string): string {
  if (!sanitizador) return escaparHtml(html);
  const guardado = guardados.get(html);
  if (guardado !== undefined) {
    // Most recently used last, so the oldest is the first dropped.
    guardados.delete(html);
    guardados.set(html, guardado);
    return guardado;
  }
  const dado = sanitizador.sanitize(html, OPCIONES);
  const limpio = typeof dado === "string" ? dado : escaparHtml(html);
  guardados.set(html, limpio);
  if (guardados.size > MAXIMO_GUARDADOS) guardados.delete(guardados.keys().next().value!);
  return limpio;
}
