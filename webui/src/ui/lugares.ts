// Where the passing things stand (the toasts' column with the achievements at its head, the friends' activity
// cards, the ringing cards that do not hang from the top bar): each in the first place, in the order its corner
// gives, that leaves it room clear of every open box (a panel, the chat strip or its tab row, the screen viewer, a
// dialog, a menu) and under the page's first row. Where none is clear it stands over the page's content and never
// over a layer's controls; it waits, hidden, only behind what is open for a moment (a menu, a dialog). The boxes
// are measured from the elements: when one appears or goes, changes size, or the window does; never per frame.
import type { Esquina } from "../nucleo/ajustesApp";

export interface Caja {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Abierta {
  caja: Caja;
  /** Where its controls lie, when not all over its box (a viewer's header over its picture). */
  controles?: Caja[];
  /** Open for a moment (a menu, a dialog): what finds no room waits for it to close. */
  momentanea?: boolean;
}

export interface Pedido {
  /** Where it may stand at all (inside the window's margins, under the page's first row). */
  area: Caja;
  esquina: Esquina;
  /** The width it takes where there is room, the least it may take, its height at that width. */
  ancho: number;
  minimo: number;
  alto: number;
}

/**
 * The room it takes: its width, and from its corner's row to the area's far end (a top corner's column stands at
 * `top` and may grow down to `bottom`, a bottom corner's from `bottom` up to `top`; a long column gives way at its
 * oldest end).
 */
export type Lugar = Caja;

/** Between a placed thing and what it keeps clear of. */
export const SEPARACION = 10;
/** Less than this, a column shows hardly one toast: it is not a place. */
const ALTO_MINIMO = 60;

const cruza = (a: Caja, b: Caja) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** The box seen from the top right corner: a left corner mirrors x, a bottom one y. */
function girar(c: Caja, area: Caja, esquina: Esquina): Caja {
  const [x, y] = [esquina.endsWith("izquierda"), esquina.startsWith("abajo")];
  const h = x ? { left: area.left + area.right - c.right, right: area.left + area.right - c.left } : c;
  const v = y ? { top: area.top + area.bottom - c.bottom, bottom: area.top + area.bottom - c.top } : c;
  return { left: h.left, right: h.right, top: v.top, bottom: v.bottom };
}

/** The first place at the top right clear of `cajas`, row by row from the top and from the right in each row. */
function buscar(p: Pedido, cajas: Caja[]): Lugar | null {
  const { area } = p;
  const anchas = cajas
    .map((c) => ({
      left: c.left - SEPARACION,
      right: c.right + SEPARACION,
      top: c.top - SEPARACION,
      bottom: c.bottom + SEPARACION,
    }))
    .filter((c) => cruza(c, area));
  const arribas = [area.top, ...anchas.map((c) => c.bottom).filter((y) => y > area.top)].sort((a, b) => a - b);
  for (const top of arribas) {
    const alto = Math.min(p.alto, area.bottom - top);
    if (alto < Math.min(p.alto, ALTO_MINIMO)) continue;
    const fila = anchas.filter((c) => c.top < top + alto && top < c.bottom);
    const derechas = [area.right, ...fila.map((c) => c.left)].filter((x) => x <= area.right).sort((a, b) => b - a);
    for (const right of derechas) {
      if (fila.some((c) => c.left < right && right < c.right)) continue;
      const left = Math.max(area.left, ...fila.filter((c) => c.right <= right).map((c) => c.right));
      const width = Math.min(p.ancho, right - left);
      if (width < p.minimo) continue;
      // It may grow down to the first box below it.
      const debajo = anchas.filter((c) => c.top >= top + alto && c.left < right && right - width < c.right);
      return { left: right - width, right, top, bottom: Math.min(area.bottom, ...debajo.map((c) => c.top)) };
    }
  }
  return null;
}

/**
 * Where the thing `p` asks for stands among `abiertas`; null while it waits (no room but behind something open
 * for a moment). Pure: the same boxes give the same place.
 */
export function lugarLibre(p: Pedido, abiertas: readonly Abierta[]): Lugar | null {
  const girada = (c: Caja) => girar(c, p.area, p.esquina);
  // Whole, else its newest part (a long column gives way at its oldest end).
  const corto = { ...p, alto: Math.min(p.alto, ALTO_MINIMO) };
  const cajas = abiertas.map((a) => girada(a.caja));
  const libre = buscar(p, cajas) ?? buscar(corto, cajas);
  if (libre) return girada(libre);
  if (abiertas.some((a) => a.momentanea && cruza(a.caja, p.area))) return null;
  const controles = abiertas.flatMap((a) => a.controles ?? [a.caja]).map(girada);
  const sobre = buscar(p, controles) ?? buscar(corto, controles);
  if (sobre) return girada(sobre);
  // Not even the content leaves it room: the corner itself.
  const width = Math.min(p.ancho, p.area.right - p.area.left);
  return girada({ ...p.area, left: p.area.right - width });
}

/** What is open, by the selector of its box: each element found is one box. */
const ABIERTAS: readonly { selector: string; controles?: string; momentanea?: boolean }[] = [
  { selector: ".panel-amigos" },
  // Folded, the strip is its tab row.
  { selector: ".cv-franja" },
  { selector: ".cp-visor", controles: ".cp-visor-cabecera" },
  { selector: ".ll-barra:not(.en-cabecera)" },
  { selector: ".ll-entrantes.arriba" },
  { selector: ".actualizacion-aviso" },
  { selector: ".overlay-cabecera, .overlay-cuerpo > *" },
  { selector: ".panel-campana, .menu-ctx, .ll-ajustes", momentanea: true },
  { selector: '[aria-modal="true"]', momentanea: true },
];

const ESQUINAS: readonly Esquina[] = ["arriba-derecha", "arriba-izquierda", "abajo-derecha", "abajo-izquierda"];
/** The corner the user chose for it. */
const esquinaDe = (el: HTMLElement) => ESQUINAS.find((e) => el.dataset.esquina === e) ?? null;

/** What passes, in the order each is placed: one placed keeps the later ones off it. */
const COLOCABLES: readonly {
  /** Stacked from its corner in this order, placed together. */
  selectores: string[];
  esquina: (el: HTMLElement) => Esquina | null;
  ancho: number;
}[] = [
  { selectores: [".ll-entrantes:not(.arriba)"], esquina: () => "abajo-derecha", ancho: 360 },
  {
    selectores: [".pila-logros.lugar-avisos", ".avisos.lugar-avisos:not(.overlay-esquina *)"],
    esquina: () => "arriba-derecha",
    ancho: 420,
  },
  { selectores: [".overlay-esquina"], esquina: esquinaDe, ancho: 420 },
  { selectores: [".pila-tarjetas"], esquina: esquinaDe, ancho: 320 },
];

/** Below this width a column is a tall strip of a few words a line. */
const ANCHO_MINIMO = 260;
/** Narrower than this, an achievement's card leaves out its picture. */
const ESTRECHO = 340;
/** The height taken for one never drawn yet (about one toast's). */
const ALTO_SIN_DIBUJAR = 60;
/** What each placed element measured when last drawn. */
const altos = new WeakMap<HTMLElement, number>();
/** Between the things stacked in one place. */
const ENTRE = 8;

const caja = (el: Element): Caja => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};
const px = (estilo: CSSStyleDeclaration, variable: string) => parseFloat(estilo.getPropertyValue(variable)) || 0;

