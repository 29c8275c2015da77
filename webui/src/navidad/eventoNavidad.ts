// The December event: whether it runs now, the advent calendar's day and its gifts. The server says the
// window and the calendar; the day is the page's own, in the platform's time (three hours behind UTC).
import { crearEstado } from "../nucleo/emisor";
import { senalConPlazo } from "../nucleo/plazo";

export const REFETCH_MS = 1_800_000;
export const REEVALUAR_MS = 300_000;
export const ESPERA_PEDIDO_MS = 10_000;
const TRES_HORAS_MS = 3 * 3_600_000;

export interface RegaloNavidad {
  slug: string;
  titulo: string;
  portada: string;
  capsula: string | null;
  banner: string | null;
  genero: string | null;
  plataformas: string[];
}

export interface DiaNavidad {
  dia: number;
  abierto: boolean;
  juego: RegaloNavidad | null;
}

export interface EstadoNavidad {
  activo: boolean;
  hoy: number;
  anio: number;
  calendario: DiaNavidad[];
}

export const INACTIVO: EstadoNavidad = { activo: false, hoy: 0, anio: 0, calendario: [] };

type Crudo = Record<string, unknown>;
const esObjeto = (v: unknown): v is Crudo => typeof v === "object" && v !== null && !Array.isArray(v);
const lleno = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);

function instante(v: unknown): number | null {
  if (typeof v !== "string") return null;
  const ms = Date.parse(v);
  return Number.isNaN(ms) ? null : ms;
}

function regalo(v: unknown): RegaloNavidad | null {
  if (!esObjeto(v)) return null;
  const slug = lleno(v.slug);
  if (slug === null || typeof v.titulo !== "string") return null;
  return {
    slug,
    titulo: v.titulo,
    portada: typeof v.portada === "string" ? v.portada : "",
    capsula: lleno(v.capsula),
    banner: lleno(v.banner),
    genero: lleno(v.genero),
    plataformas: Array.isArray(v.plataformas) ? v.plataformas.filter((p): p is string => typeof p === "string") : [],
  };
}

/** The state the raw answer gives at that moment; anything unreadable is the inactive state. */
export function derivar(crudo: unknown, ahora: number): EstadoNavidad {
  if (!esObjeto(crudo)) return INACTIVO;
  const desde = instante(crudo.desde);
  const hasta = instante(crudo.hasta);
  if (crudo.activo !== true || desde === null || hasta === null || ahora < desde || ahora >= hasta) return INACTIVO;
  const anio = new Date(desde - TRES_HORAS_MS).getUTCFullYear();
  const calendario = (Array.isArray(crudo.calendario) ? crudo.calendario : [])
    .filter(
      (e): e is Crudo => esObjeto(e) && Number.isInteger(e.dia) && (e.dia as number) >= 1 && (e.dia as number) <= 24,
    )
    .map((e) => {
      const abierto = e.abierto === true;
      return { dia: e.dia as number, abierto, juego: abierto ? regalo(e.juego) : null };
    })
    .sort((a, b) => a.dia - b.dia);
  const local = new Date(ahora - TRES_HORAS_MS);
  const y = local.getUTCFullYear();
  let hoy: number;
  if (y > anio) hoy = 24;
  else if (y < anio || local.getUTCMonth() < 11) hoy = 0;
  else hoy = Math.min(local.getUTCDate(), 24);
  return { activo: true, hoy, anio, calendario };
}

/** Today's gift: the open calendar day that is today, with a valid game. */
export const regaloDeHoy = (e: EstadoNavidad): RegaloNavidad | null =>
  e.calendario.find((d) => d.dia === e.hoy && d.abierto)?.juego ?? null;

/** The days still to open after today, at most `maximo`, each with its weekday (0 = Sunday) in December. */
export function proximosDias(e: EstadoNavidad, maximo = 6): { dia: number; semana: number }[] {
  const dias: { dia: number; semana: number }[] = [];
  for (let d = e.hoy + 1; d <= 24 && dias.length < maximo; d++) {
    dias.push({ dia: d, semana: new Date(Date.UTC(e.anio, 11, d)).getUTCDay() });
  }
  return dias;
}

export interface EntornoNavidad {
  /** The raw answer of the event, or null when there is none (offline, failed, unreadable). */
  pedir(): Promise<unknown>;
  ahora(): number;
  /** Calls back whenever connectivity comes back online; returns the unsubscribe. */
  alVolverEnLinea(fn: () => void): () => void;
}

/** The event's store: it starts with the page's first subscription and runs for the life of the page. */
export function crearEventoNavidad(entorno: EntornoNavidad) {
  const estado = crearEstado<EstadoNavidad>(INACTIVO);
  let crudo: unknown = null;
  let iniciado = false;

  const reevaluar = () => {
    const nuevo = derivar(crudo, entorno.ahora());
    if (JSON.stringify(nuevo) !== JSON.stringify(estado.get())) estado.set(nuevo);
  };
  // Two fetches may cross: only the latest asked decides.
  let ultimo = 0;
  const traer = async () => {
    const n = ++ultimo;
    let respuesta: unknown;
    try {
      respuesta = await entorno.pedir();
    } catch {
      respuesta = null;
    }
    if (n !== ultimo) return;
    crudo = respuesta;
    reevaluar();
  };
  const iniciar = () => {
    if (iniciado) return;
    iniciado = true;
    void traer();
    setInterval(() => void traer(), REFETCH_MS);
    setInterval(reevaluar, REEVALUAR_MS);
    entorno.alVolverEnLinea(() => void traer());
  };

  return {
    subscribe(oyente: () => void) {
      const quitar = estado.subscribe(oyente);
      iniciar();
      return quitar;
    },
    estado: estado.get,
  };
}

export type EventoNavidad = ReturnType<typeof crearEventoNavidad>;

/** The plain request of the event: no sign-in, not through the API client, ten seconds at most. */
export function pedirNavidad(opciones: {
  url: string;
  version: string;
  sinConexion: () => boolean;
  fetch?: typeof fetch;
}): Promise<unknown> {
  if (opciones.sinConexion()) return Promise.resolve(null);
  const pedir = opciones.fetch ?? fetch;
  const { signal, soltar } = senalConPlazo(ESPERA_PEDIDO_MS);
  return pedir(opciones.url, { headers: { "X-Velquora-Launcher": opciones.version }, signal })
    .then((r) => (r.ok ? r.json() : null))
    .catch(() => null)
    .finally(soltar);
}
