// The first frame waits for the saved session, so it already knows whether
// someone is signed in; a secure store that takes more than 5 s gets a wait
// screen with Retry instead of a blank window. A load that ends because the
// store has not really answered yet (its keyring is locked) keeps that screen
// instead of drawing the application without the session.

export const ESPERA_SESION = 5_000;

export type EstadoEspera = "reintentar" | "esperando";

export interface PasosArranque {
  cargar(): Promise<unknown>;
  dibujarApp(): void;
  dibujarEspera(estado: EstadoEspera, reintentar: () => void): void;
  /** True for a failed load that is no answer yet: the wait screen stays, with Retry. */
  sinRespuesta?(error: unknown): boolean;
  /** Runs before the load of a Retry: the store remembers an unanswered keyring until asked again. */
  antesDeReintentar?(): Promise<unknown>;
}

export function arrancarConEspera(pasos: PasosArranque, espera = ESPERA_SESION): void {
  let dibujada = false;

  const dibujarApp = () => {
    if (dibujada) return;
    dibujada = true;
    pasos.dibujarApp();
  };

  let intentos = 0;

  function intentar(reintento: boolean) {
    const intento = ++intentos;
    const temporizador = setTimeout(() => {
      if (!dibujada) pasos.dibujarEspera("reintentar", reintentar);
    }, espera);
    const cargar = () => {
      try {
        return pasos.cargar();
      } catch (e) {
        return Promise.reject(e);
      }
    };
    const antes = reintento && pasos.antesDeReintentar;
    const carga = antes ? antes.call(pasos).then(cargar, cargar) : cargar();
    void carga.then(
      () => {
        clearTimeout(temporizador);
        dibujarApp();
      },
      (e: unknown) => {
        clearTimeout(temporizador);
        if (!pasos.sinRespuesta?.(e)) {
          dibujarApp();
          return;
        }
        // An older attempt's answer does not undo the waiting state of a Retry still running.
        if (!dibujada && intento === intentos) pasos.dibujarEspera("reintentar", reintentar);
      },
    );
  }

  function reintentar() {
    if (dibujada) return;
    pasos.dibujarEspera("esperando", reintentar);
    intentar(true);
  }

  intentar(false);
}
