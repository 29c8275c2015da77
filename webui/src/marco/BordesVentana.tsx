import type { DireccionBorde } from "../nucleo/puente";
import { puenteNativo } from "../nucleo/puente";

const BORDES: DireccionBorde[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];

/** Invisible handles in the window's margin that resize the frameless window. */
export function BordesVentana() {
  return (
    <>
      {BORDES.map((direccion) => (
        <div
          key={direccion}
          className={`borde borde-${direccion}`}
          data-prueba="borde-ventana"
          data-direccion={direccion}
          aria-hidden
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            void puenteNativo
              .ventanaActual()
              .then((v) => v?.iniciarRedimension(direccion))
              .catch(() => {});
          }}
        />
      ))}
    </>
  );
}
