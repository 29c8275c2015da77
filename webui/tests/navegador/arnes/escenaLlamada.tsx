// Two meshes of one direct call in one page, "a" and "b", each with its own microphone from the engine's fake
// devices and real peer connections, signalling over an in-page relay the test can hold, read and inject into.
// The test drives it through `window.__escena`; the page shows each side's states.
import { createRoot } from "react-dom/client";
import { useSyncExternalStore } from "react";
import type { Marco } from "../../../src/cuenta/conexionTiempoReal";
import { crearMalla } from "../../../src/comunidad/llamadas/mallaLlamada";
import type { LlamadaActual, MallaLlamada, Senal } from "../../../src/comunidad/llamadas/tiposLlamada";

export type IdLado = "a" | "b";

export interface SenalVista {
  de: string;
  para: string;
  tipo: Senal["tipo"];
  sdp?: string;
}

export interface VistaLado {
  conexiones: number;
  senalizacion: RTCSignalingState | null;
  conexion: RTCPeerConnectionState | null;
  transceptoresAudio: number;
  /** The label of the track my microphone sends. */
  pistaEnviada: string | null;
  remotos: Record<string, boolean>;
  colgadas: number;
  /** Video tracks the mesh handed its hook (the share's seam). */
  videosRecibidos: number;
}

export interface Escena {
  iniciar(): Promise<void>;
  vista(): Record<IdLado, VistaLado>;
  /** Audio bytes received so far by the side's connection. */
  bytesRecibidos(lado: IdLado): Promise<number>;
  senales(): SenalVista[];
  retener(): void;
  /** The next signal of that kind is lost on the way, as one sent while the socket was closed. */
  perder(tipo: Senal["tipo"]): void;
  soltar(): void;
  renegociar(lado: IdLado): Promise<void>;
  inyectar(lado: IdLado, de: string, datos: Senal): Promise<void>;
  /** An answer to an offer, made by a connection outside the call. */
  responderAparte(sdp: string): Promise<string>;
  /** Adds a video track to the side's connection, as a screen share does before it renegotiates. */
  anadirVideo(lado: IdLado): void;
  /** The side's launcher is gone: its connection closes and it hears nothing more. */
  desaparecer(lado: IdLado): void;
  /** Switches the side's microphone to the second fake input; answers its label. */
  cambiarMicrofono(lado: IdLado): Promise<string>;
}

declare global {
  interface Window {
    __escena?: Escena;
  }
}

const llamada: LlamadaActual = {
  id: "l1",
  tipo: "directa",
  participantes: ["a", "b"],
  de: "a",
  deUsuario: "A",
  fase: "en_curso",
  titulo: "B",
};

const oyentes = new Set<() => void>();
let version = 0;
const cambio = () => {
  version++;
  for (const o of oyentes) o();
};

const registro: SenalVista[] = [];
let retenidas: (() => void)[] | null = null;
const perdidas = new Set<Senal["tipo"]>();
const idos = new Set<IdLado>();
/**
 * The mesh's deadlines run five times faster here, so a vanished peer is given up within a test's time while
 * a loaded machine still connects within one.
 */
const ACELERA = 5;
const temporizadores = {
  setTimeout: ((f: () => void, ms?: number) => setTimeout(f, (ms ?? 0) / ACELERA)) as typeof setTimeout,
  // Called as this object's method, the engine's own would throw: it must be called on the window.
  clearTimeout: ((id) => clearTimeout(id)) as typeof clearTimeout,
};

interface Lado {
  conexiones: RTCPeerConnection[];
  microfono: MediaStream | null;
  remotos: Record<string, boolean>;
  colgadas: number;
  videosRecibidos: number;
}

const lados = {} as Record<IdLado, Lado>;
const mallas = {} as Record<IdLado, MallaLlamada>;

function relevar(de: IdLado, marco: Marco): boolean {
  const para = marco.para as IdLado;
  const datos = marco.datos as Senal;
  registro.push({ de, para, tipo: datos.tipo, ...("sdp" in datos ? { sdp: datos.sdp } : {}) });
  const entregar = () => void mallas[para].manejarSenal(String(marco.llamada), de, datos);
  if (perdidas.delete(datos.tipo) || idos.has(para)) return true;
  if (retenidas) retenidas.push(entregar);
  else setTimeout(entregar, 0);
  cambio();
  return true;
}

