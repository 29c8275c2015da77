// What the voice calls work with: the platform's call record, the store's state (also what the main window
// sends the overlay), the signals between peers, and the seams between the store, the mesh and the page.
import type { ClienteApi } from "../../cuenta/clienteApi";
import type { Marco, MotivoParada } from "../../cuenta/conexionTiempoReal";
import type {
  ArgsDeLlamada,
  CargaDe,
  FuenteCompartir,
  NombreComando,
  NombreEvento,
  RespuestaDe,
} from "../../nucleo/contrato";
import type { CanalBytes, EventoPuente } from "../../nucleo/puente";
import type { TablaTextos } from "../../textos/app";
import type { AccionAviso, TipoAviso } from "../../ui/avisos";
import type { Amigo, PerfilComunidad } from "../comun/tiposChat";
import type { GrupoDetalle } from "../comun/tiposGrupos";
import type { ConstructorAudio } from "./audioCompartido";
import type { ClaveTextoAvisosLlamada } from "./textosAvisosLlamada";

export type TipoLlamada = "directa" | "grupo";
export type FaseLlamada = "llamando" | "en_curso";

/** The platform's record of a call, as answers and frames carry it. */
export interface RegistroLlamada {
  id: string;
  tipo: TipoLlamada;
  /** The users now in the call. */
  participantes: string[];
  /** Who started it. */
  de: string;
  deUsuario: string;
  grupo?: string;
  grupoNombre?: string;
  /** Milliseconds since the Unix epoch. */
  empezo?: number;
  maximo?: number;
}

export interface LlamadaActual extends RegistroLlamada {
  fase: FaseLlamada;
  titulo: string;
  /** The friend a direct call I started went to: the call is that friend's chat's even before they join. */
  para?: string;
}

export interface EntranteLlamada extends RegistroLlamada {
  titulo: string;
  /** A call the user was still in when the page reloaded. */
  retomar?: boolean;
}

export interface RemotoLlamada {
  usuario: string;
  silenciado: boolean;
  hablando: boolean;
  /** Playback volume, 0 to 1. */
  volumen: number;
  /** The peer connection is up. */
  conectado: boolean;
}

export interface Dispositivo {
  id: string;
  nombre: string;
}

/** Replaced whole on every change; the main window sends it whole to the overlay. */
export interface EstadoLlamadas {
  actual: LlamadaActual | null;
  entrantes: EntranteLlamada[];
  silenciado: boolean;
  hablandoYo: boolean;
  remotos: Record<string, RemotoLlamada>;
  microfonos: Dispositivo[];
  salidas: Dispositivo[];
  /** Chosen device ids; null is the system default. */
  mic: string | null;
  salida: string | null;
  /** Who shares a screen in the call, me included. */
  pantallaDe: string | null;
  compartiendo: boolean;
  pantallaLista: boolean;
}

/** The state before anything happened; the store reads `mic` and `salida` from local storage over it. */
export const ESTADO_INICIAL_LLAMADAS: EstadoLlamadas = Object.freeze({
  actual: null,
  entrantes: [],
  silenciado: false,
  hablandoYo: false,
  remotos: {},
  microfonos: [],
  salidas: [],
  mic: null,
  salida: null,
  pantallaDe: null,
  compartiendo: false,
  pantallaLista: false,
});

export const CLAVE_MIC = "velquora.llamada-mic";
export const CLAVE_SALIDA = "velquora.llamada-salida";

/** Who a call goes to: a friend or a whole group chat. */
export type DestinoLlamada = { para: string } | { grupo: string };

/** The kinds of screen a call can carry. */
export type TipoCompartir = "juego" | "aplicacion" | "pantalla";

/** What the overlay window asks the main window to do (payload of `llamada-accion`). */
export type AccionLlamada =
  | { accion: "atender"; id: string }
  | { accion: "rechazar"; id: string }
  | { accion: "silenciar"; valor: boolean }
  | { accion: "colgar" }
  | { accion: "pedir-estado" }
  | { accion: "compartir"; valor: TipoCompartir }
  | { accion: "dejar-de-compartir" }
  | { accion: "llamar"; para: string }
  | { accion: "llamar"; grupo: string };

/** What one peer sends another through the platform (`datos` of `llamada_senal`). */
export type Senal =
  | { tipo: "oferta"; sdp: string }
  | { tipo: "respuesta"; sdp: string }
  | { tipo: "ice"; c: RTCIceCandidateInit }
  | { tipo: "capacidades"; pantalla: boolean }
  | { tipo: "pantalla"; activa: boolean };

export type TipoSenal = Senal["tipo"];

