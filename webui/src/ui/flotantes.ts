// Floating windows over the page (a chat window, the viewer of a call's shared screen) never cover each other: the
// one brought forward last stays, and another it would overlap gives way (folds to its tab, or closes to the button
// that brings it back).
export interface Flotante {
  /** Where it stands now; null while it is not drawn. */
  caja(): DOMRect | null;
  /** Gives way to the one brought forward. */
  plegar(): void;
  /** The user is working in it (writing): one that shows by itself gives way to it instead. */
  ocupado?(): boolean;
}

const mostrados = new Set<Flotante>();

const seCruzan = (a: DOMRect, b: DOMRect) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/**
 * Shows `flotante` in front, once it is drawn where it stands: every other one it overlaps gives way. The returned
 * function takes it away again (folded or closed).
 */
export function alFrente(flotante: Flotante): () => void {
  const caja = flotante.caja();
  if (caja)
    for (const otro of [...mostrados]) {
      const suya = otro.caja();
      if (otro !== flotante && suya && seCruzan(caja, suya)) otro.plegar();
    }
  mostrados.add(flotante);
  return () => {
    mostrados.delete(flotante);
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
