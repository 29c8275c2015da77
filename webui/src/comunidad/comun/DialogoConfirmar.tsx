// A question with Cancel and a dangerous Yes: busy while the action runs, closed once it is done, and left open
// with the reason when it fails.
import { Dialogo } from "../../ui/Dialogo";
import { usarAccion } from "./usarAccion";

export function DialogoConfirmar({
  titulo,
  hacer,
  cerrar,
  cancelar,
  si,
  claseError,
  pruebaError,
}: {
  titulo: string;
  hacer(): Promise<unknown>;
  cerrar(): void;
  /** The words of the area's table. */
  cancelar: string;
  si: string;
  claseError: string;
  pruebaError?: string;
}) {
  const { ocupado, error, hacer: correr } = usarAccion();
  const confirmar = () =>
    correr(async () => {
      await hacer();
      cerrar();
    });
  const cerrarSiLibre = () => {
    if (!ocupado) cerrar();
  };
  return (
    <Dialogo
      titulo={titulo}
      cerrar={cerrarSiLibre}
      acciones={
        <>
          <button type="button" className="btn-secundario" disabled={ocupado} onClick={cerrarSiLibre}>
            {cancelar}
          </button>
          <button
            type="button"
            className="btn-secundario peligro"
            disabled={ocupado}
            data-prueba="confirmar-si"
            onClick={() => void confirmar()}
          >
            {si}
          </button>
        </>
      }
    >
      {error && (
        <p className={claseError} data-prueba={pruebaError}>
          {error}
        </p>
      )}
    </Dialogo>
  );
}
