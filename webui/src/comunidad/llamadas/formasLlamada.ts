// What reaches the calls from outside, checked before the store keeps or acts on it: the platform's call
// records, its frames and the signals peers relay through it, and the payloads the two windows exchange.
// A malformed frame, signal or action is dropped whole.
import { esObjeto, respuestaInvalida, type Crudo } from "../../cuenta/formas";
import { motivoDeParada, type Marco } from "../../cuenta/conexionTiempoReal";
import { idValido } from "../../cuenta/rutas";
import { faseDe } from "./nombresLlamada";
import type {
  AccionLlamada,
  Dispositivo,
  EntranteLlamada,
  EstadoLlamadas,
  LlamadaActual,
  MarcoLlamada,
  RegistroLlamada,
  RemotoLlamada,
  Senal,
  TipoCompartir,
} from "./tiposLlamada";

/** An id as text: the platform may send a number where the page keeps text. */
const idTexto = (v: unknown): string | undefined =>
  idValido(typeof v === "number" && Number.isFinite(v) ? String(v) : v);

const numeroFinito = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

const textoOVacio = (v: unknown): string => (typeof v === "string" ? v : "");

/** A call record; null when it lacks its id, its kind or its list of participants. */
export function revisarRegistroLlamada(v: unknown): RegistroLlamada | null {
  if (!esObjeto(v) || !Array.isArray(v.participantes)) return null;
  const id = idTexto(v.id);
  if (!id || (v.tipo !== "directa" && v.tipo !== "grupo")) return null;
  const participantes = v.participantes.flatMap((p) => idTexto(p) ?? []);
  const grupo = idTexto(v.grupo);
  const grupoNombre = typeof v.grupoNombre === "string" ? v.grupoNombre : undefined;
  const empezo = numeroFinito(v.empezo);
  const maximo = numeroFinito(v.maximo);
  return {
    id,
    tipo: v.tipo,
    participantes,
    de: idTexto(v.de) ?? "",
    deUsuario: textoOVacio(v.deUsuario),
    ...(grupo !== undefined ? { grupo } : {}),
    ...(grupoNombre !== undefined ? { grupoNombre } : {}),
    ...(empezo !== undefined ? { empezo } : {}),
    ...(maximo !== undefined ? { maximo } : {}),
  };
}

/** The `llamada` of an answer that must carry one (starting, joining). */
export function llamadaDeRespuesta(v: unknown): RegistroLlamada {
  const r = esObjeto(v) ? revisarRegistroLlamada(v.llamada) : null;
  if (!r) throw respuestaInvalida();
  return r;
}

/** The `llamada` of GET /comunidad/llamadas/activa: absent or unreadable is no call. */
export const llamadaActivaDe = (v: unknown): RegistroLlamada | null =>
  esObjeto(v) ? revisarRegistroLlamada(v.llamada) : null;

/** The `iceServers` of the ICE answer, each entry an object passed on as given; anything else is none. */
export function revisarIceServers(v: unknown): RTCIceServer[] {
  if (!esObjeto(v) || !Array.isArray(v.iceServers)) return [];
  return v.iceServers.filter((s): s is RTCIceServer => esObjeto(s));
}

function revisarCandidato(v: unknown): RTCIceCandidateInit | null {
  if (!esObjeto(v) || typeof v.candidate !== "string") return null;
  const c: RTCIceCandidateInit = { candidate: v.candidate };
  if (typeof v.sdpMid === "string" || v.sdpMid === null) c.sdpMid = v.sdpMid;
  if (numeroFinito(v.sdpMLineIndex) !== undefined || v.sdpMLineIndex === null)
    c.sdpMLineIndex = v.sdpMLineIndex as number | null;
  if (typeof v.usernameFragment === "string" || v.usernameFragment === null) c.usernameFragment = v.usernameFragment;
  return c;
}

/** A signal's `datos`. */
export function revisarSenal(v: unknown): Senal | null {
  if (!esObjeto(v)) return null;
  switch (v.tipo) {
    case "oferta":
    case "respuesta":
      return typeof v.sdp === "string" && v.sdp !== "" ? { tipo: v.tipo, sdp: v.sdp } : null;
    case "ice": {
      const c = revisarCandidato(v.c);
      return c ? { tipo: "ice", c } : null;
    }
    case "capacidades":
      return { tipo: "capacidades", pantalla: v.pantalla === true };
    case "pantalla":
      return { tipo: "pantalla", activa: v.activa === true };
    default:
      return null;
  }
}

