import { Copy, Minus, Square, X } from "lucide-react";
import type { ReactNode } from "react";
import { puenteNativo, type VentanaNativa } from "../nucleo/puente";
import "./barraVentana.css";

function enVentana(operacion: (v: VentanaNativa) => Promise<unknown>) {
  return () => {
    void puenteNativo
      .ventanaActual()
      .then((v) => (v ? operacion(v) : null))
      .catch(() => {});
  };
}

/** Bar at the top of the frameless window; its titles are Spanish in both languages. */
export function BarraVentana({
  children,
  clase,
  maximizada = false,
}: {
  children?: ReactNode;
  clase?: string;
  maximizada?: boolean;
}) {
  return (
    <div className={clase ? `winbar ${clase}` : "winbar"} data-arrastre data-prueba="barra-ventana">
      {children}
      <span className="winbar-espacio" />
      <button
        type="button"
        className="winbtn"
        title="Minimizar"
        data-prueba="ventana-minimizar"
        onClick={enVentana((v) => v.minimizar())}
      >
        <Minus size={14} aria-hidden />
      </button>
      <button
        type="button"
        className="winbtn"
        title="Maximizar"
        data-prueba="ventana-maximizar"
        onClick={enVentana((v) => v.alternarMaximizar())}
      >
        {maximizada ? <Copy size={11} aria-hidden /> : <Square size={11} aria-hidden />}
      </button>
      <button
        type="button"
        className="winbtn close"
        title="Cerrar"
        data-prueba="ventana-cerrar"
        onClick={enVentana((v) => v.cerrar())}
      >
        <X size={15} aria-hidden />
      </button>
    </div>
  );
}
