// What the community service sends, checked before any store keeps it: the API's answers (a missing
// required field is `respuesta_invalida`) and the real-time frames (a malformed frame is dropped whole).
import { esObjeto, fechaIso, lista, numero, respuestaInvalida, texto, type Crudo } from "../../cuenta/formas";
import type { Marco } from "../../cuenta/conexionTiempoReal";
import type {
  Adjunto,
  Amigo,
  Avatar,
  Bloqueado,
  ListaAmigos,
  MensajeDirecto,
  PerfilComunidad,
  Presencia,
  Privacidad,
  Relacion,
  ResultadoBusqueda,
  SolicitudAmistad,
  TipoAdjunto,
  UsuarioSolicitud,
} from "./tiposChat";
import { idValido } from "../../cuenta/rutas";
import { direccionMedio } from "../../cuenta/direcciones";

const id = idValido;
const booleano = (v: unknown): boolean => v === true;

export function revisarAvatar(v: unknown): Avatar | undefined {
  if (!esObjeto(v)) return undefined;
  const url = direccionMedio(v.url);
  const url64 = direccionMedio(v.url64);
  return { ...(url ? { url } : {}), ...(url64 ? { url64 } : {}), propia: booleano(v.propia) };
}

const conAvatar = (v: unknown): { avatar?: Avatar } => {
  const avatar = revisarAvatar(v);
  return avatar ? { avatar } : {};
};

function revisarPrivacidad(v: unknown): Privacidad {
  const p = esObjeto(v) ? v : {};
  return {
    solicitudes: p.solicitudes === "nadie" ? "nadie" : "todos",
    mostrarJugando: p.mostrarJugando !== false,
    ...(typeof p.mostrarUltimaConexion === "boolean" ? { mostrarUltimaConexion: p.mostrarUltimaConexion } : {}),
    perfilPublico: p.perfilPublico !== false,
  };
}

/** GET /comunidad/yo. */
export function revisarPerfil(v: unknown): PerfilComunidad {
  if (!esObjeto(v) || !id(v.id) || typeof v.usuario !== "string") throw respuestaInvalida();
  const suspension = esObjeto(v.suspension)
    ? {
        ...(fechaIso(v.suspension.hasta) ? { hasta: v.suspension.hasta as string } : {}),
        ...(texto(v.suspension.motivo) ? { motivo: v.suspension.motivo as string } : {}),
      }
    : undefined;
  const maxMB = esObjeto(v.adjuntos) ? numero(v.adjuntos.maxMB, -1) : -1;
  return {
    id: v.id as string,
    usuario: v.usuario,
    ...conAvatar(v.avatar),
    codigoAmigo: texto(v.codigoAmigo) ?? "",
    emailVerificado: booleano(v.emailVerificado),
    ...(suspension ? { suspension } : {}),
    advertencias: numero(v.advertencias),
    ...(esObjeto(v.ultimaAdvertencia)
      ? { ultimaAdvertencia: texto(v.ultimaAdvertencia.motivo) ? { motivo: v.ultimaAdvertencia.motivo as string } : {} }
      : {}),
    ...(maxMB > 0 ? { adjuntos: { maxMB } } : {}),
    llamadas: booleano(v.llamadas),
    pantalla: booleano(v.pantalla),
    privacidad: revisarPrivacidad(v.privacidad),
  };
}

/** A presence; null when it has no state the page can read. */
export function revisarPresencia(v: unknown): Presencia | null {
  if (!esObjeto(v) || typeof v.estado !== "string") return null;
  const juego =
    esObjeto(v.juego) && typeof v.juego.slug === "string" && typeof v.juego.nombre === "string"
      ? { slug: v.juego.slug, nombre: v.juego.nombre }
      : null;
  return { estado: v.estado, juego, movil: booleano(v.movil) };
}

const SIN_PRESENCIA: Presencia = { estado: "desconectado", juego: null, movil: false };

function revisarAmigo(v: Crudo): Amigo | null {
  if (!id(v.id) || typeof v.usuario !== "string") return null;
  const presencia = revisarPresencia(v.presencia) ?? SIN_PRESENCIA;
  const ultima = presencia.estado === "desconectado" ? fechaIso(v.ultimaConexion) : undefined;
  return {
    id: v.id as string,
    usuario: v.usuario,
    ...conAvatar(v.avatar),
    presencia,
    ...(ultima ? { ultimaConexion: ultima } : {}),
    noLeidos: Math.max(0, Math.floor(numero(v.noLeidos))),
  };
}

function revisarUsuarioSolicitud(v: unknown): UsuarioSolicitud | null {
  if (!esObjeto(v) || !id(v.id) || typeof v.usuario !== "string") return null;
  return { id: v.id as string, usuario: v.usuario, ...conAvatar(v.avatar), nivel: numero(v.nivel) };
}

function revisarSolicitud(v: Crudo): SolicitudAmistad | null {
  const usuario = revisarUsuarioSolicitud(v.usuario);
  return id(v.id) && usuario ? { id: v.id as string, usuario } : null;
}

const revisarBloqueado = (v: Crudo): Bloqueado | null =>
  id(v.id) ? { id: v.id as string, usuario: texto(v.usuario) ?? "" } : null;

/** GET /comunidad/amigos: all four lists must be there. */
export function revisarListaAmigos(v: unknown): ListaAmigos {
  if (!esObjeto(v)) throw respuestaInvalida();
  return {
    amigos: lista(v.amigos, revisarAmigo),
    recibidas: lista(v.recibidas, revisarSolicitud),
    enviadas: lista(v.enviadas, revisarSolicitud),
    bloqueados: lista(v.bloqueados, revisarBloqueado),
  };
}

