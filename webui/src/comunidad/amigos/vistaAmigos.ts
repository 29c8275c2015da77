// How the friends list reads: its sections and order, a presence's words and dot, the friend code.
import { tituloJuego } from "../../textos/titulosJuegos";
import type { TablaTextos } from "../../textos/app";
import type { ClaveTextoChat } from "../comun/textosChat";
import {
  estaDesconectado,
  type Amigo,
  type EstadoChatAmigos,
  type Presencia,
  type Relacion,
  type ResultadoBusqueda,
} from "../comun/tiposChat";

const COTEJO = new Intl.Collator("es", { sensitivity: "base" });

/** Unread first, then the name in Spanish order, ignoring case and accents. */
export const ordenAmigos = (a: Amigo, b: Amigo) => b.noLeidos - a.noLeidos || COTEJO.compare(a.usuario, b.usuario);

export type ListasRelacion = Pick<EstadoChatAmigos, "amigos" | "enviadas" | "recibidas">;

/**
 * What a search result is to the user now. The lists follow every change of the friends (a request taken
 * or sent elsewhere), so where they name the user they win over the search's answer.
 */
export function relacionActual(r: ResultadoBusqueda, listas: ListasRelacion): Relacion {
  if (listas.amigos.some((a) => a.id === r.id)) return "amigo";
  if (listas.enviadas.some((s) => s.usuario.id === r.id)) return "enviada";
  if (listas.recibidas.some((s) => s.usuario.id === r.id)) return "recibida";
  return r.relacion;
}

export interface SeccionAmigos {
  clave: "playing" | "online" | "offline";
  amigos: Amigo[];
}

/** Playing, online and offline, each only when it has someone. */
export function seccionesAmigos(amigos: readonly Amigo[]): SeccionAmigos[] {
  const de = (f: (a: Amigo) => boolean) => amigos.filter(f).sort(ordenAmigos);
  const secciones: SeccionAmigos[] = [
    { clave: "playing", amigos: de((a) => !estaDesconectado(a.presencia) && a.presencia.juego !== null) },
    { clave: "online", amigos: de((a) => !estaDesconectado(a.presencia) && a.presencia.juego === null) },
    { clave: "offline", amigos: de((a) => estaDesconectado(a.presencia)) },
  ];
  return secciones.filter((s) => s.amigos.length > 0);
}

export function textoPresencia(p: Presencia, t: TablaTextos<ClaveTextoChat>): string {
  if (estaDesconectado(p)) return t.disconnected;
  if (p.juego) return `${t.playing} ${tituloJuego(p.juego.slug, p.juego.nombre)}`;
  return p.estado === "ausente" ? t.away : t.connected;
}

export const conMovil = (p: Presencia) => p.movil && !estaDesconectado(p);

/** ABCD1234 shows as ABCD-1234. */
export const codigoVisible = (codigo: string) =>
  codigo.length > 4 ? `${codigo.slice(0, 4)}-${codigo.slice(4)}` : codigo;

/** Friends whose presence is anything but offline. */
export const cuantosConectados = (amigos: readonly Amigo[]) =>
  amigos.filter((a) => !estaDesconectado(a.presencia)).length;

/** Heights of the list's lines in pixels (the stylesheet keeps them exact). */
export const ALTO_TITULO = 30;
export const ALTO_FILA = 48;

export type LineaLista =
  | { tipo: "titulo"; clave: SeccionAmigos["clave"]; cuantos: number }
  | { tipo: "amigo"; amigo: Amigo; seccion: SeccionAmigos["clave"] };

/** The sections as one run of lines: each title followed by its friends. */
export const lineasLista = (secciones: readonly SeccionAmigos[]): LineaLista[] =>
  secciones.flatMap((s) => [
    { tipo: "titulo" as const, clave: s.clave, cuantos: s.amigos.length },
    ...s.amigos.map((amigo) => ({ tipo: "amigo" as const, amigo, seccion: s.clave })),
  ]);

/**
 * Which lines a scrolled view of `alto` pixels shows, with `margen` pixels drawn beyond each edge, and the
 * space the lines left out take above and below. A long list draws only what can be seen.
 */
export function ventanaLista(lineas: readonly LineaLista[], arriba: number, alto: number, margen = ALTO_FILA * 4) {
  const altoDe = (l: LineaLista) => (l.tipo === "titulo" ? ALTO_TITULO : ALTO_FILA);
  const total = lineas.reduce((s, l) => s + altoDe(l), 0);
  const desdePx = Math.max(0, arriba - margen);
  const hastaPx = arriba + alto + margen;
  let y = 0;
  let desde = lineas.length;
  let antes = 0;
  for (let i = 0; i < lineas.length; i++) {
    const h = altoDe(lineas[i]);
    if (y + h > desdePx) {
      desde = i;
      antes = y;
      break;
    }
    y += h;
  }
  let hasta = desde;
  let fin = antes;
  while (hasta < lineas.length && fin < hastaPx) {
    fin += altoDe(lineas[hasta]);
    hasta += 1;
  }
  return { desde, hasta, antes, despues: total - fin };
}