function crearLado(id: IdLado) {
  const lado: Lado = { conexiones: [], microfono: null, remotos: {}, colgadas: 0, videosRecibidos: 0 };
  lados[id] = lado;
  class Conexion extends RTCPeerConnection {
    constructor(c?: RTCConfiguration) {
      super(c);
      lado.conexiones.push(this);
      this.addEventListener("connectionstatechange", cambio);
      this.addEventListener("signalingstatechange", cambio);
    }
  }
  mallas[id] = crearMalla({
    miId: () => id,
    esperarPerfil: async () => id,
    actual: () => llamada,
    pedirActiva: async () => llamada,
    abrirMicrofono: async () => (lado.microfono ??= await navigator.mediaDevices.getUserMedia({ audio: true })),
    servidoresIce: async () => [],
    mandar: (m) => relevar(id, m),
    RTCPeerConnection: Conexion,
    crearAudio: () => document.body.appendChild(new Audio()),
    crearAnalizador: () => null,
    salida: () => null,
    volumenDe: () => 1,
    crearRemoto: (u) => {
      lado.remotos[u] ??= false;
      cambio();
    },
    marcarConectado: (u, c) => {
      lado.remotos[u] = c;
      cambio();
    },
    quitarRemoto: (u) => {
      delete lado.remotos[u];
      cambio();
    },
    colgar: () => {
      lado.colgadas++;
      cambio();
    },
    temporizadores,
  });
  mallas[id].enganchar({
    alPista: () => {
      lado.videosRecibidos++;
      cambio();
    },
  });
}

crearLado("a");
crearLado("b");

function vistaDe(lado: Lado): VistaLado {
  const pc = lado.conexiones[lado.conexiones.length - 1] ?? null;
  return {
    conexiones: lado.conexiones.length,
    senalizacion: pc?.signalingState ?? null,
    conexion: pc?.connectionState ?? null,
    transceptoresAudio: pc?.getTransceivers().filter((t) => t.receiver.track.kind === "audio").length ?? 0,
    pistaEnviada: pc?.getSenders().find((s) => s.track?.kind === "audio")?.track?.label ?? null,
    remotos: { ...lado.remotos },
    colgadas: lado.colgadas,
    videosRecibidos: lado.videosRecibidos,
  };
}

window.__escena = {
  async iniciar() {
    await Promise.all([mallas.a.ponerEnPaso(llamada), mallas.b.ponerEnPaso(llamada)]);
  },
  vista: () => ({ a: vistaDe(lados.a), b: vistaDe(lados.b) }),
  async bytesRecibidos(lado) {
    const pc = lados[lado].conexiones[lados[lado].conexiones.length - 1];
    if (!pc) return 0;
    let bytes = 0;
    (await pc.getStats()).forEach((s: { type: string; kind?: string; bytesReceived?: number }) => {
      if (s.type === "inbound-rtp" && s.kind === "audio") bytes += s.bytesReceived ?? 0;
    });
    return bytes;
  },
  senales: () => registro.map((s) => ({ ...s })),
  perder(tipo) {
    perdidas.add(tipo);
  },
  retener() {
    retenidas ??= [];
  },
  soltar() {
    const pendientes = retenidas ?? [];
    retenidas = null;
    for (const entregar of pendientes) entregar();
  },
  renegociar: (lado) => mallas[lado].renegociar(lado === "a" ? "b" : "a"),
  inyectar: (lado, de, datos) => mallas[lado].manejarSenal(llamada.id, de, datos),
  async responderAparte(sdp) {
    const pc = new RTCPeerConnection();
    await pc.setRemoteDescription({ type: "offer", sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    const respuesta = pc.localDescription?.sdp ?? "";
    pc.close();
    return respuesta;
  },
  anadirVideo(lado) {
    const lienzo = document.createElement("canvas");
    lienzo.width = 320;
    lienzo.height = 180;
    lienzo.getContext("2d")?.fillRect(0, 0, 320, 180);
    const flujo = lienzo.captureStream(5);
    const conexiones = lados[lado].conexiones;
    conexiones[conexiones.length - 1].addTrack(flujo.getVideoTracks()[0], flujo);
  },
  desaparecer(lado) {
    idos.add(lado);
    for (const pc of lados[lado].conexiones) pc.close();
    cambio();
  },
  async cambiarMicrofono(lado) {
    const entradas = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === "audioinput");
    const segunda = entradas.find((d) => d.label === "Fake Audio Input 2") ?? entradas[entradas.length - 1];
    const flujo = await navigator.mediaDevices.getUserMedia({ audio: { deviceId: { exact: segunda.deviceId } } });
    const [pista] = flujo.getAudioTracks();
    await mallas[lado].reemplazarPistaMic(pista);
    lados[lado].microfono?.getTracks().forEach((t) => t.stop());
    lados[lado].microfono = flujo;
    cambio();
    return pista.label;
  },
};

function Estados() {
  useSyncExternalStore(
    (o) => (oyentes.add(o), () => void oyentes.delete(o)),
    () => version,
  );
  const vista = window.__escena!.vista();
  return (
    <main>
      {(["a", "b"] as const).map((id) => (
        <section key={id} data-prueba={`lado-${id}`}>
          <h2>{id}</h2>
          <p>
            {vista[id].senalizacion ?? "—"} · {vista[id].conexion ?? "—"} · {vista[id].pistaEnviada ?? "—"}
          </p>
        </section>
      ))}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<Estados />);