const RELACIONES: readonly string[] = ["amigo", "enviada", "recibida", "ninguna"] satisfies Relacion[];

/** GET /comunidad/buscar. */
export function revisarBusqueda(v: unknown): ResultadoBusqueda {
  if (!esObjeto(v) || !id(v.id) || typeof v.usuario !== "string") throw respuestaInvalida();
  return {
    id: v.id as string,
    usuario: v.usuario,
    ...conAvatar(v.avatar),
    relacion: RELACIONES.includes(v.relacion as string) ? (v.relacion as Relacion) : "ninguna",
    aceptaSolicitudes: v.aceptaSolicitudes !== false,
  };
}

/** The `message` of an answer, or empty. */
export const mensajeDe = (v: unknown): string => (esObjeto(v) ? (texto(v.message) ?? "") : "");

const TIPOS_ADJUNTO: readonly string[] = ["imagen", "video", "archivo"] satisfies TipoAdjunto[];

export function revisarAdjunto(v: unknown): Adjunto | null {
  if (!esObjeto(v) || !id(v.id) || !TIPOS_ADJUNTO.includes(v.tipo as string)) return null;
  const medida = (x: unknown) => (typeof x === "number" && Number.isFinite(x) && x > 0 ? x : null);
  return {
    id: v.id as string,
    tipo: v.tipo as TipoAdjunto,
    nombre: texto(v.nombre) ?? "",
    mime: texto(v.mime) ?? "",
    bytes: numero(v.bytes),
    ancho: medida(v.ancho),
    alto: medida(v.alto),
    miniatura: booleano(v.miniatura),
  };
}

/** A direct message as the server stores it; null without its ids or a readable time. */
export function revisarMensaje(v: unknown): MensajeDirecto | null {
  if (!esObjeto(v) || !id(v.id) || !id(v.de) || !id(v.para) || !fechaIso(v.enviado)) return null;
  if (v.adjunto != null && !revisarAdjunto(v.adjunto)) return null;
  return {
    id: v.id as string,
    de: v.de as string,
    para: v.para as string,
    texto: texto(v.texto) ?? "",
    enviado: v.enviado as string,
    leido: fechaIso(v.leido) ?? null,
    adjunto: v.adjunto == null ? null : revisarAdjunto(v.adjunto),
  };
}

export interface EntradaNotificacion {
  id: string;
  tipo: string;
  texto: string;
  datos: Crudo;
  cantidad: number;
  leida: boolean;
  fecha: string;
  local: boolean;
}

/** A notification entry; null without an id, a type or a readable date. */
export function revisarEntrada(v: unknown): EntradaNotificacion | null {
  if (!esObjeto(v) || !id(v.id) || !id(v.tipo) || !fechaIso(v.fecha)) return null;
  return {
    id: v.id as string,
    tipo: v.tipo as string,
    texto: texto(v.texto) ?? "",
    datos: esObjeto(v.datos) ? v.datos : {},
    cantidad: Math.max(1, Math.floor(numero(v.cantidad, 1))),
    leida: booleano(v.leida),
    fecha: v.fecha as string,
    local: booleano(v.local),
  };
}

/** The community's frames, each with the fields its handlers read, checked. */
export type MarcoComunidad =
  | { tipo: "presencia"; usuarioId: string; presencia: Presencia; ultimaConexion?: string }
  | { tipo: "amigos" }
  | { tipo: "cuenta" }
  | { tipo: "mensaje"; mensaje: MensajeDirecto }
  | { tipo: "visto"; de: string; hasta: string }
  | { tipo: "escribiendo"; de: string }
  | { tipo: "notificacion"; notificacion: EntradaNotificacion };

/**
 * A received frame of the community, checked; null for a malformed one (dropped, never shown) and for
 * the types other stores own.
 */
export function revisarMarco(m: Marco): MarcoComunidad | null {
  switch (m.tipo) {
    case "presencia": {
      const presencia = revisarPresencia(m.presencia);
      const usuarioId = id(m.usuarioId);
      if (!presencia || !usuarioId) return null;
      const ultima = fechaIso(m.ultimaConexion);
      return { tipo: "presencia", usuarioId, presencia, ...(ultima ? { ultimaConexion: ultima } : {}) };
    }
    case "amigos":
    case "cuenta":
      return { tipo: m.tipo };
    case "mensaje": {
      const mensaje = revisarMensaje(m.mensaje);
      return mensaje ? { tipo: "mensaje", mensaje } : null;
    }
    case "visto": {
      const de = id(m.de);
      const hasta = fechaIso(m.hasta);
      return de && hasta ? { tipo: "visto", de, hasta } : null;
    }
    case "escribiendo": {
      const de = id(m.de);
      return de ? { tipo: "escribiendo", de } : null;
    }
    case "notificacion": {
      const notificacion = revisarEntrada(m.notificacion);
      return notificacion ? { tipo: "notificacion", notificacion } : null;
    }
    default:
      return null;
  }
}

/** The user a frame comes from, where it has one: a blocked user's frames are dropped by it. */
export function remitente(m: MarcoComunidad): string | null {
  switch (m.tipo) {
    case "presencia":
      return m.usuarioId;
    case "mensaje":
      return m.mensaje.de;
    case "visto":
    case "escribiendo":
      return m.de;
    default:
      return null;
  }
}
