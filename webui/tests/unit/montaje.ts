// Draws a piece into the test document, and takes it down again after the test.
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let raiz: Root | null = null;

export async function mostrar(el: ReactElement) {
  const caja = document.createElement("div");
  document.body.append(caja);
  raiz = createRoot(caja);
  await act(async () => raiz!.render(el));
}

export async function desmontar() {
  await act(async () => raiz?.unmount());
  raiz = null;
  document.body.innerHTML = "";
}

/** Draws the piece again in the same place, with new props. */
export async function redibujar(el: ReactElement) {
  await act(async () => raiz!.render(el));
}
