// Scripted stand-ins for what a call's peers use from the web platform: peer connections that keep the real
// signalling states (and refuse what a real one refuses), tracks and streams, and media elements. Each records
// what was asked of it, so a test reads the order of calls.

import { diferido } from "../../../shellFalso";

let siguienteId = 0;
const nuevoId = (prefijo: string) => `${prefijo}${++siguienteId}`;

const errorEstado = (texto: string) => new DOMException(texto, "InvalidStateError");

export class PistaFalsa {
  readonly id = nuevoId("pista-");
  enabled = true;
  readyState: MediaStreamTrackState = "live";
  /** A received track whose sender was taken off the connection is muted, not ended. */
  muted = false;
  contentHint = "";
  /** Frames asked of a canvas's track. */
  cuadrosPedidos = 0;
  private readonly alTerminar = new Set<() => void>();
  constructor(
    readonly kind: "audio" | "video" = "audio",
    readonly label = "",
  ) {}
  get detenida() {
    return this.readyState === "ended";
  }
  stop() {
    this.readyState = "ended";
  }
  requestFrame() {
    this.cuadrosPedidos += 1;
  }
  addEventListener(tipo: string, oyente: () => void) {
    if (tipo === "ended") this.alTerminar.add(oyente);
  }
  /** Ends by itself (the user stopped the capture from the system), as the engine tells it. */
  terminar() {
    this.readyState = "ended";
    for (const o of [...this.alTerminar]) o();
  }
}

export class FlujoFalso {
  readonly id = nuevoId("flujo-");
  constructor(
    readonly pistas: PistaFalsa[] = [new PistaFalsa()],
    /** The byte every time-domain sample of its audio reads: 128 is silence. */
    public muestra = 128,
  ) {}
  getTracks() {
    return [...this.pistas];
  }
  getAudioTracks() {
    return this.pistas.filter((p) => p.kind === "audio");
  }
  getVideoTracks() {
    return this.pistas.filter((p) => p.kind === "video");
  }
}

/** A microphone's stream: one audio track, at the given level. */
export const flujoFalso = (muestra = 128) => new FlujoFalso(undefined, muestra);

export const comoFlujo = (f: FlujoFalso) => f as unknown as MediaStream;
export const comoPista = (p: PistaFalsa) => p as unknown as MediaStreamTrack;

export class EmisorFalso {
  readonly reemplazos: (PistaFalsa | null)[] = [];
  falla: Error | null = null;
  parametros: Record<string, unknown> = { transactionId: "t", encodings: [{ active: true, rid: "r0" }] };
  fallaParametros: Error | null = null;
  constructor(public track: PistaFalsa | null) {}
  getParameters() {
    return structuredClone(this.parametros);
  }
  async setParameters(p: Record<string, unknown>) {
    if (this.fallaParametros) throw this.fallaParametros;
    this.parametros = structuredClone(p);
  }
  async replaceTrack(pista: PistaFalsa | null) {
    if (this.falla) throw this.falla;
    this.reemplazos.push(pista);
    this.track = pista;
  }
}

/** A local candidate as the engine hands it: its JSON form is what goes to the peer. */
export const candidatoFalso = (n: number): RTCIceCandidateInit => ({
  candidate: `candidate:${n} 1 udp 2122260223 192.0.2.2 ${50000 + n} typ host`,
  sdpMid: "0",
  sdpMLineIndex: 0,
});

type Oyente = (e: Event) => void;

/**
 * A peer connection without a network. Descriptions move through the states a real one goes through and
 * every call the engine would refuse in the current state is refused the same way; `fallar` makes the next
 * call of a method fail with a given error, `retener` holds its answer until the test lets it go.
 */
export class PcFalsa {
  static creadas: PcFalsa[] = [];
  readonly registro: string[] = [];
  readonly emisores: EmisorFalso[] = [];
  readonly candidatos: RTCIceCandidateInit[] = [];
  signalingState: RTCSignalingState = "stable";
  connectionState: RTCPeerConnectionState = "new";
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  private anteriorRemota: RTCSessionDescriptionInit | null = null;
  private anteriorLocal: RTCSessionDescriptionInit | null = null;
  private ofertas = 0;
  private reiniciar = false;
  /**
   * Set as a local description, an offer or an answer ends the gathering at once (the engine's null
   * candidate), as an engine with nothing to find would; off, the test raises the candidates itself.
   */
  reunir = true;
  private readonly oyentes = new Map<string, Set<Oyente>>();
  private readonly fallos = new Map<string, Error>();
  private readonly retenidas = new Map<string, ReturnType<typeof diferido<void>>>();

