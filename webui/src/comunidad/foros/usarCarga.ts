// One load of a screen's data, redone when its keys change: only the latest request's answer is kept, so a
// slow answer for an older filter, page or thread never replaces a newer one, and a success clears an old error.
import { useCallback, useEffect, useRef, useState } from "react";

export interface Carga<T> {
  datos?: T;
  error?: unknown;
  cargando: boolean;
  /** Asks again, keeping what is shown until the answer. */
  recargar(): void;
}

export const usarCarga = function useCarga<T>(pedir: () => Promise<T>, claves: readonly unknown[]): Carga<T> {
  const [estado, setEstado] = useState<{ datos?: T; error?: unknown; cargando: boolean }>({ cargando: true });
  const turno = useRef({ n: 0 });
  const pedirActual = useRef(pedir);
  pedirActual.current = pedir;

  const cargar = useCallback((vaciar: boolean) => {
    const mio = ++turno.current.n;
    setEstado((e) => (vaciar ? { cargando: true } : { ...e, cargando: true }));
    pedirActual.current().then(
      (datos) => {
        if (turno.current.n === mio) setEstado({ datos, cargando: false });
      },
      (error: unknown) => {
        if (turno.current.n === mio) setEstado({ error, cargando: false });
      },
    );
  }, []);

  const clave = JSON.stringify(claves);
  useEffect(() => {
    cargar(true);
    const vigente = turno.current;
    return () => {
      vigente.n++;
    };
  }, [cargar, clave]);

  const recargar = useCallback(() => cargar(false), [cargar]);
  return { ...estado, recargar };
};

export const mensajeDe = (error: unknown) => (error instanceof Error ? error.message : String(error));
