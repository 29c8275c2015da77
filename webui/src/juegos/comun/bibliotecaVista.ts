// What the library page lists, in which order, and the main button of the selected title.
import { almacenLocal } from "../../nucleo/almacenLocal";
import type { InstalledGame } from "./biblioteca";
import type { CatalogGame } from "./catalogo";
import type { DownloadEntry } from "./colaDescargas";
import { CLAVE_ULTIMO_USO } from "./juegosEnCurso";
import { disponibleAqui, soloCelular, soloWebYCelular } from "./plataformas";

export type OrdenBiblioteca = "nombre" | "recientes" | "instalados";
export type TipoBiblioteca = "juego" | "software" | "todo";

export interface OpcionesBiblioteca {
  orden: OrdenBiblioteca;
  soloInstalados: boolean;
  tipo: TipoBiblioteca;
}

export const CLAVE_OPCIONES = "velquora.biblioteca.opciones";
export const CLAVE_FAVORITOS = "velquora.favorites";

export function leerOpciones(): OpcionesBiblioteca {
  const v = almacenLocal.get<Record<string, unknown> | null>(CLAVE_OPCIONES, null) ?? {};
  return {
    orden: v.orden === "recientes" || v.orden === "instalados" ? v.orden : "nombre",
    soloInstalados: v.soloInstalados === true,
    tipo: v.tipo === "juego" || v.tipo === "software" ? v.tipo : "todo",
  };
}

export function leerFavoritos(): string[] {
  const v = almacenLocal.get<unknown>(CLAVE_FAVORITOS, []);
  return Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : [];
}

export function leerUltimoUso(): Record<string, number> {
  const v = almacenLocal.get<unknown>(CLAVE_ULTIMO_USO, {});
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, number>) : {};
}

const colacion = new Intl.Collator("es", { sensitivity: "base" });

/** Owned titles not coming soon, and every installed one; the first record of a repeated id. */
export function titulosDeBiblioteca(
  catalogo: readonly CatalogGame[],
  owned: readonly string[],
  instalados: readonly InstalledGame[],
): CatalogGame[] {
  const vistos = new Set<string>();
  const instalado = new Set(instalados.map((i) => i.gameId));
  return catalogo.filter((j) => {
    if (vistos.has(j.id)) return false;
    vistos.add(j.id);
    return (owned.includes(j.id) && !j.comingSoon) || instalado.has(j.id);
  });
}

export function filtrarYOrdenar(
  titulos: readonly CatalogGame[],
  opciones: OpcionesBiblioteca,
  instalados: readonly InstalledGame[],
  favoritos: readonly string[],
  ultimoUso: Record<string, number>,
): CatalogGame[] {
  const instalado = new Set(instalados.map((i) => i.gameId));
  const filtrados = titulos.filter((j) => {
    if (opciones.tipo === "software" && j.kind !== "software") return false;
    if (opciones.tipo === "juego" && j.kind === "software") return false;
    return !opciones.soloInstalados || instalado.has(j.id);
  });
  const favorito = (j: CatalogGame) => (favoritos.includes(j.id) ? 0 : 1);
  const uso = (j: CatalogGame) => Number(ultimoUso[j.id]) || 0;
  return filtrados.sort((a, b) => {
    const porFavorito = favorito(a) - favorito(b);
    if (porFavorito !== 0) return porFavorito;
    if (opciones.orden === "recientes" && uso(a) !== uso(b)) return uso(b) - uso(a);
    if (opciones.orden === "instalados") {
      const d = Number(instalado.has(b.id)) - Number(instalado.has(a.id));
      if (d !== 0) return d;
    }
    return colacion.compare(a.title, b.title);
  });
}

/** Whole percentage of an entry: 100 once done. */
export function porcentaje(e: Pick<DownloadEntry, "phase" | "downloaded" | "total">): number {
  if (e.phase === "done") return 100;
  return e.total ? (e.downloaded / e.total) * 100 : 0;
}

export type AccionPrincipal =
  | { tipo: "jugando" }
  | { tipo: "progreso"; pct: number }
  | { tipo: "reanudar" }
  | { tipo: "reintentar" }
  | { tipo: "verificando" }
  | { tipo: "requiereConexion" }
  | { tipo: "actualizarConConexion"; actualizacion: ActualizacionVista }
  | { tipo: "actualizar"; actualizacion: ActualizacionVista }
  | { tipo: "jugar" }
  | { tipo: "eliminado" }
  | { tipo: "pronto" }
  | { tipo: "celular" }
  | { tipo: "web" }
  | { tipo: "instalarSinConexion" }
  | { tipo: "instalar" }
  | { tipo: "noDisponible" };

/** What the library shows of a pending update. */
export interface ActualizacionVista {
  version: string;
  bytes: number;
  obligatoria: boolean;
}

export function accionPrincipal(d: {
  juego: CatalogGame;
  enCurso: boolean;
  entrada?: DownloadEntry;
  instalado: boolean;
  sinConexion: boolean;
  plataforma?: string;
  actualizacion?: ActualizacionVista | null;
}): AccionPrincipal {
  const { juego, entrada } = d;
  if (d.enCurso) return { tipo: "jugando" };
  if (entrada && (entrada.phase === "downloading" || entrada.phase === "retrying")) {
    return { tipo: "progreso", pct: Math.floor(porcentaje(entrada)) };
  }
  if (entrada?.phase === "paused") return { tipo: "reanudar" };
  if (entrada?.phase === "error") return { tipo: "reintentar" };
  if (entrada?.phase === "verifying") return { tipo: "verificando" };
  if (d.instalado && d.sinConexion && juego.requiresConnection) return { tipo: "requiereConexion" };
  const actualizacion = d.instalado && juego.unavailable !== "eliminado" ? d.actualizacion : null;
  if (actualizacion && d.sinConexion && actualizacion.obligatoria) {
    return { tipo: "actualizarConConexion", actualizacion };
  }
  if (actualizacion && !d.sinConexion) return { tipo: "actualizar", actualizacion };
  if (d.instalado) return { tipo: "jugar" };
  if (juego.unavailable === "eliminado") return { tipo: "eliminado" };
  if (juego.comingSoon) return { tipo: "pronto" };
  if (soloCelular(juego)) return { tipo: "celular" };
  if (soloWebYCelular(juego)) return { tipo: "web" };
  if (disponibleAqui(juego, d.plataforma)) return { tipo: d.sinConexion ? "instalarSinConexion" : "instalar" };
  return { tipo: "noDisponible" };
}

/** A queue entry that has not finished yet. */
export const sinTerminar = (e: DownloadEntry | undefined) => !!e && e.phase !== "done";
