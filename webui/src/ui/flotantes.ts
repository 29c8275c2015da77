// Floating windows over the page (a chat window, the viewer of a call's shared screen) never cover each other: the
// one brought forward last stays, and another it would overlap gives way (folds to its tab, or closes to the button
// that brings it back). What gave way to a popover, open for a moment, comes back when it closes. A change of the
// window's size moves them, so the rule runs again then.
export interface Flotante {
  /** Where it stands now; null while it is not drawn. */
  caja(): DOMRect | null;
  /** Gives way to the one brought forward. */
  plegar(): void;
  /** Comes back after giving way to one open for a moment. */
  volver?(): void;
  /** The user is working in it (writing): one that shows by itself gives way to it instead. */
  ocupado?(): boolean;
  /** The point it was opened from (a menu's): the one standing there stays, as the menu belongs to it. */
  desde?(): Punto | null;
}

export interface Punto {
  x: number;
  y: number;
}

/** The ones shown, oldest first. */
const mostrados = new Set<Flotante>();

const seCruzan = (a: DOMRect, b: DOMRect) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const tiene = (c: DOMRect, p: Punto) => p.x >= c.left && p.x <= c.right && p.y >= c.top && p.y <= c.bottom;

/** The ones each shown one made give way. */
const apartadosPor = new Map<Flotante, Flotante[]>();

/** Every other one that `flotante` overlaps gives way. */
function apartarPor(flotante: Flotante) {
  const caja = flotante.caja();
  if (!caja) return;
  const punto = flotante.desde?.() ?? null;
  for (const otro of [...mostrados]) {
    const suya = otro.caja();
    if (otro !== flotante && suya && seCruzan(caja, suya) && !(punto && tiene(suya, punto))) {
      mostrados.delete(otro);
      apartadosPor.get(flotante)?.push(otro);
      otro.plegar();
    }
  }
}

// The newest stays: from it down, each gives way to none but those brought forward after it.
const alCambiarTamano = () => {
  for (const flotante of [...mostrados].reverse()) if (mostrados.has(flotante)) apartarPor(flotante);
};

/**
 * Shows `flotante` in front, once it is drawn where it stands: every other one it overlaps gives way. The returned
 * function takes it away again (folded or closed); one open for a moment (`momentaneo`) then brings back what gave
 * way to it, as it covered them only while it stood.
 */
export function alFrente(flotante: Flotante, momentaneo = false): () => void {
  apartadosPor.set(flotante, []);
  apartarPor(flotante);
  if (mostrados.size === 0) addEventListener("resize", alCambiarTamano);
  mostrados.add(flotante);
  return () => {
    const apartados = apartadosPor.get(flotante) ?? [];
    apartadosPor.delete(flotante);
    mostrados.delete(flotante);
    if (mostrados.size === 0) removeEventListener("resize", alCambiarTamano);
    if (momentaneo) for (const otro of apartados) otro.volver?.();
  };
}

/** `flotante`, showing by itself (not at the user's asking), would cover one the user is working in. */
export function cubririaOcupado(flotante: Flotante): boolean {
  const caja = flotante.caja();
  if (!caja) return false;
  return [...mostrados].some((otro) => {
    const suya = otro !== flotante && otro.ocupado?.() ? otro.caja() : null;
    return suya !== null && seCruzan(caja, suya);
  });
}
