// A floating part's height as a variable on <html>, for the stylesheets to leave it room (the page's foot under
// the chat strip, the toasts under the achievements heading their column).
import { useLayoutEffect, useRef } from "react";

/** The element to measure; its height stands in `variable` while `activo`, kept as it changes, and goes after. */
export const usarAltoEnRaiz = function useAltoEnRaiz(variable: string, activo: boolean) {
  const elemento = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = elemento.current;
    if (!activo || !el) return;
    const estilo = document.documentElement.style;
    const medir = () => estilo.setProperty(variable, `${el.offsetHeight}px`);
    medir();
    const observador = new ResizeObserver(medir);
    observador.observe(el);
    return () => {
      observador.disconnect();
      estilo.removeProperty(variable);
    };
  }, [variable, activo]);
  return elemento;
};
