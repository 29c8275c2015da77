// A player's public profile as the platform sends it, checked before the dialog draws it.
import { direccionMedio } from "../../cuenta/direcciones";
import { esObjeto, fechaIso, lista, numero, respuestaInvalida, texto, type Crudo } from "../../cuenta/formas";
import { idValido } from "../../cuenta/rutas";
import type { Avatar, Presencia } from "../comun/tiposChat";

export type Relacion = "yo" | "amigo" | "ninguna" | "enviada" | "recibida" | "bloqueado";
const RELACIONES: readonly Relacion[] = ["yo", "amigo", "ninguna", "enviada", "recibida", "bloqueado"];

export interface InsigniaJam {
  ganador: boolean;
  puesto?: number;
  jam: { slug: string; nombre: string };
  juego: string;
  equipo: string;
}

export interface JuegoPerfil {
  slug: string;
  nombre: string;
  portada?: string;
  horas: number;
  ultimaVez?: string;
  logros?: { obtenidos: number; total: number };
}

export interface LogroReciente {
  nombre: string;
  juego: string;
  fecha?: string;
  icono?: string;
  rareza: string;
}

export interface Perfil {
  id: string;
  usuario: string;
  avatar?: Avatar;
  presencia: Presencia;
  ultimaConexion?: string;
  emailVerificado: boolean;
  creada?: string;
  nivel: number;
  relacion: Relacion;
  solicitudId?: string;
  jams: InsigniaJam[];
  privado: boolean;
  juegos: JuegoPerfil[];
  ultimoJuego?: { slug?: string; nombre: string; ultimaVez?: string };
  logros: { total: number; recientes: LogroReciente[] };
  totales: { juegos: number; jugados: number; horas: number };
}

const opcional = <K extends string, V>(clave: K, valor: V | undefined) =>
  (valor === undefined ? {} : { [clave]: valor }) as Partial<Record<K, V>>;

/** The picture's addresses go through the one check of media addresses; a picture with none is no picture. */
export function revisarFoto(v: unknown): Avatar | undefined {
  if (!esObjeto(v)) return undefined;
  const url = direccionMedio(v.url);
  const url64 = direccionMedio(v.url64);
  if (!url && !url64) return undefined;
  return { ...opcional("url", url), ...opcional("url64", url64), propia: v.propia === true };
}

function revisarPresencia(v: unknown): Presencia {
  if (!esObjeto(v) || typeof v.estado !== "string") return { estado: "desconectado", juego: null, movil: false };
  const nombre = esObjeto(v.juego) ? texto(v.juego.nombre) : undefined;
  return {
    estado: v.estado,
    juego: nombre ? { slug: texto((v.juego as Crudo).slug) ?? "", nombre } : null,
    movil: v.movil === true,
  };
}

const nombreDe = (v: unknown) => (esObjeto(v) ? (texto(v.nombre) ?? "") : "");

function revisarJam(v: Crudo): InsigniaJam | null {
  if (!esObjeto(v.jam) || !idValido(v.jam.slug)) return null;
  const puesto = numero(v.puesto, 0);
  return {
    ganador: v.tipo === "ganador",
    ...opcional("puesto", Number.isInteger(puesto) && puesto > 0 ? puesto : undefined),
    jam: { slug: v.jam.slug as string, nombre: texto(v.jam.nombre) ?? "" },
    juego: nombreDe(v.juego),
    equipo: texto(v.equipo) ?? "",
  };
}

function revisarJuego(v: Crudo): JuegoPerfil | null {
  const nombre = texto(v.nombre);
  if (nombre === undefined) return null;
  const logros = esObjeto(v.logros)
    ? { obtenidos: Math.max(0, numero(v.logros.obtenidos)), total: Math.max(0, numero(v.logros.total)) }
    : undefined;
  return {
    slug: texto(v.slug) ?? "",
    nombre,
    ...opcional("portada", direccionMedio(v.portada)),
    horas: Math.max(0, numero(v.horas)),
    ...opcional("ultimaVez", fechaIso(v.ultimaVez)),
    ...opcional("logros", logros && logros.total > 0 ? logros : undefined),
  };
}

const revisarLogro = (v: Crudo): LogroReciente | null =>
  typeof v.nombre === "string"
    ? {
        nombre: v.nombre,
        juego: texto(v.juego) ?? "",
        ...opcional("fecha", fechaIso(v.fecha)),
        ...opcional("icono", direccionMedio(v.icono)),
        rareza: /^[a-z_]+$/.test(texto(v.rareza) ?? "") ? (v.rareza as string) : "comun",
      }
    : null;

const listaOVacia = <T>(v: unknown, f: (e: Crudo) => T | null): T[] => (Array.isArray(v) ? lista(v, f) : []);

/** GET /comunidad/perfil/{id}: an id, a name and a known relation are required; the rest falls back. */
export function revisarPerfilPublico(v: unknown): Perfil {
  if (!esObjeto(v) || !idValido(v.id) || typeof v.usuario !== "string") throw respuestaInvalida();
  const relacion = RELACIONES.find((r) => r === v.relacion);
  if (!relacion) throw respuestaInvalida();
  const logros = esObjeto(v.logros) ? v.logros : {};
  const totales = esObjeto(v.totales) ? v.totales : {};
  const ultimo = esObjeto(v.ultimoJuego) ? texto(v.ultimoJuego.nombre) : undefined;
  return {
    id: v.id as string,
    usuario: v.usuario,
    ...opcional("avatar", revisarFoto(v.avatar)),
    presencia: revisarPresencia(v.presencia),
    ...opcional("ultimaConexion", fechaIso(v.ultimaConexion)),
    emailVerificado: v.emailVerificado === true,
    ...opcional("creada", fechaIso(v.creada)),
    nivel: numero(v.nivel, 1),
    relacion,
    ...opcional("solicitudId", idValido(v.solicitudId)),
    jams: listaOVacia(v.jams, revisarJam),
    privado: v.privado === true,
    juegos: listaOVacia(v.juegos, revisarJuego),
    ...opcional(
      "ultimoJuego",
      ultimo === undefined
        ? undefined
        : {
            ...opcional("slug", idValido((v.ultimoJuego as Crudo).slug)),
            nombre: ultimo,
            ...opcional("ultimaVez", fechaIso((v.ultimoJuego as Crudo).ultimaVez)),
          },
    ),
    logros: { total: Math.max(0, numero(logros.total)), recientes: listaOVacia(logros.recientes, revisarLogro) },
    totales: {
      juegos: Math.max(0, numero(totales.juegos)),
      jugados: Math.max(0, numero(totales.jugados)),
      horas: Math.max(0, numero(totales.horas)),
    },
  };
}