  constructor(readonly configuracion?: RTCConfiguration) {
    PcFalsa.creadas.push(this);
  }

  fallar(metodo: string, error: Error) {
    this.fallos.set(metodo, error);
  }

  /** The next call of the method waits until the answered function is called. */
  retener(metodo: string): () => void {
    const retenida = diferido<void>();
    this.retenidas.set(metodo, retenida);
    return () => retenida.resolver();
  }

  private async paso(metodo: string, detalle = "") {
    this.registro.push(detalle ? `${metodo}:${detalle}` : metodo);
    const retenida = this.retenidas.get(metodo);
    if (retenida) {
      this.retenidas.delete(metodo);
      await retenida.promesa;
    }
    await Promise.resolve();
    if (this.signalingState === "closed") throw errorEstado("closed");
    const fallo = this.fallos.get(metodo);
    if (fallo) {
      this.fallos.delete(metodo);
      throw fallo;
    }
  }

  addEventListener(tipo: string, oyente: Oyente) {
    const lista = this.oyentes.get(tipo) ?? new Set();
    lista.add(oyente);
    this.oyentes.set(tipo, lista);
  }

  removeEventListener(tipo: string, oyente: Oyente) {
    this.oyentes.get(tipo)?.delete(oyente);
  }

  private emitir(tipo: string, e: object) {
    for (const o of this.oyentes.get(tipo) ?? []) o(e as Event);
  }

  addTrack(pista: PistaFalsa, ...flujos: FlujoFalso[]) {
    this.registro.push(`addTrack:${pista.kind}:${flujos.length}`);
    const emisor = new EmisorFalso(pista);
    this.emisores.push(emisor);
    return emisor;
  }

  getSenders() {
    return [...this.emisores];
  }

  removeTrack(emisor: EmisorFalso) {
    this.registro.push(`removeTrack:${emisor.track?.kind ?? "nada"}`);
    const i = this.emisores.indexOf(emisor);
    if (i < 0) throw errorEstado("not a sender of this connection");
    this.emisores.splice(i, 1);
  }

  /** The tracks received so far, as their receivers. */
  readonly recibidas: PistaFalsa[] = [];
  getReceivers() {
    return this.recibidas.map((track) => ({ track }));
  }

  /** What `getStats` reports: its entries, or an error it rejects with. */
  estadisticas: Record<string, unknown>[] | Error = [];
  async getStats() {
    if (this.estadisticas instanceof Error) throw this.estadisticas;
    return new Map(this.estadisticas.map((r, i) => [String(i), r]));
  }

  /** The next offer made restarts ICE. */
  restartIce() {
    this.registro.push("restartIce");
    this.reiniciar = true;
  }

  /** Without a description, the engine makes the one the state calls for: an answer to an offer it holds, else an offer. */
  async setLocalDescription(dada?: RTCSessionDescriptionInit) {
    const implicita = dada?.type === undefined;
    const tipo = dada?.type ?? (this.signalingState === "have-remote-offer" ? "answer" : "offer");
    await this.paso("setLocalDescription", tipo);
    let d: RTCSessionDescriptionInit = { type: tipo, sdp: dada?.sdp ?? "" };
    if (implicita && tipo === "offer") {
      d = { type: tipo, sdp: `v=0 oferta ${++this.ofertas}${this.reiniciar ? " reinicio" : ""}` };
      this.reiniciar = false;
    } else if (implicita) {
      d = { type: tipo, sdp: `v=0 respuesta a ${this.remoteDescription?.sdp}` };
    }
    if (d.type === "rollback") {
      if (this.signalingState === "stable") throw errorEstado("rollback in stable");
      if (this.signalingState === "have-remote-offer") this.remoteDescription = this.anteriorRemota;
      else this.localDescription = this.anteriorLocal;
      this.signalingState = "stable";
    } else if (d.type === "offer") {
      if (this.signalingState !== "stable" && this.signalingState !== "have-local-offer")
        throw errorEstado(`local offer in ${this.signalingState}`);
      if (this.signalingState === "stable") this.anteriorLocal = this.localDescription;
      this.localDescription = d;
      this.signalingState = "have-local-offer";
    } else if (d.type === "answer") {
      if (this.signalingState !== "have-remote-offer") throw errorEstado(`local answer in ${this.signalingState}`);
      this.localDescription = d;
      this.signalingState = "stable";
    }
    if (d.type !== "rollback" && this.reunir) this.finReunion();
  }

