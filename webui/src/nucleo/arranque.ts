// The first frame waits for the saved session, so it already knows whether
// someone is signed in; a secure store that takes more than 5 s gets a wait
// screen with Retry instead of a blank window.

export const ESPERA_SESION = 5_000;

export type EstadoEspera = "reintentar" | "esperando";

export interface PasosArranque {
  cargar(): Promise<unknown>;
  dibujarApp(): void;
  dibujarEspera(estado: EstadoEspera, reintentar: () => void): void;
}

export function arrancarConEspera(pasos: PasosArranque, espera = ESPERA_SESION): void {
  let dibujada = false;

  const dibujarApp = () => {
    if (dibujada) return;
    dibujada = true;
    pasos.dibujarApp();
  };

  function intentar() {
    const temporizador = setTimeout(() => {
      if (!dibujada) pasos.dibujarEspera("reintentar", reintentar);
    }, espera);
    let carga: Promise<unknown>;
    try {
      carga = pasos.cargar();
    } catch (e) {
      carga = Promise.reject(e);
    }
    void carga
      .catch(() => {})
      .then(() => {
        clearTimeout(temporizador);
        dibujarApp();
      });
  }

  function reintentar() {
    if (dibujada) return;
    pasos.dibujarEspera("esperando", reintentar);
    intentar();
  }

  intentar();
}