/**
 * Where things may stand: in the main window the page's box under its first row (and under the banner at its
 * head), inside the margins the stylesheet gives; in the overlay the whole window inside them.
 */
function areaDe(doc: Document): Caja {
  const raiz = doc.documentElement;
  const estilo = getComputedStyle(raiz);
  const [lado, izquierdo, fila] = ["--margen-flotantes", "--margen-flotantes-izquierdo", "--fila-flotantes"].map((v) =>
    px(estilo, v),
  );
  const pagina = doc.querySelector("main.pagina");
  if (!pagina) return { left: izquierdo, top: lado, right: raiz.clientWidth - lado, bottom: raiz.clientHeight - lado };
  const p = caja(pagina);
  const banner = doc.querySelector<HTMLElement>(".pagina > .barra-sin-conexion, .pagina > .aviso-sesion-sin-guardar");
  return {
    left: p.left + izquierdo,
    top: p.top + (banner?.offsetHeight ?? 0) + fila,
    right: p.right - lado,
    bottom: p.bottom - ENTRE,
  };
}

/** Writes a style property only when it changes, so a placement that holds causes no new layout. */
function poner(el: HTMLElement, propiedad: string, valor: string) {
  if (el.style.getPropertyValue(propiedad) !== valor) el.style.setProperty(propiedad, valor);
}

