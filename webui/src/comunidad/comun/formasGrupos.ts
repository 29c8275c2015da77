// What the platform sends about groups, checked before the store keeps it; a malformed frame is dropped.
import { direccionMedio } from "../../cuenta/direcciones";
import type { Marco } from "../../cuenta/conexionTiempoReal";
import { esObjeto, fechaIso, lista, numero, respuestaInvalida, texto, type Crudo } from "../../cuenta/formas";
import { revisarAdjunto } from "./formasComunidad";
import type { GrupoDetalle, GrupoResumen, MensajeGrupo, MiembroGrupo, Rol } from "./tiposGrupos";
import { idValido } from "../../cuenta/rutas";

const id = idValido;
const ROLES: readonly string[] = ["dueno", "admin", "miembro"] satisfies Rol[];
const rol = (v: unknown): Rol => (ROLES.includes(v as string) ? (v as Rol) : "miembro");

export function revisarMensajeGrupo(v: unknown): MensajeGrupo | null {
  if (!esObjeto(v) || !id(v.id) || !id(v.grupo) || !fechaIso(v.enviado)) return null;
  const tipo = v.tipo === "sistema" ? "sistema" : "texto";
  if (tipo === "texto" && !id(v.de)) return null;
  if (v.adjunto != null && !revisarAdjunto(v.adjunto)) return null;
  return {
    id: v.id as string,
    grupo: v.grupo as string,
    de: id(v.de) ?? null,
    deUsuario: texto(v.deUsuario) ?? null,
    tipo,
    texto: texto(v.texto) ?? "",
    datos: v.datos ?? null,
    enviado: v.enviado as string,
    adjunto: v.adjunto == null ? null : revisarAdjunto(v.adjunto),
  };
}

function revisarResumen(v: Crudo): GrupoResumen | null {
  if (!id(v.id) || typeof v.nombre !== "string") return null;
  const ultimo = revisarMensajeGrupo(v.ultimoMensaje);
  return {
    id: v.id as string,
    nombre: v.nombre,
    miembros: Math.max(0, Math.floor(numero(v.miembros))),
    ...(ultimo ? { ultimoMensaje: ultimo } : {}),
    actividad: fechaIso(v.actividad) ?? "",
    noLeidos: Math.max(0, Math.floor(numero(v.noLeidos))),
  };
}

/** GET /comunidad/grupos. */
export function revisarGrupos(v: unknown): GrupoResumen[] {
  if (!esObjeto(v)) throw respuestaInvalida();
  return lista(v.grupos, revisarResumen);
}

function revisarMiembro(v: Crudo): MiembroGrupo | null {
  if (!id(v.id) || typeof v.usuario !== "string") return null;
  const avatar =
    direccionMedio(v.avatar) ?? (esObjeto(v.avatar) ? direccionMedio(v.avatar.url64 ?? v.avatar.url) : undefined);
  const leido = fechaIso(v.leidoHasta);
  return {
    id: v.id as string,
    usuario: v.usuario,
    ...(avatar ? { avatar } : {}),
    rol: rol(v.rol),
    ...(leido ? { leidoHasta: leido } : {}),
  };
}

/** GET /comunidad/grupos/{id}. */
export function revisarDetalle(v: unknown): GrupoDetalle {
  if (!esObjeto(v) || !id(v.id) || typeof v.nombre !== "string") throw respuestaInvalida();
  return {
    id: v.id as string,
    nombre: v.nombre,
    maximo: Math.max(0, Math.floor(numero(v.maximo))),
    miRol: rol(v.miRol),
    miembros: lista(v.miembros, revisarMiembro),
  };
}

/** A page of a group's history (newest first), oldest first. */
export function revisarPaginaGrupo(v: unknown): { mensajes: MensajeGrupo[]; hayMas: boolean } {
  if (!esObjeto(v)) throw respuestaInvalida();
  return { mensajes: lista(v.mensajes, revisarMensajeGrupo).reverse(), hayMas: v.hayMas === true };
}

export type MarcoGrupos =
  | { tipo: "grupo_mensaje"; mensaje: MensajeGrupo }
  | { tipo: "grupo_escribiendo"; grupo: string; usuario: string }
  | { tipo: "grupo_visto"; grupo: string; usuarioId: string; hasta: string }
  | { tipo: "grupos"; grupo: string };

/** A group frame, checked; null for a malformed one and for frames that are not about groups. */
export function revisarMarcoGrupos(m: Marco): MarcoGrupos | null {
  switch (m.tipo) {
    case "grupo_mensaje": {
      const mensaje = revisarMensajeGrupo(m.mensaje);
      return mensaje ? { tipo: m.tipo, mensaje } : null;
    }
    case "grupo_escribiendo": {
      const grupo = id(m.grupo);
      const usuario = id(m.usuario);
      return grupo && usuario ? { tipo: m.tipo, grupo, usuario } : null;
    }
    case "grupo_visto": {
      const grupo = id(m.grupo);
      const usuarioId = id(m.usuarioId);
      const hasta = fechaIso(m.hasta);
      return grupo && usuarioId && hasta ? { tipo: m.tipo, grupo, usuarioId, hasta } : null;
    }
    case "grupos": {
      const grupo = id(m.grupo);
      return grupo ? { tipo: m.tipo, grupo } : null;
    }
    default:
      return null;
  }
}
