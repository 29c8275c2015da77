// Floating windows over the page (a chat window, the viewer of a call's shared screen) never cover each other: the
// one brought forward last stays, and another it would overlap gives way (folds to its tab, or closes to the button
// that brings it back).
export interface Flotante {
  /** Where it stands now; null while it is not drawn. */
  caja(): DOMRect | null;
  /** Gives way to the one brought forward. */
  plegar(): void;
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
