// Keyboard for a row of tabs: the arrows move to the neighbour (wrapping), Home and End to the ends; the new tab is
// chosen and takes the focus. Only the chosen tab is in the Tab order.
import type { KeyboardEvent } from "react";

/** The index a key moves the choice to among `cuantas` tabs; null for any other key. */
export function pestanaPorTecla(tecla: string, cuantas: number, actual: number): number | null {
  if (cuantas === 0) return null;
  switch (tecla) {
    case "ArrowRight":
      return actual < 0 ? 0 : (actual + 1) % cuantas;
    case "ArrowLeft":
      return actual < 0 ? cuantas - 1 : (actual - 1 + cuantas) % cuantas;
    case "Home":
      return 0;
    case "End":
      return cuantas - 1;
    default:
      return null;
  }
}

/** The tab list's key handler: its tabs are the elements of role `tab` inside it, in the order of `claves`. */
export function teclasPestanas<T>(claves: readonly T[], actual: T, elegir: (clave: T) => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    // Alt with an arrow is the window's Back and Forward.
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const i = pestanaPorTecla(e.key, claves.length, claves.indexOf(actual));
    if (i === null) return;
    e.preventDefault();
    elegir(claves[i]);
    e.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')[i]?.focus();
  };
}
