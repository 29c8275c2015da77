import { useEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { apilarCapa } from "./capas";

export interface PropsCajaModal {
  /**
   * Escape (when it is the top layer) or a press on the backdrop. Without it nothing closes the box: it stays
   * the top layer, over layers opened after it, and keeps the focus.
   */
  cerrar?: () => void;
  /** Where the focus goes back when the box closes; when that is gone by the opening, where the focus is then. */
  volverA?: HTMLElement | null;
  /** The box's classes. */
  clase: string;
  rol?: "dialog" | "alertdialog";
  /** The id of the heading that names it, or its name when it shows none. */
  nombre: { id: string } | { texto: string };
  /** Test attributes of the box and of the backdrop. */
  prueba: string;
  pruebaFondo?: string;
  claseFondo?: string;
  children: ReactNode;
}

export const enfocado = () => (document.activeElement instanceof HTMLElement ? document.activeElement : null);

/**
 * A modal box over a backdrop, drawn over the page. The keyboard stays inside it while it is on top, and a
 * box that can be closed gives the focus back when it closes, unless something else has taken it by then.
 */
export function CajaModal({
  cerrar,
  volverA = null,
  clase,
  rol = "dialog",
  nombre,
  prueba,
  pruebaFondo,
  claseFondo = "modal-fondo",
  children,
}: PropsCajaModal) {
  const caja = useRef<HTMLDivElement>(null);
  const cerrarActual = useRef(cerrar);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });
  const cerrable = cerrar !== undefined;
  useEffect(() => {
    const propia = caja.current;
    if (!cerrable) return apilarCapa(() => {}, { caja: () => propia, encima: true });
    // A box that replaced another was opened from it: go back to what the other one went back to.
    const volver = volverA?.isConnected ? volverA : enfocado();
    const quitar = apilarCapa(() => cerrarActual.current?.(), { caja: () => propia });
    return () => {
      quitar();
      const actual = document.activeElement;
      const perdido = !actual || actual === document.body || !actual.isConnected;
      if (perdido && volver?.isConnected && !propia?.contains(volver)) volver.focus({ preventScroll: true });
    };
  }, [cerrable, volverA]);
  return createPortal(
    <div
      className={claseFondo}
      data-prueba={pruebaFondo}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) cerrar?.();
      }}
    >
      <div
        ref={caja}
        className={clase}
        role={rol}
        aria-modal="true"
        aria-labelledby={"id" in nombre ? nombre.id : undefined}
        aria-label={"texto" in nombre ? nombre.texto : undefined}
        tabIndex={-1}
        data-prueba={prueba}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
