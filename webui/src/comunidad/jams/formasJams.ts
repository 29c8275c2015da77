// The jams' answers as the page relies on them: a field of the wrong kind is dropped or neutral, an answer
// without what a screen cannot do without is the invalid-answer error.
import { direccionMedio } from "../../cuenta/direcciones";
import {
  esObjeto,
  fechaIso,
  lista,
  numero,
  numeroOpcional,
  respuestaInvalida,
  texto,
  textos,
} from "../../cuenta/formas";
import type { Crudo } from "../../cuenta/formas";
import { idValido } from "../../cuenta/rutas";

export const CATEGORIAS = ["diversion", "arte", "sonido", "tema", "general"] as const;
export type Categoria = (typeof CATEGORIAS)[number];
export type Voto = Record<Categoria, number>;

/** The phases the page has a label and colour for; another value is shown as sent. */
export const FASES = ["borrador", "proxima", "entregas", "espera", "votacion", "cerrada"] as const;

export interface ResumenJam {
  id: string;
  slug: string;
  nombre: string;
  fase: string;
  tema?: string;
  entradas?: number;
}

export interface EntradaJam {
  id: string;
  puesto?: number;
  juego: { slug: string; nombre: string; imagen?: string; plataformas: string[] };
  equipo: { nombre: string; miembros: string[] };
  puntajes: Partial<Record<Categoria, number | null>>;
  votos: number;
  versionJam?: Record<string, string>;
  puedoVotar?: boolean;
  motivoNoVoto?: string;
  jugadoSegundos: number;
  miVoto?: Voto;
}

export interface Jam {
  slug: string;
  nombre: string;
  fase: string;
  tema?: string;
  inicio?: string;
  finEntregas?: string;
  inicioVotacion?: string;
  finVotacion?: string;
  terminos: { borrador: boolean; puntos: string[]; puntosEn: string[] };
  miEquipo: { nombre: string; juego?: string } | null;
  entradas: EntradaJam[];
  resultados: boolean;
  reglas?: string;
  premios?: string;
  ajustes: { antiguedadMinimaDias: number; minutosMinimosVoto: number };
}

const textoLleno = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

/** A score the platform can hold: a whole number from 1 to 5. */
export const puntajeValido = (v: unknown): v is number =>
  Number.isInteger(v) && (v as number) >= 1 && (v as number) <= 5;

export const votoCompleto = (v: Partial<Record<Categoria, unknown>>): v is Voto =>
  CATEGORIAS.every((c) => puntajeValido(v[c]));

function revisarResumen(e: Crudo): ResumenJam | null {
  const slug = idValido(e.slug);
  const nombre = texto(e.nombre);
  if (!slug || nombre === undefined) return null;
  return {
    id: texto(e.id) ?? slug,
    slug,
    nombre,
    fase: texto(e.fase) ?? "",
    tema: textoLleno(e.tema),
    entradas: numeroOpcional(e.entradas),
  };
}

export function revisarLista(valor: unknown): ResumenJam[] {
  if (!esObjeto(valor)) throw respuestaInvalida();
  return lista(valor.jams, revisarResumen);
}

function revisarEntrada(e: Crudo): EntradaJam | null {
  const id = idValido(e.id);
  const juego = esObjeto(e.juego) ? e.juego : null;
  const slug = idValido(juego?.slug);
  if (!id || !juego || !slug) return null;
  const equipo = esObjeto(e.equipo) ? e.equipo : {};
  const puntajes = esObjeto(e.puntajes) ? e.puntajes : {};
  const version = esObjeto(e.versionJam)
    ? Object.fromEntries(Object.entries(e.versionJam).filter((p): p is [string, string] => typeof p[1] === "string"))
    : undefined;
  const voto = esObjeto(e.miVoto) && votoCompleto(e.miVoto) ? e.miVoto : undefined;
  return {
    id,
    puesto: numeroOpcional(e.puesto),
    juego: {
      slug,
      nombre: texto(juego.nombre) ?? slug,
      imagen: direccionMedio(juego.imagen),
      plataformas: textos(juego.plataformas),
    },
    equipo: { nombre: texto(equipo.nombre) ?? "", miembros: textos(equipo.miembros) },
    puntajes: Object.fromEntries(
      CATEGORIAS.filter((c) => c in puntajes).map((c) => [c, numeroOpcional(puntajes[c]) ?? null]),
    ),
    votos: numero(e.votos),
    versionJam: version && Object.keys(version).length > 0 ? version : undefined,
    puedoVotar: typeof e.puedoVotar === "boolean" ? e.puedoVotar : undefined,
    motivoNoVoto: texto(e.motivoNoVoto),
    jugadoSegundos: numero(e.jugadoSegundos),
    miVoto: voto ? (Object.fromEntries(CATEGORIAS.map((c) => [c, voto[c]])) as Voto) : undefined,
  };
}

export function revisarJam(valor: unknown): Jam {
  if (!esObjeto(valor)) throw respuestaInvalida();
  const slug = idValido(valor.slug);
  const nombre = texto(valor.nombre);
  if (!slug || nombre === undefined) throw respuestaInvalida();
  const terminos = esObjeto(valor.terminos) ? valor.terminos : {};
  const equipo = esObjeto(valor.miEquipo) ? valor.miEquipo : null;
  const entradaEquipo =
    equipo && esObjeto(equipo.entrada) && esObjeto(equipo.entrada.juego) ? equipo.entrada.juego : null;
  const ajustes = esObjeto(valor.ajustes) ? valor.ajustes : {};
  return {
    slug,
    nombre,
    fase: texto(valor.fase) ?? "",
    tema: textoLleno(valor.tema),
    inicio: fechaIso(valor.inicio),
    finEntregas: fechaIso(valor.finEntregas),
    inicioVotacion: fechaIso(valor.inicioVotacion),
    finVotacion: fechaIso(valor.finVotacion),
    terminos: {
      borrador: terminos.borrador === true,
      puntos: textos(terminos.puntos),
      puntosEn: textos(terminos.puntosEn),
    },
    miEquipo: equipo
      ? { nombre: texto(equipo.nombre) ?? "", juego: entradaEquipo ? texto(entradaEquipo.nombre) : undefined }
      : null,
    entradas: Array.isArray(valor.entradas) ? lista(valor.entradas, revisarEntrada) : [],
    resultados: valor.resultados === true,
    reglas: textoLleno(valor.reglas),
    premios: textoLleno(valor.premios),
    ajustes: {
      antiguedadMinimaDias: numero(ajustes.antiguedadMinimaDias),
      minutosMinimosVoto: numero(ajustes.minutosMinimosVoto),
    },
  };
}
