import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { apilarCapa } from "./capas";

export interface PropsDialogo {
  titulo: string;
  children: ReactNode;
  cerrar: () => void;
  acciones?: ReactNode;
  amplio?: boolean;
}

/** Modal dialog; Escape (when it is the top layer) or a press on the backdrop closes it. */
export function Dialogo({ titulo, children, cerrar, acciones, amplio = false }: PropsDialogo) {
  const idTitulo = useId();
  const caja = useRef<HTMLDivElement>(null);
  const cerrarActual = useRef(cerrar);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });
  useEffect(() => {
    caja.current?.focus();
    return apilarCapa(() => cerrarActual.current());
  }, []);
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
      >
        <h2 id={idTitulo}>{titulo}</h2>
        <div className="modal-cuerpo">{children}</div>
        {acciones && <div className="modal-acciones">{acciones}</div>}
      </div>
    </div>,
    document.body,
  );
}
