// The store's filters (kept per kind), which rows pass them, and their order.
import { almacenLocal } from "../../nucleo/almacenLocal";
import type { TipoTienda } from "../../nucleo/navegacion";
import type { CatalogGame } from "./catalogo";
import { disponibleAqui } from "./plataformas";

export type GrupoPlataforma = "telefono" | "pc" | "mac" | "linux";
export type Orden = "novedades" | "nombre" | "populares";

export interface FiltrosTienda {
  texto: string;
  plataformas: GrupoPlataforma[];
  categoria: string;
  precio: "" | "gratis" | "pago";
  edad: number;
  codigoAbierto: boolean;
  orden: Orden;
}

const GRUPOS: readonly GrupoPlataforma[] = ["telefono", "pc", "mac", "linux"];
const EDADES = [0, 3, 7, 12, 16, 18];
const ORDENES: readonly Orden[] = ["novedades", "nombre", "populares"];

export const FILTROS_INICIALES: FiltrosTienda = {
  texto: "",
  plataformas: [],
  categoria: "",
  precio: "",
  edad: 0,
  codigoAbierto: false,
  orden: "novedades",
};

export const claveFiltros = (tipo: TipoTienda) => `velquora.tienda.filtros.${tipo}`;

const corto = (v: unknown) => (typeof v === "string" ? v.slice(0, 80) : "");

/** Stored filters, each value checked; anything unreadable gives the defaults. */
export function sanearFiltros(valor: unknown): FiltrosTienda {
  if (!valor || typeof valor !== "object" || Array.isArray(valor)) return { ...FILTROS_INICIALES };
  const v = valor as Record<string, unknown>;
  const plataformas = Array.isArray(v.plataformas) ? v.plataformas : [];
  return {
    texto: corto(v.texto),
    plataformas: GRUPOS.filter((g) => plataformas.includes(g)),
    categoria: corto(v.categoria),
    precio: v.precio === "gratis" || v.precio === "pago" ? v.precio : "",
    edad: EDADES.includes(v.edad as number) ? (v.edad as number) : 0,
    codigoAbierto: v.codigoAbierto === true,
    orden: ORDENES.includes(v.orden as Orden) ? (v.orden as Orden) : "novedades",
  };
}

export const leerFiltros = (tipo: TipoTienda) => sanearFiltros(almacenLocal.get<unknown>(claveFiltros(tipo), null));
export const guardarFiltros = (tipo: TipoTienda, f: FiltrosTienda) => almacenLocal.set(claveFiltros(tipo), f);

/** Lower case, without accents, trimmed: how the search compares texts. */
export const plegar = (t: string) => t.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().trim();

export function gruposPlataforma(plataformas: readonly string[]): Set<GrupoPlataforma> {
  const grupos = new Set<GrupoPlataforma>();
  for (const p of plataformas) {
    // "web:pc" is the web version for computers only; every other web form plays on a phone too.
    if (p === "android" || p === "web" || (p.startsWith("web:") && p !== "web:pc")) grupos.add("telefono");
    if (p === "windows" || p === "web:pc" || p === "web:ambos") grupos.add("pc");
    if (p.startsWith("macos")) grupos.add("mac");
    if (p === "linux-x64") grupos.add("linux");
  }
  return grupos;
}

export const filasDe = (lista: readonly CatalogGame[], tipo: TipoTienda) =>
  lista.filter((j) => (tipo === "software" ? j.kind === "software" : j.kind !== "software"));

const categoriasDe = (j: CatalogGame) => (j.kind === "software" ? j.categories : j.genre ? [j.genre] : []);
const precioDe = (j: CatalogGame) => (j.comingSoon ? 0 : j.price);

export function pasaFiltros(j: CatalogGame, f: FiltrosTienda, hayCodigoAbierto: boolean): boolean {
  const buscado = plegar(f.texto);
  if (buscado && !plegar(j.title).includes(buscado)) return false;
  if (f.plataformas.length > 0) {
    const grupos = gruposPlataforma(j.platforms);
    if (!f.plataformas.some((g) => grupos.has(g))) return false;
  }
  if (f.categoria && !categoriasDe(j).includes(f.categoria)) return false;
  if (f.precio === "gratis" && precioDe(j) !== 0) return false;
  if (f.precio === "pago" && !(precioDe(j) > 0)) return false;
  if (f.edad > 0) {
    const edad = j.rating?.edad;
    if (typeof edad !== "number" || edad > f.edad) return false;
  }
  if (f.codigoAbierto && hayCodigoAbierto && !j.openSource) return false;
  return true;
}

/** Titles that run here, or on a phone or the web. */
export const compatible = (j: CatalogGame) =>
  disponibleAqui(j) || j.platforms.includes("android") || j.platforms.includes("web");

const colacion = new Intl.Collator("es", { sensitivity: "base" });
const fecha = (j: CatalogGame) => {
  const t = j.releaseDate ? Date.parse(j.releaseDate) : NaN;
  return Number.isFinite(t) ? t : 0;
};

export function ordenar(filas: readonly CatalogGame[], orden: Orden): CatalogGame[] {
  const porNombre = (a: CatalogGame, b: CatalogGame) => colacion.compare(a.title, b.title);
  const criterio =
    orden === "novedades"
      ? (a: CatalogGame, b: CatalogGame) => fecha(b) - fecha(a) || porNombre(a, b)
      : orden === "populares"
        ? (a: CatalogGame, b: CatalogGame) => b.popularity - a.popularity || porNombre(a, b)
        : porNombre;
  return [...filas].sort(criterio);
}

/** Filters set besides the order: what "Clear filters" resets. */
export const hayFiltros = (f: FiltrosTienda) =>
  f.texto !== "" ||
  f.plataformas.length > 0 ||
  f.categoria !== "" ||
  f.precio !== "" ||
  f.edad !== 0 ||
  f.codigoAbierto;

export const CATEGORIAS_SOFTWARE: readonly [string, string][] = [
  ["Utilidades", "Utilities"],
  ["Creación: Arte y diseño", "Creation: Art & design"],
  ["Creación: Audio y música", "Creation: Audio & music"],
  ["Creación: Video y streaming", "Creation: Video & streaming"],
  ["Desarrollo de juegos", "Game development"],
  ["Productividad", "Productivity"],
  ["Educación", "Education"],
  ["Otros", "Other"],
];

export function nombreCategoria(c: string, ingles: boolean): string {
  const fila = CATEGORIAS_SOFTWARE.find(([es]) => es === c);
  return fila && ingles ? fila[1] : c;
}

/** The choices of the category select: software's fixed list (those in use, plus unknown ones), or game genres. */
export function categoriasOfrecidas(filas: readonly CatalogGame[], tipo: TipoTienda): string[] {
  if (tipo === "software") {
    const usadas = new Set(filas.flatMap((j) => j.categories));
    const fijas = CATEGORIAS_SOFTWARE.map(([es]) => es).filter((c) => usadas.has(c));
    const otras = [...usadas].filter((c) => !CATEGORIAS_SOFTWARE.some(([es]) => es === c)).sort(colacion.compare);
    return [...fijas, ...otras];
  }
  return [...new Set(filas.map((j) => j.genre).filter((g): g is string => !!g))].sort(colacion.compare);
}
