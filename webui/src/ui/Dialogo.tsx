import { useId, useState, type ReactNode } from "react";
import { CajaModal, enfocado } from "./CajaModal";
import "./dialogo.css";

export interface PropsDialogo {
  titulo: string;
  children: ReactNode;
  cerrar: () => void;
  acciones?: ReactNode;
  amplio?: boolean;
}

/** Modal dialog with its title, body and actions; Escape or a press on the backdrop closes it. */
export function Dialogo({ titulo, children, cerrar, acciones, amplio = false }: PropsDialogo) {
  const idTitulo = useId();
  // Read while drawing, before a field inside takes the focus with autoFocus.
  const [antes] = useState(enfocado);
  return (
    <CajaModal
      cerrar={cerrar}
      volverA={antes}
      clase={`modal glass${amplio ? " modal-amplio" : ""}`}
      nombre={{ id: idTitulo }}
      prueba="dialogo"
    >
      <h2 id={idTitulo} data-prueba="dialogo-titulo">
        {titulo}
      </h2>
      <div className="modal-cuerpo" data-prueba="dialogo-cuerpo">
        {children}
      </div>
      {acciones && <div className="modal-acciones">{acciones}</div>}
    </CajaModal>
  );
}