/** A frame of the calls, checked; null for a malformed one and for every other type. */
export function revisarMarcoLlamada(m: Marco): MarcoLlamada | null {
  switch (m.tipo) {
    case "listo":
      return { tipo: m.tipo };
    case "__detener":
      return { tipo: m.tipo, motivo: motivoDeParada(m) };
    case "llamada_entrante":
    case "llamada_participantes": {
      const llamada = revisarRegistroLlamada(m.llamada);
      return llamada ? { tipo: m.tipo, llamada } : null;
    }
    case "llamada_deja_de_sonar":
    case "llamada_rechazada": {
      const llamada = idTexto(m.llamada);
      return llamada ? { tipo: m.tipo, llamada } : null;
    }
    case "llamada_terminada": {
      const llamada = idTexto(m.llamada);
      return llamada ? { tipo: m.tipo, llamada, motivo: typeof m.motivo === "string" ? m.motivo : null } : null;
    }
    case "llamada_estado": {
      const llamada = idTexto(m.llamada);
      const usuarioId = idTexto(m.usuarioId);
      return llamada && usuarioId ? { tipo: m.tipo, llamada, usuarioId, silenciado: m.silenciado === true } : null;
    }
    case "llamada_senal": {
      const llamada = idTexto(m.llamada);
      const de = idTexto(m.de);
      const datos = revisarSenal(m.datos);
      return llamada && de && datos ? { tipo: m.tipo, llamada, de, datos } : null;
    }
    default:
      return null;
  }
}

const TIPOS_COMPARTIR: readonly TipoCompartir[] = ["juego", "aplicacion", "pantalla"];

/** The other window's `llamada-accion`: an action without what it needs is dropped. */
export function revisarAccionLlamada(v: unknown): AccionLlamada | null {
  if (!esObjeto(v)) return null;
  switch (v.accion) {
    case "atender":
    case "rechazar": {
      const id = idValido(v.id);
      return id ? { accion: v.accion, id } : null;
    }
    case "silenciar":
      return { accion: "silenciar", valor: v.valor === true };
    case "colgar":
    case "pedir-estado":
    case "dejar-de-compartir":
      return { accion: v.accion };
    case "compartir":
      return TIPOS_COMPARTIR.includes(v.valor as TipoCompartir)
        ? { accion: "compartir", valor: v.valor as TipoCompartir }
        : null;
    case "llamar": {
      const para = idValido(v.para);
      if (para) return { accion: "llamar", para };
      const grupo = idValido(v.grupo);
      return grupo ? { accion: "llamar", grupo } : null;
    }
    default:
      return null;
  }
}

const booleano = (v: unknown) => v === true;

function revisarDispositivos(v: unknown): Dispositivo[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((d) =>
    esObjeto(d) && typeof d.id === "string" ? [{ id: d.id, nombre: textoOVacio(d.nombre) }] : [],
  );
}

function revisarActual(v: unknown): LlamadaActual | null {
  const r = revisarRegistroLlamada(v);
  if (!r || !esObjeto(v)) return null;
  const para = r.tipo === "directa" ? idTexto(v.para) : undefined;
  return { ...r, fase: faseDe(r), titulo: textoOVacio(v.titulo), ...(para !== undefined ? { para } : {}) };
}

function revisarEntrante(v: Crudo): EntranteLlamada | null {
  const r = revisarRegistroLlamada(v);
  if (!r) return null;
  return { ...r, titulo: textoOVacio(v.titulo), ...(v.retomar === true ? { retomar: true } : {}) };
}

function revisarRemoto(v: unknown): RemotoLlamada | null {
  if (!esObjeto(v)) return null;
  const volumen = numeroFinito(v.volumen);
  return {
    usuario: textoOVacio(v.usuario),
    silenciado: booleano(v.silenciado),
    hablando: booleano(v.hablando),
    volumen: volumen === undefined ? 1 : Math.min(1, Math.max(0, volumen)),
    conectado: booleano(v.conectado),
  };
}

const textoONulo = (v: unknown): string | null => (typeof v === "string" ? v : null);

/**
 * The main window's state as the overlay receives it: a field of the wrong kind takes its initial value, an
 * unreadable entry is left out; null when the payload is no object at all.
 */
export function revisarEstadoLlamadas(v: unknown): EstadoLlamadas | null {
  if (!esObjeto(v)) return null;
  const remotos: Record<string, RemotoLlamada> = {};
  if (esObjeto(v.remotos)) {
    for (const [id, crudo] of Object.entries(v.remotos)) {
      const remoto = idValido(id) ? revisarRemoto(crudo) : null;
      if (remoto) remotos[id] = remoto;
    }
  }
  return {
    actual: revisarActual(v.actual),
    entrantes: Array.isArray(v.entrantes)
      ? v.entrantes.flatMap((e) => (esObjeto(e) ? (revisarEntrante(e) ?? []) : []))
      : [],
    silenciado: booleano(v.silenciado),
    hablandoYo: booleano(v.hablandoYo),
    remotos,
    microfonos: revisarDispositivos(v.microfonos),
    salidas: revisarDispositivos(v.salidas),
    mic: textoONulo(v.mic),
    salida: textoONulo(v.salida),
    pantallaDe: idTexto(v.pantallaDe) ?? null,
    compartiendo: booleano(v.compartiendo),
    pantallaLista: booleano(v.pantallaLista),
  };
}
