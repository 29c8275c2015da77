// The records of the group chats store, as the page keeps them once checked (formasGrupos).
import type { Adjunto, Incierto } from "./tiposChat";

export type Rol = "dueno" | "admin" | "miembro";

export interface MensajeGrupo {
  /** `tmp-` and a UUID for a local copy being sent. */
  id: string;
  grupo: string;
  de: string | null;
  deUsuario: string | null;
  /** `texto` for members' messages, `sistema` for the platform's. */
  tipo: "texto" | "sistema";
  texto: string;
  datos: unknown;
  enviado: string;
  adjunto: Adjunto | null;
  pendiente?: boolean;
  error?: string;
  archivo?: File;
  incierto?: Incierto;
}

export interface GrupoResumen {
  id: string;
  nombre: string;
  miembros: number;
  ultimoMensaje?: MensajeGrupo;
  /** ISO time of the last activity: the list's order. */
  actividad: string;
  noLeidos: number;
}

export interface MiembroGrupo {
  id: string;
  usuario: string;
  avatar?: string;
  rol: Rol;
  leidoHasta?: string;
}

export interface GrupoDetalle {
  id: string;
  nombre: string;
  maximo: number;
  miRol: Rol;
  miembros: MiembroGrupo[];
}

export interface EstadoChatGrupo {
  /** Oldest first. */
  mensajes: MensajeGrupo[];
  hayMas: boolean;
  cargando: boolean;
  /** Member user name -> until when (ms) they count as typing. */
  escribiendo: Record<string, number>;
  error?: string;
}

export interface EstadoGrupos {
  grupos: GrupoResumen[];
  detalles: Record<string, GrupoDetalle>;
  chats: Record<string, EstadoChatGrupo>;
  noDisponible: boolean;
  cargado: boolean;
  error: string | null;
}

export const ESTADO_INICIAL_GRUPOS: EstadoGrupos = Object.freeze({
  grupos: [],
  detalles: {},
  chats: {},
  noDisponible: false,
  cargado: false,
  error: null,
});

export const nuevoChatGrupo = (): EstadoChatGrupo => ({ mensajes: [], hayMas: true, cargando: false, escribiendo: {} });

export const MAXIMO_ELEGIDOS = 19;
export const MAXIMO_NOMBRE_GRUPO = 60;
