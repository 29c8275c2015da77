// The buttons of an action row: a card's or a dialog's secondary button, and a dialog's cancel and confirm.
import type { ReactNode } from "react";
import "./botones.css";

export function Boton({
  prueba,
  peligro = false,
  enviar = false,
  desactivado,
  alPulsar,
  children,
}: {
  prueba?: string;
  /** It deletes or turns something off. */
  peligro?: boolean;
  /** It sends the form it stands in. */
  enviar?: boolean;
  desactivado?: boolean;
  alPulsar?: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type={enviar ? "submit" : "button"}
      className={peligro ? "btn-secundario peligro" : "btn-secundario"}
      data-prueba={prueba}
      disabled={desactivado}
      onClick={alPulsar}
    >
      {children}
    </button>
  );
}

/**
 * A dialog's cancel and its confirm, which is the dangerous step: while the step runs both wait, and the
 * confirm also waits until the dialog is `listo`.
 */
export function CancelarConfirmar({
  textos,
  pruebas = [],
  ocupado,
  listo = true,
  cancelar,
  confirmar,
}: {
  textos: [cancelar: string, confirmar: string];
  pruebas?: [cancelar?: string, confirmar?: string];
  ocupado?: boolean;
  listo?: boolean;
  cancelar: () => void;
  confirmar: () => void;
}) {
  return (
    <>
      <Boton prueba={pruebas[0]} desactivado={ocupado} alPulsar={cancelar}>
        {textos[0]}
      </Boton>
      <Boton prueba={pruebas[1]} peligro desactivado={ocupado || !listo} alPulsar={confirmar}>
        {textos[1]}
      </Boton>
    </>
  );
}
