// What the signed-in frame shows of the games area: the store and library pages with the catalogue as
// the frame keeps it, and the area's start while the frame is mounted.
import { useEffect, useMemo, type ReactNode } from "react";
import { navegacion, type Lugar } from "../nucleo/navegacion";
import { DialogoVerificacion } from "./descargas/DialogosGestion";
import "./comun/juegos.css";
import { PaginaBiblioteca } from "./biblioteca/PaginaBiblioteca";
import { PaginaTienda } from "./tienda/PaginaTienda";
import { filasDe } from "./comun/tienda";
import { iniciarJuegos, usarCatalogo, usarListaCruda } from "./vistaJuegos";

/** Runs the games area (catalogue, library, queue, channel answers) for as long as the frame lives. */
export const usarArranqueJuegos = function useArranqueJuegos() {
  useEffect(() => iniciarJuegos(), []);
};

export function PaginaDeJuegos({ lugar, cabeceraTienda }: { lugar: Lugar; cabeceraTienda?: ReactNode }) {
  const mostrado = usarCatalogo();
  const crudo = usarListaCruda();
  const disponible = useMemo(() => mostrado.filter((j) => !j.unavailable), [mostrado]);
  const tipo = lugar.tipo ?? "juego";
  const ocultos = useMemo(
    () =>
      filasDe(
        crudo.filter((j) => !j.unavailable),
        tipo,
      ).length - filasDe(disponible, tipo).length,
    [crudo, disponible, tipo],
  );
  return (
    <>
      {lugar.v === "tienda" ? (
        <PaginaTienda
          key={tipo}
          catalogo={disponible}
          tipo={tipo}
          ficha={lugar.ficha ?? null}
          ocultosParental={ocultos}
          cabecera={cabeceraTienda}
        />
      ) : (
        <PaginaBiblioteca catalogo={mostrado} abrirTienda={() => navegacion.seccion("tienda")} />
      )}
      <DialogoVerificacion />
    </>
  );
}