  async setRemoteDescription(d: RTCSessionDescriptionInit) {
    await this.paso("setRemoteDescription", d.type);
    if (d.type === "offer") {
      if (this.signalingState !== "stable" && this.signalingState !== "have-remote-offer")
        throw errorEstado(`remote offer in ${this.signalingState}`);
      if (this.signalingState === "stable") this.anteriorRemota = this.remoteDescription;
      this.remoteDescription = d;
      this.signalingState = "have-remote-offer";
    } else if (d.type === "answer") {
      if (this.signalingState !== "have-local-offer") throw errorEstado(`remote answer in ${this.signalingState}`);
      this.remoteDescription = d;
      this.signalingState = "stable";
    }
  }

  async addIceCandidate(c: RTCIceCandidateInit) {
    await this.paso("addIceCandidate", c.candidate ?? "");
    if (!this.remoteDescription) throw errorEstado("no remote description");
    this.candidatos.push(c);
  }

  close() {
    this.registro.push("close");
    this.signalingState = "closed";
    this.connectionState = "closed";
  }

  // What the engine would raise.
  candidatoLocal(c: RTCIceCandidateInit) {
    this.emitir("icecandidate", { candidate: { ...c, toJSON: () => c } });
  }

  finReunion() {
    this.emitir("icecandidate", { candidate: null });
  }

  pistaRecibida(pista: PistaFalsa, flujos: FlujoFalso[]) {
    this.recibidas.push(pista);
    this.emitir("track", { track: pista, streams: flujos });
  }

  conexion(estado: RTCPeerConnectionState) {
    this.connectionState = estado;
    this.emitir("connectionstatechange", {});
  }
}

/** A fake connection class (or a subclass) as the engine's constructor: the one place the fake stands for it. */
export const comoClasePc = (C: typeof PcFalsa) => C as unknown as new (c?: RTCConfiguration) => RTCPeerConnection;

export const ClasePcFalsa = comoClasePc(PcFalsa);

export class AudioFalso {
  autoplay = false;
  volume = 1;
  srcObject: FlujoFalso | null = null;
  salidas: string[] = [];
  reproducciones = 0;
  fallaSalida: Error | null = null;
  fallaPlay: Error | null = null;
  async setSinkId(id: string) {
    if (this.fallaSalida) throw this.fallaSalida;
    this.salidas.push(id);
  }
  async play() {
    this.reproducciones++;
    if (this.fallaPlay) throw this.fallaPlay;
  }
}

/** A media element of an engine that cannot choose its output device. */
export class AudioSinSalida {
  autoplay = false;
  volume = 1;
  srcObject: FlujoFalso | null = null;
  async play() {}
}

export const comoAudio = (a: AudioFalso | AudioSinSalida) => a as unknown as HTMLAudioElement;

/** Forgets what earlier tests created. */
export function reiniciarFalsosLlamada() {
  PcFalsa.creadas = [];
}

/** A bitmap the decoder made: its size, and whether it was let go. */
export class ImagenFalsa {
  cerrada = false;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  close() {
    this.cerrada = true;
  }
}

/** A canvas whose capture stream is one video track; what is drawn on it is recorded. */
export class LienzoFalso {
  width = 300;
  height = 150;
  readonly pista = new PistaFalsa("video");
  readonly flujo = new FlujoFalso([this.pista]);
  readonly dibujos: [ImagenFalsa, number, number][] = [];
  opciones: unknown;
  capturas: (number | undefined)[] = [];
  getContext(_tipo: string, opciones?: unknown) {
    this.opciones = opciones;
    return { drawImage: (img: ImagenFalsa, x: number, y: number) => void this.dibujos.push([img, x, y]) };
  }
  captureStream(fps?: number) {
    this.capturas.push(fps);
    return this.flujo;
  }
}

/** A frame message: its number (u32, little-endian) and then the image's bytes. */
export function cuadro(n: number, ...jpeg: number[]): ArrayBuffer {
  const m = new ArrayBuffer(4 + jpeg.length);
  new DataView(m).setUint32(0, n, true);
  new Uint8Array(m, 4).set(jpeg);
  return m;
}
