// A dialog's or a list's action: one at a time, busy while it runs, its failure kept as text where it was started.
import { useState } from "react";
import { textoError } from "../../nucleo/puente";

export const usarAccion = function useAccion() {
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const hacer = async (accion: () => Promise<unknown>) => {
    setOcupado(true);
    setError(null);
    try {
      await accion();
    } catch (e) {
      setError(textoError(e));
    } finally {
      setOcupado(false);
    }
  };
  return { ocupado, error, hacer };
};