/** The frames the call store handles, checked. */
export type MarcoLlamada =
  | { tipo: "listo" }
  | { tipo: "__detener"; motivo: MotivoParada }
  | { tipo: "llamada_entrante"; llamada: RegistroLlamada }
  | { tipo: "llamada_deja_de_sonar"; llamada: string }
  | { tipo: "llamada_participantes"; llamada: RegistroLlamada }
  | { tipo: "llamada_rechazada"; llamada: string }
  | { tipo: "llamada_terminada"; llamada: string; motivo: string | null }
  | { tipo: "llamada_estado"; llamada: string; usuarioId: string; silenciado: boolean }
  | { tipo: "llamada_senal"; llamada: string; de: string; datos: Senal };

/** The call store's operations; in the overlay window they go to the main window instead. */
export interface LlamadasVoz {
  subscribe(oyente: () => void): () => void;
  estado(): EstadoLlamadas;
  llamar(destino: DestinoLlamada): Promise<void>;
  /** Answers, or rejoins, a ringing call; leaves the current one first. */
  atender(id: string): Promise<void>;
  /** Declines a ringing call, or gives up rejoining it. */
  rechazar(id: string): Promise<void>;
  colgar(): Promise<void>;
  silenciar(valor: boolean): void;
  /** Main window only, like the three below. */
  volumen(usuario: string, valor: number): void;
  elegirMic(id: string): Promise<void>;
  elegirSalida(id: string): void;
  dispositivos(): Promise<void>;
  /** Shares a screen into the current call; in the overlay window the main window starts the kind, unsourced. */
  compartir(tipo: TipoCompartir, fuente?: FuenteCompartir | null): Promise<void>;
  /** Shares; when in no call, calls the destination first (nothing in the overlay window). */
  compartirCon(destino: DestinoLlamada, tipo: TipoCompartir, fuente?: FuenteCompartir | null): Promise<void>;
  /** The windows and monitors the shell offers. */
  fuentes(): Promise<FuenteCompartir[]>;
  /** A small preview of a source: base64 JPEG text. */
  vista(fuente: Pick<FuenteCompartir, "tipo" | "id">): Promise<string>;
  dejarDeCompartir(): Promise<void>;
  /** Told whenever my screen stream or the remote one changes. */
  subscribePantalla(oyente: () => void): () => void;
  pantallaRemota(): MediaStream | null;
  miPantalla(): MediaStream | null;
}

/** A level meter on one stream: its level is 0 to 1. */
export interface AnalizadorNivel {
  nivel(): number;
  /** Unhooks it from the shared audio context. */
  soltar(): void;
}

/** What the mesh tells whoever plugs into it (the store, and the screen share). */
export interface GanchosMalla {
  /** A peer's connection came up, at first or again after a drop: a sharer announces its screen each time. */
  alConectar?(usuario: string): void;
  /** A received track that is not audio. */
  alPista?(usuario: string, pista: MediaStreamTrack, flujos: readonly MediaStream[]): void;
  alCerrarPar?(usuario: string): void;
  /** Signals the mesh does not handle itself, by kind. */
  senales?: { [T in TipoSenal]?: (usuario: string, datos: Extract<Senal, { tipo: T }>) => void };
}

/** What the mesh needs from the store and the page. */
export interface EntornoMalla {
  /** My user id; null until the profile is loaded. */
  miId(): string | null;
  /** Resolves with my id once the profile is loaded. */
  esperarPerfil(): Promise<string>;
  /** The call I am in: signals for any other call are dropped. */
  actual(): LlamadaActual | null;
  /** The platform's record of my active call (null when none or on failure). */
  pedirActiva(): Promise<RegistroLlamada | null>;
  /** Opens the microphone, or gives the open one; rejects when it cannot. */
  abrirMicrofono(): Promise<MediaStream>;
  /** The stored ICE server list, fetched first when none is stored. */
  servidoresIce(): Promise<RTCIceServer[]>;
  mandar(marco: Marco): boolean;
  RTCPeerConnection: new (configuracion?: RTCConfiguration) => RTCPeerConnection;
  crearAudio(): HTMLAudioElement;
  crearAnalizador(flujo: MediaStream): AnalizadorNivel | null;
  /** The chosen output device, null for the default. */
  salida(): string | null;
  /** Playback volume of a user's remote entry (1 when none). */
  volumenDe(usuario: string): number;
  /** The remote entries follow the peers: made with one (an existing entry stays), marked connected. */
  crearRemoto(usuario: string): void;
  marcarConectado(usuario: string, conectado: boolean): void;
  /** Removed with its peer; a screen that user was sharing goes with it. */
  quitarRemoto(usuario: string): void;
  /** Leaves a direct call whose other side is gone for good, and tells the user. */
  colgar(): void;
  temporizadores?: Pick<typeof globalThis, "setTimeout" | "clearTimeout">;
}

