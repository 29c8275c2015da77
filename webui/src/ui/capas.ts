// Escape closes only the layer on top (a menu over a dialog over a dialog).
type Cerrar = () => void;

const pila: { cerrar: Cerrar }[] = [];
let escuchando = false;

function alPresionar(e: KeyboardEvent) {
  if (e.key !== "Escape" || pila.length === 0) return;
  e.preventDefault();
  pila[pila.length - 1].cerrar();
}

/** Adds a layer closed by Escape; the returned function removes it. */
export function apilarCapa(cerrar: Cerrar): () => void {
  const capa = { cerrar };
  pila.push(capa);
  if (!escuchando) {
    window.addEventListener("keydown", alPresionar);
    escuchando = true;
  }
  return () => {
    const i = pila.indexOf(capa);
    if (i >= 0) pila.splice(i, 1);
  };
}