/** Places every passing thing on the page once, from the boxes as they stand now. */
function colocar(doc: Document) {
  const raiz = doc.documentElement;
  const [ancho, alto] = [raiz.clientWidth, raiz.clientHeight];
  // The enlarged viewer stands inside the page's box.
  const pagina = doc.querySelector(".cp-visor") && doc.querySelector("main.pagina");
  if (pagina) {
    const p = caja(pagina);
    for (const [lado, v] of Object.entries({
      izquierda: p.left,
      arriba: p.top,
      derecha: ancho - p.right,
      abajo: alto - p.bottom,
    }))
      poner(raiz, `--pagina-${lado}`, `${Math.round(v)}px`);
  }
  const grupos = COLOCABLES.map((c) => ({
    c,
    elementos: c.selectores.flatMap((s) => [...doc.querySelectorAll<HTMLElement>(s)]),
  })).filter((g) => g.elementos.length > 0);
  if (grupos.length === 0) return;
  const area = areaDe(doc);
  const abiertas: Abierta[] = ABIERTAS.flatMap(({ selector, controles, momentanea }) =>
    [...doc.querySelectorAll(selector)].map((el) => ({
      caja: caja(el),
      momentanea,
      ...(controles ? { controles: [...el.querySelectorAll(controles)].map(caja) } : {}),
    })),
  ).filter((a) => a.caja.right > a.caja.left && a.caja.bottom > a.caja.top);
  // One waiting is not drawn: it keeps the height it had when last drawn.
  const medidas = grupos.map((g) =>
    g.elementos.map((el) => {
      const alto = el.offsetHeight || altos.get(el) || ALTO_SIN_DIBUJAR;
      altos.set(el, alto);
      return alto;
    }),
  );
  grupos.forEach(({ c, elementos }, i) => {
    const esquina = c.esquina(elementos[0]);
    if (!esquina) return;
    const altos = medidas[i];
    const total = altos.reduce((s, h) => s + h, 0) + ENTRE * (altos.length - 1);
    const lugar = lugarLibre(
      { area, esquina, ancho: c.ancho, minimo: Math.min(ANCHO_MINIMO, c.ancho), alto: total },
      abiertas,
    );
    const arriba = esquina.startsWith("arriba");
    const derecha = esquina.endsWith("derecha");
    // Stacked from the corner's row: at the top the first one first, at the foot the last one lowest.
    let y = lugar ? (arriba ? lugar.top : lugar.bottom) : 0;
    const orden = arriba ? elementos.map((_, k) => k) : elementos.map((_, k) => elementos.length - 1 - k);
    for (const k of orden) {
      const el = elementos[k];
      poner(el, "display", lugar ? "" : "none");
      if (!lugar) continue;
      const resto = Math.max(0, arriba ? lugar.bottom - y : y - lugar.top);
      poner(el, "top", arriba ? `${y}px` : "auto");
      poner(el, "bottom", arriba ? "auto" : `${alto - y}px`);
      poner(el, "left", derecha ? "auto" : `${lugar.left}px`);
      poner(el, "right", derecha ? `${ancho - lugar.right}px` : "auto");
      poner(el, "max-width", `${lugar.right - lugar.left}px`);
      poner(el, "max-height", `${resto}px`);
      el.toggleAttribute("data-estrecho", lugar.right - lugar.left < ESTRECHO);
      y += (arriba ? 1 : -1) * (altos[k] + ENTRE);
    }
    if (lugar) {
      const usado = Math.min(total, lugar.bottom - lugar.top);
      abiertas.push({
        caja: arriba
          ? { left: lugar.left, right: lugar.right, top: lugar.top, bottom: lugar.top + usado }
          : { left: lugar.left, right: lugar.right, top: lugar.bottom - usado, bottom: lugar.bottom },
      });
    }
  });
}

/** Keeps the passing things placed from now on; the returned function stops it. */
export function seguirLugares(doc: Document = document): () => void {
  const todos = [...ABIERTAS.map((a) => a.selector), ...COLOCABLES.flatMap((c) => c.selectores), "main.pagina"].join(
    ", ",
  );
  let vistos: Element[] = [];
  const tamanos = new ResizeObserver(() => colocar(doc));
  const revisar = () => {
    const ahora = [...doc.querySelectorAll(todos)];
    if (ahora.length === vistos.length && ahora.every((el, i) => el === vistos[i])) return;
    for (const el of vistos) if (!ahora.includes(el)) tamanos.unobserve(el);
    for (const el of ahora) if (!vistos.includes(el)) tamanos.observe(el);
    vistos = ahora;
    colocar(doc);
  };
  const observador = new MutationObserver(revisar);
  observador.observe(doc, { childList: true, subtree: true });
  const alCambiar = () => colocar(doc);
  addEventListener("resize", alCambiar);
  revisar();
  return () => {
    observador.disconnect();
    tamanos.disconnect();
    removeEventListener("resize", alCambiar);
  };
}
