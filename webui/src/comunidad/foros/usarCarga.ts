// One load of a screen's data, redone when its keys change: only the latest request's answer is kept, so a
// slow answer for an older filter, page or thread never replaces a newer one, and a success clears an old error.
import { useCallback, useLayoutEffect, useRef, useState } from "react";

interface Estado<T> {
  datos?: T;
  /** When `datos` arrived: relative times on screen are read against it, so each load shows them anew. */
  ahora: number;
  error?: unknown;
  cargando: boolean;
}

export interface Carga<T> extends Estado<T> {
  /** Asks again, keeping what is shown until the answer. */
  recargar(): void;
}

export const usarCarga = function useCarga<T>(pedir: () => Promise<T>, claves: readonly unknown[]): Carga<T> {
  const [estado, setEstado] = useState<Estado<T>>({ ahora: 0, cargando: true });
  const turno = useRef({ n: 0 });
  const pedirActual = useRef(pedir);
  pedirActual.current = pedir;

  const cargar = useCallback((vaciar: boolean) => {
    const mio = ++turno.current.n;
    // A screen that shows nothing yet is not drawn again to say so.
    setEstado((e) =>
      vaciar
        ? e.cargando && e.datos === undefined && e.error === undefined
          ? e
          : { ahora: 0, cargando: true }
        : { ...e, cargando: true },
    );
    pedirActual.current().then(
      (datos) => {
        if (turno.current.n === mio) setEstado({ datos, ahora: Date.now(), cargando: false });
      },
      (error: unknown) => {
        if (turno.current.n === mio) setEstado({ error, ahora: 0, cargando: false });
      },
    );
  }, []);

  const clave = JSON.stringify(claves);
  // Asked as soon as the screen is in the page, before the page's own work on the change (its scroll back to the
  // top lays the page out): the platform answers meanwhile.
  useLayoutEffect(() => {
    cargar(true);
    const vigente = turno.current;
    return () => {
      vigente.n++;
    };
  }, [cargar, clave]);

  const recargar = useCallback(() => cargar(false), [cargar]);
  return { ...estado, recargar };
};
