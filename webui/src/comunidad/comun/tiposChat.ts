// The records of the friends and chat store, as the page keeps them once checked (formasComunidad).
import type { EstadoConexion } from "../../cuenta/conexionTiempoReal";

export interface Avatar {
  url?: string;
  url64?: string;
  /** The user's own photo (not one from the gallery): it can be reported. */
  propia: boolean;
}

export interface Privacidad {
  solicitudes: "todos" | "nadie";
  mostrarJugando: boolean;
  mostrarUltimaConexion?: boolean;
  perfilPublico: boolean;
}

export interface Suspension {
  /** ISO time; absent for a suspension without end. */
  hasta?: string;
  motivo?: string;
}

export interface PerfilComunidad {
  id: string;
  usuario: string;
  avatar?: Avatar;
  /** Eight characters; shown as the first four, a hyphen, the rest. */
  codigoAmigo: string;
  emailVerificado: boolean;
  suspension?: Suspension;
  advertencias: number;
  ultimaAdvertencia?: { motivo?: string };
  /** Absent: attachments are off. */
  adjuntos?: { maxMB: number };
  llamadas: boolean;
  pantalla: boolean;
  privacidad: Privacidad;
}

export interface JuegoPresencia {
  slug: string;
  nombre: string;
}

export interface Presencia {
  /** `desconectado` and `ausente` are told apart; any other value counts as online. */
  estado: string;
  juego: JuegoPresencia | null;
  movil: boolean;
}

export interface Amigo {
  id: string;
  usuario: string;
  avatar?: Avatar;
  presencia: Presencia;
  /** ISO time of the last sign-out, kept only while offline. */
  ultimaConexion?: string;
  noLeidos: number;
}

export interface UsuarioSolicitud {
  id: string;
  usuario: string;
  avatar?: Avatar;
  nivel: number;
}

export interface SolicitudAmistad {
  id: string;
  usuario: UsuarioSolicitud;
}

export interface Bloqueado {
  id: string;
  usuario: string;
}

export type Relacion = "amigo" | "enviada" | "recibida" | "ninguna";

export interface ResultadoBusqueda {
  id: string;
  usuario: string;
  avatar?: Avatar;
  relacion: Relacion;
  aceptaSolicitudes: boolean;
}

export interface ListaAmigos {
  amigos: Amigo[];
  recibidas: SolicitudAmistad[];
  enviadas: SolicitudAmistad[];
  bloqueados: Bloqueado[];
}

export type TipoAdjunto = "imagen" | "video" | "archivo";

export interface Adjunto {
  /** `local` for the record shown while sending. */
  id: string;
  tipo: TipoAdjunto;
  nombre: string;
  mime: string;
  bytes: number;
  ancho: number | null;
  alto: number | null;
  miniatura: boolean;
  /** Object URL of the chosen file, only on a local record. */
  local?: string;
}

export interface MensajeDirecto {
  /** `tmp-` and a UUID for a local copy being sent. */
  id: string;
  de: string;
  para: string;
  texto: string;
  /** ISO time of sending; also the paging key. */
  enviado: string;
  /** ISO time up to which the receiver has read, or null. */
  leido: string | null;
  adjunto: Adjunto | null;
  /** Only on a local copy: true until the server answers. */
  pendiente?: boolean;
  /** Only on a local copy: why the send failed. */
  error?: string;
  /** Only on a local copy: kept for a retry. */
  archivo?: File;
  /** Only on a failed local copy: the post went out (with this attachment) and no answer said how it ended. */
  incierto?: Incierto;
}

/**
 * The chat's newest platform message when a copy was made (`enviado` "" in an empty chat), with the ids sent
 * at that time: only a message after it, and not one of those, can be the copy's.
 */
export interface Referencia {
  enviado: string;
  ids: string[];
}

/**
 * The posts of a copy whose outcome no answer told (its first and any Retry that may have stored it too): the
 * attachment each carried (null for none), and where the chat stood when the copy was first made (null: its
 * history had not come yet, so only a live message can be the copy's).
 */
export interface Incierto {
  adjuntos: readonly (string | null)[];
  desde: Referencia | null;
}

export interface EstadoChat {
  /** Oldest first. */
  mensajes: MensajeDirecto[];
  hayMas: boolean;
  cargando: boolean;
  /** Until when (ms) the friend counts as typing. */
  escribiendoHasta: number;
  error?: string;
}

export type PestanaPanel = "amigos" | "grupos" | "solicitudes";

/** What can take the chat window's room, each fed by what it is: the friends panel in a narrow page window. */
export type MotivoPliegue = "panel";

export interface EstadoChatAmigos {
  yo: PerfilComunidad | null;
  amigos: Amigo[];
  recibidas: SolicitudAmistad[];
  enviadas: SolicitudAmistad[];
  bloqueados: Bloqueado[];
  conexion: EstadoConexion;
  /** By the friend's user id. */
  chats: Record<string, EstadoChat>;
  /** Open chat windows, oldest first, at most six: a friend's id, or `g:` and a group id. */
  abiertos: string[];
  /** The window in front; null: the last open one. */
  activo: string | null;
  minimizado: boolean;
  /** Why the window in front is folded to its tab, besides the user's own fold (`minimizado`). */
  plegadaPor: readonly MotivoPliegue[];
  panel: boolean;
  /** The last reload's failure, or the community-unavailable text. */
  error: string | null;
}

export const ESTADO_INICIAL_CHAT_AMIGOS: EstadoChatAmigos = Object.freeze({
  yo: null,
  amigos: [],
  recibidas: [],
  enviadas: [],
  bloqueados: [],
  conexion: "apagado",
  chats: {},
  abiertos: [],
  activo: null,
  minimizado: false,
  plegadaPor: [],
  panel: false,
  error: null,
});

export const PREFIJO_GRUPO = "g:";
export const PREFIJO_LOCAL = "tmp-";

export const nuevoEstadoChat = (): EstadoChat => ({ mensajes: [], hayMas: true, cargando: false, escribiendoHasta: 0 });

/** The user may chat, send and accept requests: a verified e-mail and no suspension. */
export const puedeChatear = (yo: PerfilComunidad | null): boolean =>
  yo !== null && yo.emailVerificado && !yo.suspension;

export const estaDesconectado = (p: Presencia) => p.estado === "desconectado";

/** The dot's class: `off`, `jugando`, or the state itself. */
export function clasePunto(p: Presencia): string {
  if (estaDesconectado(p)) return "off";
  if (p.juego) return "jugando";
  return /^[a-z_]+$/.test(p.estado) ? p.estado : "conectado";
}
