// What the forum service answers, checked before a screen sees it: a record without its id is dropped
// from a list, an answer without what the page cannot do without is the invalid-answer error.
import { direccionMedio } from "../../cuenta/direcciones";
import { esObjeto, fechaIso, lista, numero, respuestaInvalida, texto, type Crudo } from "../../cuenta/formas";
import type { AutorPublico, MeGusta } from "../../cuenta/publico";
import { idValido } from "../../cuenta/rutas";

export interface ResumenForo {
  id: string;
  nombre: string;
  nombreEn?: string;
  portada?: string;
  hilos: number;
  ultimaActividad?: string;
}

export interface Seccion {
  id: string;
  nombre: string;
  nombreEn?: string;
  soloAdmin: boolean;
}

/** `publicar`: `si`, `email_sin_verificar`, `suspendido`, or any other value the page shows nothing for. */
export interface Foro {
  id: string;
  nombre: string;
  nombreEn?: string;
  secciones: Seccion[];
  publicar: string;
  puedoModerar: boolean;
}

export interface FilaHilo {
  id: string;
  titulo: string;
  fijado: boolean;
  cerrado: boolean;
  seccion: string;
  autor: AutorPublico | null;
  creado?: string;
  respuestas: number;
  meSirve: number;
  ultimaPublicacion?: string;
}

export interface PaginaHilos {
  hilos: FilaHilo[];
  paginas: number;
}

export interface Cita {
  autor: string | null;
  extracto: string | null;
}

export interface Publicacion {
  id: string;
  inicial: boolean;
  autor: AutorPublico | null;
  creado?: string;
  editado: boolean;
  oculta: boolean;
  texto: string;
  cita: Cita | null;
  meSirve: number;
  yoMeSirve: boolean;
  editable: boolean;
}

export interface Hilo {
  id: string;
  titulo: string;
  foro: Omit<Foro, "publicar" | "puedoModerar">;
  seccion: string;
  fijado: boolean;
  cerrado: boolean;
  puedoModerar: boolean;
  puedoResponder: boolean;
  respuestas: number;
  meSirve: number;
}

export interface PaginaHilo {
  hilo: Hilo;
  publicaciones: Publicacion[];
  paginas: number;
}

const si = (v: unknown) => v === true;
const paginas = (v: unknown) => Math.max(1, Math.floor(numero(v, 1)));
const ingles = (v: unknown) => texto(v) || undefined;

/** A player as a post or thread names them; anything without a name is a deleted account. */
export function revisarAutor(v: unknown): AutorPublico | null {
  if (!esObjeto(v) || typeof v.usuario !== "string") return null;
  const foto = esObjeto(v.avatar) ? v.avatar : null;
  const url = direccionMedio(foto?.url);
  const url64 = direccionMedio(foto?.url64);
  return {
    ...(typeof v.id === "string" ? { id: v.id } : {}),
    usuario: v.usuario,
    avatar: url || url64 ? { ...(url ? { url } : {}), ...(url64 ? { url64 } : {}) } : null,
    ...(typeof v.rol === "string" ? { rol: v.rol } : {}),
  };
}

function revisarResumen(e: Crudo): ResumenForo | null {
  const id = idValido(e.id);
  if (!id) return null;
  const portada = direccionMedio(e.portada);
  const ultima = fechaIso(e.ultimaActividad);
  return {
    id,
    nombre: texto(e.nombre) ?? id,
    ...(ingles(e.nombreEn) ? { nombreEn: ingles(e.nombreEn) } : {}),
    ...(portada ? { portada } : {}),
    hilos: numero(e.hilos),
    ...(ultima ? { ultimaActividad: ultima } : {}),
  };
}

export function revisarListaForos(v: unknown): ResumenForo[] {
  if (!esObjeto(v)) throw respuestaInvalida();
  return lista(v.foros, revisarResumen);
}

const revisarSeccion = (e: Crudo): Seccion | null => {
  const id = idValido(e.id);
  if (!id) return null;
  return {
    id,
    nombre: texto(e.nombre) ?? id,
    ...(ingles(e.nombreEn) ? { nombreEn: ingles(e.nombreEn) } : {}),
    soloAdmin: si(e.soloAdmin),
  };
};

