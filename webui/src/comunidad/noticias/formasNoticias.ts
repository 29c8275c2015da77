// The news answers, checked before any screen sees them: a story without an id or a headline is left out of
// the list (and refused alone), a comment without an id is left out, pictures keep only addresses the page
// may load.
import { direccionMedio } from "../../cuenta/direcciones";
import { esObjeto, fechaIso, lista, numero, respuestaInvalida, texto, type Crudo } from "../../cuenta/formas";
import type { AutorPublico, ComentarioPublico, MeGusta } from "../../cuenta/publico";
import { idValido } from "../../cuenta/rutas";

export interface JuegoNota {
  slug: string;
  nombre: string;
  banner?: string;
  capsula?: string;
  portada?: string;
}

export interface Nota {
  id: string;
  titulo: string;
  tituloEn?: string;
  texto: string;
  textoEn?: string;
  imagen?: string;
  /** Null for a platform story. */
  juego: JuegoNota | null;
  lanzamiento: boolean;
  etiqueta: string;
  fecha?: string;
  meGusta: number;
  comentarios: number;
}

/** What an article shows under the story: its likes and comments. */
export interface ComunidadNota extends MeGusta {
  comentarios: number;
  lista: ComentarioPublico[];
}

const textoLleno = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const conValor = <T extends object>(o: T): T =>
  Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as T;

function juegoDe(v: unknown): JuegoNota | null {
  if (!esObjeto(v)) return null;
  const slug = textoLleno(v.slug);
  if (!slug) return null;
  return conValor({
    slug,
    nombre: textoLleno(v.nombre) ?? slug,
    banner: textoLleno(v.banner),
    capsula: textoLleno(v.capsula),
    portada: textoLleno(v.portada),
  });
}

function notaDe(o: Crudo): Nota | null {
  const id = idValido(o.id);
  const titulo = texto(o.titulo);
  if (id === undefined || titulo === undefined) return null;
  return conValor({
    id,
    titulo,
    tituloEn: textoLleno(o.tituloEn),
    texto: texto(o.texto) ?? "",
    textoEn: textoLleno(o.textoEn),
    imagen: textoLleno(o.imagen),
    juego: juegoDe(o.juego),
    lanzamiento: o.lanzamiento === true,
    etiqueta: texto(o.etiqueta) ?? "",
    fecha: fechaIso(o.fecha),
    meGusta: numero(o.meGusta),
    comentarios: numero(o.comentarios),
  });
}

/** The front page's list, in the server's order; also taken wrapped as {noticias}. */
export function revisarNotas(valor: unknown): Nota[] {
  return lista(esObjeto(valor) ? valor.noticias : valor, notaDe);
}

export function revisarNota(valor: unknown): Nota {
  const nota = esObjeto(valor) ? notaDe(valor) : null;
  if (nota === null) throw respuestaInvalida();
  return nota;
}

function autorDe(v: unknown): AutorPublico | null {
  if (!esObjeto(v)) return null;
  const usuario = texto(v.usuario);
  if (usuario === undefined) return null;
  const foto = esObjeto(v.avatar) ? v.avatar : undefined;
  return conValor({
    id: idValido(v.id),
    usuario,
    avatar: foto ? conValor({ url: direccionMedio(foto.url), url64: direccionMedio(foto.url64) }) : undefined,
    rol: texto(v.rol),
  });
}

function comentarioDe(o: Crudo): ComentarioPublico | null {
  const id = idValido(o.id);
  if (id === undefined) return null;
  return conValor({
    id,
    autor: autorDe(o.autor),
    creado: fechaIso(o.creado),
    oculto: o.oculto === true,
    mio: o.mio === true,
    puedoBorrar: o.puedoBorrar === true,
    texto: texto(o.texto) ?? "",
  });
}

export function revisarComunidad(valor: unknown): ComunidadNota {
  if (!esObjeto(valor)) throw respuestaInvalida();
  const comentarios = lista(valor.lista, comentarioDe);
  return {
    meGusta: numero(valor.meGusta),
    yoMeGusta: valor.yoMeGusta === true,
    comentarios: numero(valor.comentarios, comentarios.length),
    lista: comentarios,
  };
}
