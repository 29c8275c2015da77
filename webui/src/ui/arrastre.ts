// The window has no system frame: the page's bars move it. A press on an
// element marked data-arrastre (and not on a control inside it) starts a
// system move; a double click there maximises or restores the window.
import { puenteNativo, type PuenteNativo } from "../nucleo/puente";

const CONTROLES = "button, a, input, textarea, select, label, [role='menuitem'], [data-sin-arrastre]";

export function instalarArrastreVentana(destino: Document, puente: PuenteNativo = puenteNativo): () => void {
  const alPresionar = (e: MouseEvent) => {
    if (e.button !== 0 || !puente.esNativo) return;
    const objetivo = e.target instanceof Element ? e.target : null;
    if (!objetivo?.closest("[data-arrastre]") || objetivo.closest(CONTROLES)) return;
    e.preventDefault();
    const operacion = e.detail === 2 ? "plugin:window|toggle_maximize" : "plugin:window|start_dragging";
    puente.invocar(operacion).catch(() => {});
  };
  destino.addEventListener("mousedown", alPresionar);
  return () => destino.removeEventListener("mousedown", alPresionar);
}
