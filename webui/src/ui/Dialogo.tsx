import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { apilarCapa } from "./capas";
import "./dialogo.css";

export interface PropsDialogo {
  titulo: string;
  children: ReactNode;
  cerrar: () => void;
  acciones?: ReactNode;
  amplio?: boolean;
}

const enfocado = () => (document.activeElement instanceof HTMLElement ? document.activeElement : null);

/**
 * Modal dialog; Escape (when it is the top layer) or a press on the backdrop closes it. The keyboard stays
 * inside it while it is on top, and the focus goes back where it was when it closes.
 */
export function Dialogo({ titulo, children, cerrar, acciones, amplio = false }: PropsDialogo) {
  const idTitulo = useId();
  const caja = useRef<HTMLDivElement>(null);
  const cerrarActual = useRef(cerrar);
  // Read while drawing, before a field inside takes the focus with autoFocus.
  const [antes] = useState(enfocado);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });
  useEffect(() => {
    // A dialog that replaced another was opened from it: go back to what the other one went back to.
    const volverA = antes?.isConnected ? antes : enfocado();
    const propia = caja.current;
    const quitar = apilarCapa(() => cerrarActual.current(), { caja: () => propia });
    return () => {
      quitar();
      const actual = document.activeElement;
      const perdido = !actual || actual === document.body || !actual.isConnected;
      if (perdido && volverA?.isConnected && !propia?.contains(volverA)) volverA.focus({ preventScroll: true });
    };
  }, [antes]);
  return createPortal(
    <div
      className="modal-fondo"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) cerrar();
      }}
    >
      <div
        ref={caja}
        className={`modal glass${amplio ? " modal-amplio" : ""}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={idTitulo}
        tabIndex={-1}
        data-prueba="dialogo"
      >
        <h2 id={idTitulo} data-prueba="dialogo-titulo">
          {titulo}
        </h2>
        <div className="modal-cuerpo" data-prueba="dialogo-cuerpo">
          {children}
        </div>
        {acciones && <div className="modal-acciones">{acciones}</div>}
      </div>
    </div>,
    document.body,
  );
}
