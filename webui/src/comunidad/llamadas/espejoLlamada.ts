// The call between the two windows. The main window runs it and sends its whole state after its changes;
// the overlay window shows that state and hands every action to the main window. Each window hears its own
// events too, so each listens only to the one meant for it, and checks it: any window may send anything.
import { crearEstado } from "../../nucleo/emisor";
import { revisarAccionLlamada, revisarEstadoLlamadas } from "./formasLlamada";
import {
  ESTADO_INICIAL_LLAMADAS,
  type AccionLlamada,
  type EntornoLlamadas,
  type EstadoLlamadas,
  type LlamadasVoz,
} from "./tiposLlamada";

type Puente = EntornoLlamadas["puente"];

/** Carries out one action the overlay asked for; `enviarEstado` answers a request for the state. */
export function atenderAccion(voz: LlamadasVoz, carga: unknown, enviarEstado: () => void) {
  const a = revisarAccionLlamada(carga);
  if (!a) return;
  switch (a.accion) {
    case "atender":
      void voz.atender(a.id);
      return;
    case "rechazar":
      void voz.rechazar(a.id);
      return;
    case "silenciar":
      voz.silenciar(a.valor);
      return;
    case "colgar":
      void voz.colgar();
      return;
    case "pedir-estado":
      enviarEstado();
      return;
    case "llamar":
      void voz.llamar("para" in a ? { para: a.para } : { grupo: a.grupo });
      return;
    case "compartir":
      void voz.compartir(a.valor);
      return;
    case "dejar-de-compartir":
      void voz.dejarDeCompartir();
      return;
  }
}

/**
 * Main window, inside the shell: the state out after its changes, the overlay's actions in. Changes made in one
 * go (a teardown clears the state field by field and peer by peer) go out as one state, once they are all made:
 * each state sent is the whole of it, through the shell to every window. A state already sent is not sent
 * again; a request is answered at once. Not a timer: the main window is hidden while the overlay is in use,
 * and a hidden page's timers are held back.
 */
export function servirEspejo(voz: LlamadasVoz, puente: Puente): () => void {
  if (!puente.esNativo) return () => {};
  let enviado: EstadoLlamadas | null = null;
  let pendiente = false;
  let parado = false;
  const enviarEstado = () => {
    enviado = voz.estado();
    void puente.emitir("llamada-estado", enviado).catch(() => {});
  };
  const dejarEstado = voz.subscribe(() => {
    if (pendiente) return;
    pendiente = true;
    queueMicrotask(() => {
      pendiente = false;
      if (!parado && voz.estado() !== enviado) enviarEstado();
    });
  });
  // An overlay already open still shows what this window had before it reloaded.
  enviarEstado();
  let dejarAcciones: (() => void) | null = null;
  puente
    .escuchar("llamada-accion", (e) => atenderAccion(voz, e.payload, enviarEstado))
    .then((dejar) => {
      if (parado) dejar();
      else dejarAcciones = dejar;
    })
    .catch(() => {});
  return () => {
    parado = true;
    dejarEstado();
    dejarAcciones?.();
  };
}

/**
 * The overlay window's store: the main window's state as last received, every action sent to it. The
 * devices and volumes are the main window's settings; the overlay does not offer them.
 */
export function crearEspejoOverlay(puente: Puente): LlamadasVoz & { iniciar(): void; dejarTodas(): Promise<void> } {
  const estado = crearEstado<EstadoLlamadas>(ESTADO_INICIAL_LLAMADAS);
  const pedir = async (accion: AccionLlamada) => {
    await puente.emitir("llamada-accion", accion).catch(() => {});
  };
  let iniciado = false;
  return {
    subscribe: estado.subscribe,
    estado: estado.get,
    llamar: (destino) =>
      pedir("para" in destino ? { accion: "llamar", para: destino.para } : { accion: "llamar", grupo: destino.grupo }),
    atender: (id) => pedir({ accion: "atender", id }),
    rechazar: (id) => pedir({ accion: "rechazar", id }),
    colgar: () => pedir({ accion: "colgar" }),
    // The main window holds the calls, and leaves them at a sign-out.
    dejarTodas: async () => {},
    silenciar: (valor) => void pedir({ accion: "silenciar", valor }),
    volumen: () => {},
    elegirMic: async () => {},
    elegirSalida: () => {},
    dispositivos: async () => {},
    // The source is not sent: the main window starts the kind as it finds it.
    compartir: (tipo) => pedir({ accion: "compartir", valor: tipo }),
    compartirCon: async () => {},
    fuentes: () => puente.invocar("pantalla_fuentes"),
    vista: (fuente) => puente.invocar("pantalla_vista", { tipo: fuente.tipo, id: fuente.id }),
    dejarDeCompartir: () => pedir({ accion: "dejar-de-compartir" }),
    // The streams stay in the main window.
    subscribePantalla: () => () => {},
    pantallaRemota: () => null,
    miPantalla: () => null,
    iniciar() {
      if (iniciado) return;
      iniciado = true;
      // The request goes once the listener is in place, so the answer cannot pass it by.
      puente
        .escuchar("llamada-estado", (e) => {
          const nuevo = revisarEstadoLlamadas(e.payload);
          if (nuevo) estado.set(nuevo);
        })
        .then(() => pedir({ accion: "pedir-estado" }))
        .catch(() => {});
    },
  };
}