function revisarForoBase(v: unknown): Omit<Foro, "publicar" | "puedoModerar"> {
  if (!esObjeto(v)) throw respuestaInvalida();
  const id = idValido(v.id);
  if (!id) throw respuestaInvalida();
  return {
    id,
    nombre: texto(v.nombre) ?? id,
    ...(ingles(v.nombreEn) ? { nombreEn: ingles(v.nombreEn) } : {}),
    secciones: Array.isArray(v.secciones) ? lista(v.secciones, revisarSeccion) : [],
  };
}

export function revisarForo(v: unknown): Foro {
  const base = revisarForoBase(v);
  const crudo = v as Crudo;
  return { ...base, publicar: texto(crudo.publicar) ?? "", puedoModerar: si(crudo.puedoModerar) };
}

function revisarFila(e: Crudo): FilaHilo | null {
  const id = idValido(e.id);
  if (!id) return null;
  return {
    id,
    titulo: texto(e.titulo) ?? "",
    fijado: si(e.fijado),
    cerrado: si(e.cerrado),
    seccion: texto(e.seccion) ?? "",
    autor: revisarAutor(e.autor),
    creado: fechaIso(e.creado),
    respuestas: numero(e.respuestas),
    meSirve: numero(e.meSirve),
    ultimaPublicacion: fechaIso(e.ultimaPublicacion),
  };
}

export function revisarHilos(v: unknown): PaginaHilos {
  if (!esObjeto(v)) throw respuestaInvalida();
  return { hilos: lista(v.hilos, revisarFila), paginas: paginas(v.paginas) };
}

/** The id of a thread just opened: without it the page could not show it. */
export function revisarNuevoHilo(v: unknown): string {
  const id = esObjeto(v) ? idValido(v.id) : undefined;
  if (!id) throw respuestaInvalida();
  return id;
}

function revisarCita(v: unknown): Cita | null {
  if (!esObjeto(v)) return null;
  return { autor: texto(v.autor) ?? null, extracto: texto(v.extracto) ?? null };
}

function revisarPublicacion(e: Crudo): Publicacion | null {
  const id = idValido(e.id);
  if (!id) return null;
  return {
    id,
    inicial: si(e.inicial),
    autor: revisarAutor(e.autor),
    creado: fechaIso(e.creado),
    editado: si(e.editado),
    oculta: si(e.oculta),
    texto: texto(e.texto) ?? "",
    cita: revisarCita(e.cita),
    meSirve: numero(e.meSirve),
    yoMeSirve: si(e.yoMeSirve),
    editable: e.editableHasta !== undefined && e.editableHasta !== null,
  };
}

export function revisarPaginaHilo(v: unknown): PaginaHilo {
  if (!esObjeto(v) || !esObjeto(v.hilo)) throw respuestaInvalida();
  const h = v.hilo;
  const id = idValido(h.id);
  if (!id) throw respuestaInvalida();
  return {
    hilo: {
      id,
      titulo: texto(h.titulo) ?? "",
      foro: revisarForoBase(h.foro),
      seccion: texto(h.seccion) ?? "",
      fijado: si(h.fijado),
      cerrado: si(h.cerrado),
      puedoModerar: si(h.puedoModerar),
      puedoResponder: si(h.puedoResponder),
      respuestas: numero(h.respuestas),
      meSirve: numero(h.meSirve),
    },
    publicaciones: lista(v.publicaciones, revisarPublicacion),
    paginas: paginas(v.paginas),
  };
}

/** The page a reply landed on. */
export function revisarRespuesta(v: unknown): number {
  const pagina = esObjeto(v) ? v.pagina : undefined;
  if (typeof pagina !== "number" || !Number.isInteger(pagina) || pagina < 1) throw respuestaInvalida();
  return pagina;
}

/** The counts after a helpful mark, in the shape every like toggle has. */
export function revisarMeSirve(v: unknown): MeGusta {
  if (!esObjeto(v) || typeof v.meSirve !== "number" || typeof v.yoMeSirve !== "boolean") throw respuestaInvalida();
  return { meGusta: numero(v.meSirve), yoMeGusta: v.yoMeSirve };
}

export function revisarReporte(v: unknown): string {
  return (esObjeto(v) ? texto(v.message) : undefined) ?? "";
}