/** The peer connections of the current call, one per other participant. */
export interface MallaLlamada {
  /** Closes the peers of users no longer in `registro` and offers to the new ones with a higher id. */
  ponerEnPaso(registro: RegistroLlamada): Promise<void>;
  /**
   * Makes ahead my peers to these users for the call being started or joined, with the first offers to those
   * I offer to; an offer goes out when the call is brought in step with them in it, and a peer of one who
   * offers takes their offer. A teardown drops them.
   */
  preparar(usuarios: readonly string[]): void;
  manejarSenal(llamada: string, de: string, datos: Senal): Promise<void>;
  /** A new offer to a peer whose tracks changed. */
  renegociar(usuario: string): Promise<void>;
  reemplazarPistaMic(pista: MediaStreamTrack): Promise<void>;
  ponerSalida(id: string | null): void;
  ponerVolumen(usuario: string, valor: number): void;
  /** Each peer's audio level, for the speaking meter. */
  niveles(): ReadonlyMap<string, number>;
  cerrarPar(usuario: string): void;
  cerrarTodo(): void;
  /** The users that have a peer now. */
  usuarios(): string[];
  /** The users whose peer is made ahead or on its way: their first descriptions are still to come. */
  porLlegar(): string[];
  /** A user's peer connection, while it is there. */
  conexion(usuario: string): RTCPeerConnection | null;
  enganchar(ganchos: GanchosMalla): () => void;
}

/** Where names come from: the friends store's profile and friends, the groups store's loaded details. */
export interface FuentesNombres {
  yo: Pick<PerfilComunidad, "id" | "usuario"> | null;
  amigos: readonly Pick<Amigo, "id" | "usuario">[];
  grupos: Readonly<Record<string, Pick<GrupoDetalle, "miembros">>>;
  ingles: boolean;
}

/** What the call store needs from the page, the account and the shell. */
export interface EntornoLlamadas {
  clienteApi: ClienteApi;
  conexion: { escuchar(oyente: (m: Marco) => void): () => void; mandar(marco: Marco): boolean };
  /** My profile; null until loaded. */
  perfil(): PerfilComunidad | null;
  esperarPerfil(): Promise<PerfilComunidad>;
  amigos(): readonly Amigo[];
  detallesGrupos(): Readonly<Record<string, GrupoDetalle>>;
  avisar(texto: string, tipo?: TipoAviso, accion?: AccionAviso): unknown;
  /** The desktop-notification gate: true when the alert went to the desktop. */
  nativa(titulo: string, texto: string, accion: string): boolean;
  textos(): TablaTextos<ClaveTextoAvisosLlamada>;
  ingles(): boolean;
  /** The page runs on Windows: the microphone's failure names it. */
  windows: boolean;
  medios: Pick<MediaDevices, "getUserMedia" | "enumerateDevices">;
  RTCPeerConnection: EntornoMalla["RTCPeerConnection"];
  crearAudio(): HTMLAudioElement;
  /** Null when the page cannot make one: no tone plays, no level is read. */
  AudioContext: ConstructorAudio | null;
  crearMalla(entorno: EntornoMalla): MallaLlamada;
  almacenLocal: { get<T>(clave: string, predeterminado: T): T; set(clave: string, valor: unknown): boolean };
  /** The page's own means for the screen share. */
  pantalla: EntornoPantalla;
  puente: {
    esNativo: boolean;
    invocar<N extends NombreComando>(nombre: N, ...args: ArgsDeLlamada<N>): Promise<RespuestaDe<N>>;
    canalBytes(alMensaje: (m: ArrayBuffer) => void): Promise<CanalBytes>;
    emitir<E extends NombreEvento>(evento: E, carga: CargaDe<E>): Promise<void>;
    escuchar<E extends NombreEvento>(evento: E, oyente: (e: EventoPuente<CargaDe<E>>) => void): Promise<() => void>;
  };
  enOverlay: boolean;
  ahora?: () => number;
  temporizadores?: Pick<typeof globalThis, "setTimeout" | "clearTimeout" | "setInterval" | "clearInterval">;
}

/** What a screen share takes from the page: display capture, a canvas, the JPEG decoder, new streams. */
export interface EntornoPantalla {
  /** The web platform's display capture (outside the shell). */
  capturar(opciones: DisplayMediaStreamOptions): Promise<MediaStream>;
  crearLienzo(): HTMLCanvasElement;
  decodificar(imagen: Blob): Promise<ImageBitmap>;
  crearFlujo(pistas: MediaStreamTrack[]): MediaStream;
}
