// What the call store runs over in unit tests: a scripted platform, a recording mesh, microphones whose
// level the test sets, an audio context that records its beeps, the two windows' bridge.
import { vi } from "vitest";
import type { Marco } from "../../../../src/cuenta/conexionTiempoReal";
import { ErrorApi, type OpcionesPedido } from "../../../../src/cuenta/clienteApi";
import type { PerfilComunidad } from "../../../../src/comunidad/comun/tiposChat";
import { crearLlamadasVoz } from "../../../../src/comunidad/llamadas/llamadasVoz";
import { textosAvisosLlamada } from "../../../../src/comunidad/llamadas/textosAvisosLlamada";
import type {
  EntornoLlamadas,
  EntornoMalla,
  GanchosMalla,
  MallaLlamada,
  RegistroLlamada,
} from "../../../../src/comunidad/llamadas/tiposLlamada";
import { clienteFalso } from "../../../clienteFalso";
import { crearShellFalso } from "../../../shellFalso";
import { FlujoFalso, ImagenFalsa, LienzoFalso, PistaFalsa, comoFlujo, flujoFalso } from "./falsosLlamada";

/** Lets every pending step of the store run (no timers involved). */
export async function vaciar() {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

// ---- media -------------------------------------------------------------------------------------------

/** Each getUserMedia call takes the next scripted answer (a stream, an error or a pending promise). */
export function mediosFalsos() {
  const guion: (FlujoFalso | Error | Promise<FlujoFalso>)[] = [];
  const dados: FlujoFalso[] = [];
  const dispositivos: MediaDeviceInfo[] = [];
  const medios = {
    guion,
    dados,
    dispositivos,
    getUserMedia: vi.fn(async (_r?: MediaStreamConstraints): Promise<MediaStream> => {
      const siguiente = guion.shift() ?? flujoFalso();
      if (siguiente instanceof Error) throw siguiente;
      const f = await siguiente;
      dados.push(f);
      return comoFlujo(f);
    }),
    enumerateDevices: vi.fn(async () => [...dispositivos]),
  };
  return medios;
}

export const dispositivo = (kind: MediaDeviceKind, deviceId: string, label: string) =>
  ({ kind, deviceId, label, groupId: "", toJSON: () => ({}) }) as MediaDeviceInfo;

// ---- audio context -----------------------------------------------------------------------------------

export type EventoGanancia = [tipo: "fijar" | "rampa", valor: number, tiempo: number];

export interface PitidoFalso {
  frecuencia: number;
  tipo: string;
  ganancia: EventoGanancia[];
  empieza: number | null;
  paradas: (number | undefined)[];
  alParlante: boolean;
}

/** An AudioContext class whose instances the test reads: beeps made, analysers fed, closes. */
export function audioFalso() {
  const contextos: ContextoFalso[] = [];
  class ContextoFalso {
    state = "running";
    currentTime = 5;
    destination = { parlante: true };
    pitidos: PitidoFalso[] = [];
    fuentesSueltas = 0;
    cerrado = false;
    /** Every suspend and resume asked, in order. */
    ordenes: ("suspend" | "resume")[] = [];
    constructor(readonly opciones?: AudioContextOptions) {
      contextos.push(this);
    }
    createOscillator() {
      const pitido: PitidoFalso = {
        frecuencia: 0,
        tipo: "",
        ganancia: [],
        empieza: null,
        paradas: [],
        alParlante: false,
      };
      this.pitidos.push(pitido);
      const osc = {
        set type(t: string) {
          pitido.tipo = t;
        },
        frequency: {
          set value(v: number) {
            pitido.frecuencia = v;
          },
        },
        connect(nodo: { pitido?: PitidoFalso; eventos: EventoGanancia[] }) {
          nodo.pitido = pitido;
          pitido.ganancia = nodo.eventos;
        },
        start: (t: number) => void (pitido.empieza = t),
        stop: (t?: number) => void pitido.paradas.push(t),
      };
      return osc;
    }
    createGain() {
      const eventos: EventoGanancia[] = [];
      const nodo: { pitido?: PitidoFalso; eventos: EventoGanancia[]; gain: object; connect(d: unknown): void } = {
        eventos,
        gain: {
          setValueAtTime: (v: number, t: number) => void eventos.push(["fijar", v, t]),
          exponentialRampToValueAtTime: (v: number, t: number) => void eventos.push(["rampa", v, t]),
        },
        connect: (destino: unknown) => {
          if (nodo.pitido && destino === this.destination) nodo.pitido.alParlante = true;
        },
      };
      return nodo;
    }
    createMediaStreamSource(flujo: FlujoFalso) {
      if (!flujo || typeof flujo.muestra !== "number") throw new Error("no es un flujo");
      return {
        connect: (analizador: { flujo?: FlujoFalso }) => void (analizador.flujo = flujo),
        disconnect: () => void (this.fuentesSueltas += 1),
      };
    }
    createAnalyser() {
      const analizador = {
        fftSize: 2048,
        flujo: undefined as FlujoFalso | undefined,
        getByteTimeDomainData: (b: Uint8Array) => b.fill(analizador.flujo?.muestra ?? 128),
      };
      return analizador;
    }
    resume = async () => {
      this.ordenes.push("resume");
      this.state = "running";
    };
    suspend = async () => {
      this.ordenes.push("suspend");
      this.state = "suspended";
    };
    close = async () => {
      this.cerrado = true;
    };
  }
  return { AudioContext: ContextoFalso as unknown as new () => AudioContext, contextos };
}

// ---- the mesh ----------------------------------------------------------------------------------------

/** Records what the store asks of the mesh; `entorno` is what the store gave it. */
export function mallaFalsa() {
  const niveles = new Map<string, number>();
  const registro = {
    entorno: null as EntornoMalla | null,
    niveles,
    malla: {
      ponerEnPaso: vi.fn(async (_r: RegistroLlamada) => {}),
      preparar: vi.fn((_u: readonly string[]) => {}),
      manejarSenal: vi.fn(async (_l: string, _d: string, _s: unknown) => {}),
      renegociar: vi.fn(async (_u: string) => {}),
      reemplazarPistaMic: vi.fn(async (_p: MediaStreamTrack) => {}),
      ponerSalida: vi.fn((_id: string | null) => {}),
      ponerVolumen: vi.fn((_u: string, _v: number) => {}),
      niveles: () => niveles,
      cerrarPar: vi.fn((_u: string) => {}),
      cerrarTodo: vi.fn(() => {}),
      usuarios: () => [],
      porLlegar: () => [],
      conexion: () => null,
      enganchar: vi.fn((_g: GanchosMalla) => () => {}),
    } satisfies MallaLlamada,
  };
  return registro;
}

// ---- the platform ------------------------------------------------------------------------------------

export const registro = (c: Partial<RegistroLlamada> = {}): RegistroLlamada => ({
  id: "L1",
  tipo: "directa",
  participantes: ["yo"],
  de: "yo",
  deUsuario: "Lu",
  ...c,
});

export const SECRETO_TURN = "clave-turn-secreta";

type Respuesta = (cuerpo: string | undefined) => unknown;

/** Routes keyed "METHOD /path"; a route not scripted answers 404. Every request is recorded. */
export function plataformaFalsa() {
  const rutas = new Map<string, Respuesta>([
    [
      "POST /comunidad/llamadas/ice",
      () => ({ iceServers: [{ urls: "turn:t", username: "u", credential: SECRETO_TURN }] }),
    ],
    ["POST /comunidad/llamadas", (c) => ({ llamada: registro({ participantes: ["yo"], ...JSON.parse(c ?? "{}") }) })],
    ["GET /comunidad/llamadas/activa", () => ({})],
  ]);
  const { clienteApi, llamadas } = clienteFalso((ruta: string, op: OpcionesPedido) => {
    const clave = `${op.method ?? "GET"} ${ruta}`;
    const r = rutas.get(clave);
    if (r) return r(op.body);
    if (/\/(salir|rechazar)$/.test(ruta)) return undefined;
    throw new ErrorApi(404, `sin ruta ${clave}`);
  });
  return {
    clienteApi,
    rutas,
    poner: (clave: string, r: Respuesta) => rutas.set(clave, r),
    /** The requests made so far, as "METHOD /path". */
    pedidos: () => llamadas.mock.calls.map(([ruta, op]) => `${op.method ?? "GET"} ${ruta}`),
    cuerpos: () => llamadas.mock.calls.map(([, op]) => op.body),
  };
}

export const errorApi = (status: number, mensaje: string, datos: unknown = {}) => new ErrorApi(status, mensaje, datos);

// ---- the whole environment ---------------------------------------------------------------------------

export const perfilYo = (id = "yo", usuario = "Lu"): PerfilComunidad => ({
  id,
  usuario,
  codigoAmigo: "ABCD1234",
  emailVerificado: true,
  advertencias: 0,
  llamadas: true,
  pantalla: true,
  privacidad: { solicitudes: "todos", mostrarJugando: true, mostrarUltimaConexion: true, perfilPublico: true },
});

// ---- the screen share's page means -------------------------------------------------------------------

/**
 * Canvases the test reads, a JPEG decoder that gives a 640×360 bitmap unless told otherwise, and a display
 * capture that gives a one-video-track stream unless scripted (an error, a pending promise).
 */
export function pantallaFalsa() {
  const lienzos: LienzoFalso[] = [];
  const guion: (FlujoFalso | Error | Promise<FlujoFalso>)[] = [];
  const dadas: FlujoFalso[] = [];
  const imagenes: ImagenFalsa[] = [];
  const decodificar = vi.fn(async (_b: Blob): Promise<ImagenFalsa> => {
    const img = new ImagenFalsa(640, 360);
    imagenes.push(img);
    return img;
  });
  const capturar = vi.fn(async (_o: DisplayMediaStreamOptions): Promise<MediaStream> => {
    const siguiente = guion.shift() ?? new FlujoFalso([new PistaFalsa("video")]);
    if (siguiente instanceof Error) throw siguiente;
    const f = await siguiente;
    dadas.push(f);
    return comoFlujo(f);
  });
  return {
    lienzos,
    guion,
    dadas,
    imagenes,
    decodificar,
    capturar,
    entorno: {
      capturar,
      crearLienzo: () => {
        const l = new LienzoFalso();
        lienzos.push(l);
        return l as unknown as HTMLCanvasElement;
      },
      decodificar: decodificar as unknown as (b: Blob) => Promise<ImageBitmap>,
      crearFlujo: (pistas: MediaStreamTrack[]) => comoFlujo(new FlujoFalso(pistas as unknown as PistaFalsa[])),
    } satisfies EntornoLlamadas["pantalla"],
  };
}

/** The two windows' events, recorded; shell commands and byte channels go to a fake shell (`shell`). */
export function puenteFalso(esNativo = true) {
  const oyentes = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const emitidos: [string, unknown][] = [];
  const shell = crearShellFalso();
  const puente = {
    esNativo,
    shell,
    invocar: shell.puente.invocar,
    canalBytes: shell.puente.canalBytes,
    emitidos,
    escuchados: [] as string[],
    emitir: vi.fn(async (evento: string, carga: unknown) => {
      emitidos.push([evento, structuredClone(carga)]);
    }),
    escuchar: vi.fn(async (evento: string, oyente: (e: { event: string; payload: unknown }) => void) => {
      puente.escuchados.push(evento);
      const set = oyentes.get(evento) ?? new Set();
      oyentes.set(evento, set);
      set.add(oyente);
      return () => void set.delete(oyente);
    }),
    /** An event reaching this window, from either window. */
    entregar(evento: string, payload: unknown) {
      for (const o of [...(oyentes.get(evento) ?? [])]) o({ event: evento, payload });
    },
  };
  return puente;
}

export interface OpcionesArnes {
  enOverlay?: boolean;
  esNativo?: boolean;
  perfil?: PerfilComunidad | null;
  ingles?: boolean;
  windows?: boolean;
  guardado?: Record<string, unknown>;
  sinAudio?: boolean;
  /** The real mesh instead of the recording one, with the peers and media elements it runs on. */
  crearMalla?: (e: EntornoMalla) => MallaLlamada;
  RTCPeerConnection?: EntornoLlamadas["RTCPeerConnection"];
  crearAudio?: () => HTMLAudioElement;
  AudioContext?: new () => AudioContext;
}

export function arnesVoz(o: OpcionesArnes = {}) {
  const plataforma = plataformaFalsa();
  const medios = mediosFalsos();
  const audio = audioFalso();
  const m = mallaFalsa();
  const puente = puenteFalso(o.esNativo ?? true);
  const pantalla = pantallaFalsa();
  const oyentes = new Set<(m: Marco) => void>();
  const mandados: Marco[] = [];
  const guardado: Record<string, unknown> = { ...o.guardado };
  let perfil: PerfilComunidad | null = o.perfil === undefined ? perfilYo() : o.perfil;
  const esperandoPerfil: ((p: PerfilComunidad) => void)[] = [];
  const avisar = vi.fn((_t: string, _tipo?: string) => {});
  const nativa = vi.fn((_t: string, _x: string, _a: string) => true);
  const ingles = o.ingles ?? false;
  const escuchar = vi.fn((oyente: (m: Marco) => void) => {
    oyentes.add(oyente);
    return () => void oyentes.delete(oyente);
  });

  const entorno: EntornoLlamadas = {
    clienteApi: plataforma.clienteApi,
    conexion: {
      escuchar,
      mandar: (marco) => {
        mandados.push(marco);
        return true;
      },
    },
    perfil: () => perfil,
    esperarPerfil: () =>
      perfil ? Promise.resolve(perfil) : new Promise<PerfilComunidad>((r) => void esperandoPerfil.push(r)),
    amigos: () => [
      { id: "cami", usuario: "Cami", presencia: { estado: "conectado", juego: null, movil: false }, noLeidos: 0 },
    ],
    detallesGrupos: () => ({
      g1: {
        id: "g1",
        nombre: "Equipo",
        maximo: 8,
        miRol: "miembro",
        miembros: [{ id: "dani", usuario: "Dani", rol: "miembro" }],
      },
    }),
    avisar,
    nativa,
    textos: () => textosAvisosLlamada[ingles ? "en" : "es"],
    ingles: () => ingles,
    windows: o.windows ?? false,
    medios,
    RTCPeerConnection: o.RTCPeerConnection ?? (class {} as unknown as EntornoLlamadas["RTCPeerConnection"]),
    crearAudio: o.crearAudio ?? (() => ({}) as HTMLAudioElement),
    AudioContext: o.sinAudio ? null : (o.AudioContext ?? audio.AudioContext),
    crearMalla: (e) => {
      m.entorno = e;
      return o.crearMalla ? o.crearMalla(e) : m.malla;
    },
    almacenLocal: {
      get: <T>(clave: string, pred: T) => (clave in guardado ? (guardado[clave] as T) : pred),
      set: (clave, valor) => {
        guardado[clave] = valor;
        return true;
      },
    },
    pantalla: pantalla.entorno,
    puente: puente as unknown as EntornoLlamadas["puente"],
    enOverlay: o.enOverlay ?? false,
  };
  const voz = crearLlamadasVoz(entorno);
  voz.iniciar();
  return {
    voz,
    entorno,
    plataforma,
    medios,
    audio,
    malla: m,
    puente,
    pantalla,
    mandados,
    guardado,
    avisar,
    nativa,
    escuchar,
    /** A frame from the platform. */
    recibir(marco: Marco) {
      for (const oy of [...oyentes]) oy(marco);
    },
    avisos: () => avisar.mock.calls.map(([t]) => t),
    /** Whether every microphone stream handed out has been stopped. */
    microfonosCerrados: () => medios.dados.every((f) => f.pistas.every((p) => p.detenida)),
    cargarPerfil(p: PerfilComunidad) {
      perfil = p;
      for (const r of esperandoPerfil.splice(0)) r(p);
    },
    /** The ringtone on now: the last beep's pitch, unless it was cut short (the tone stopped); else null. */
    tonoSonando(): number | null {
      const pitidos = audio.contextos.flatMap((c) => c.pitidos);
      const ultimo = pitidos[pitidos.length - 1];
      return ultimo && !ultimo.paradas.includes(undefined) ? ultimo.frecuencia : null;
    },
  };
}
