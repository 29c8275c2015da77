// The public gallery's answers as the page reads them: pages of media, one media with its comments, a like.
// Every picture or video address goes through the one media-address check.
import { direccionMedio } from "../cuenta/direcciones";
import { esObjeto, lista, numero, numeroOpcional, respuestaInvalida, texto, type Crudo } from "../cuenta/formas";
import type { ComentarioPublico, TipoMedio } from "../cuenta/publico";
import { idValido } from "../cuenta/rutas";

export type OrdenGaleria = "recientes" | "populares";

export interface AutorMedio {
  usuario: string;
  /** The small picture's address, when it passed the check. */
  avatar?: string;
}

export interface MedioComunidad {
  id: string;
  tipo: TipoMedio;
  titulo: string;
  miniatura?: string;
  archivo?: string;
  duracionMs?: number;
  autor: AutorMedio | null;
  meGusta: number;
  yoMeGusta: boolean;
  comentarios: number;
  comentariosLista: ComentarioPublico[];
  mio: boolean;
}

export interface PaginaGaleria {
  medios: MedioComunidad[];
  paginas: number;
}

function avatarDe(v: unknown): string | undefined {
  if (typeof v === "string") return direccionMedio(v);
  if (!esObjeto(v)) return undefined;
  return direccionMedio(v.url64) ?? direccionMedio(v.url);
}

function autorDe(v: unknown): AutorMedio | null {
  const usuario = esObjeto(v) ? texto(v.usuario) : undefined;
  if (!esObjeto(v) || !usuario) return null;
  const avatar = avatarDe(v.avatar);
  return avatar ? { usuario, avatar } : { usuario };
}

function comentarioDe(v: Crudo): ComentarioPublico | null {
  const id = idValido(v.id);
  if (!id) return null;
  const autor = autorDe(v.autor);
  return {
    id,
    autor: autor && { usuario: autor.usuario },
    oculto: v.oculto === true,
    puedoBorrar: v.puedoBorrar === true,
    texto: texto(v.texto) ?? "",
  };
}

/** A media entry; one without a usable id or a known type is dropped from a page and refused as a detail. */
function entradaMedio(v: Crudo): MedioComunidad | null {
  const id = idValido(v.id);
  const tipo = v.tipo === "captura" || v.tipo === "clip" ? v.tipo : undefined;
  if (!id || !tipo) return null;
  const duracionMs = numeroOpcional(v.duracionMs);
  return {
    id,
    tipo,
    titulo: texto(v.titulo) ?? "",
    miniatura: direccionMedio(v.miniatura),
    archivo: direccionMedio(v.archivo),
    ...(duracionMs !== undefined && duracionMs >= 0 ? { duracionMs } : {}),
    autor: autorDe(v.autor),
    meGusta: Math.max(0, numero(v.meGusta)),
    yoMeGusta: v.yoMeGusta === true,
    comentarios: Math.max(0, numero(v.comentarios)),
    comentariosLista: Array.isArray(v.comentariosLista) ? lista(v.comentariosLista, comentarioDe) : [],
    mio: v.mio === true,
  };
}

export function medioDe(v: unknown): MedioComunidad {
  const medio = esObjeto(v) ? entradaMedio(v) : null;
  if (!medio) throw respuestaInvalida();
  return medio;
}

export function paginaGaleriaDe(v: unknown): PaginaGaleria {
  if (!esObjeto(v)) throw respuestaInvalida();
  const paginas = numeroOpcional(v.paginas);
  if (paginas === undefined) throw respuestaInvalida();
  return { medios: lista(v.medios, entradaMedio), paginas: Math.max(1, Math.floor(paginas)) };
}
