// Offline mode: the signed offline pass (with a check against the clock being turned back) and the
// queue of achievements and play sessions kept, encrypted, until the platform can take them.
import { almacenLocal } from "../nucleo/almacenLocal";
import type { ContenidoPase, MotivoPase, VerificacionPase } from "../nucleo/contrato";
import { textoError, type PuenteNativo } from "../nucleo/puente";
import type { ClienteApi } from "./clienteApi";
import type { SesionActual } from "./sesion";

export const TOLERANCIA_RELOJ_MS = 3_600_000;
const DIA_MS = 86_400_000;
const EVENTOS_POR_PEDIDO = 200;
const PEDIDOS_POR_SINCRONIZACION = 20;
const NOMBRE_PASE = "pase";
const NOMBRE_RELOJ = "reloj";
const NOMBRE_COLA = "cola-sin-conexion";
const CLAVE_COLA_LOCAL = "velquora.cola";

export type { ContenidoPase, MotivoPase } from "../nucleo/contrato";

export type EstadoPase = { ok: true; contenido: ContenidoPase } | { ok: false; motivo: MotivoPase };

/** `usuario`, kept on this computer only: whose account the event goes to. Older queues have none. */
export type EventoSinConexion = (
  | { id: string; tipo: "logro"; juego: string; codigo: string; ocurridoEn: string }
  | { id: string; tipo: "sesion"; juego: string; inicio: string; fin: string }
) & { usuario?: string };

export interface ResultadoSincronizacion {
  resultados: { id: string; [campo: string]: unknown }[];
  logros: number;
  segundos: number;
  avatares: unknown[];
}

type Puente = Pick<PuenteNativo, "esNativo" | "invocar">;

interface Entorno {
  clienteApi: ClienteApi;
  puente: Puente;
  ahora?: () => number;
  nuevoUuid?: () => string;
}

export function diasRestantes(contenido: Pick<ContenidoPase, "vence">, ahora = Date.now()): number {
  return Math.max(0, Math.floor((contenido.vence - ahora) / DIA_MS));
}

export function crearPaseSinConexion(entorno: Entorno) {
  const { puente } = entorno;
  const ahora = entorno.ahora ?? Date.now;
  const leer = (nombre: string) => puente.invocar("seguro_leer", { nombre });
  const guardar = (nombre: string, valor: string) => puente.invocar("seguro_guardar", { nombre, valor });
  const verificar = (pase: string) => puente.invocar("pase_verificar", { pase }).catch((): VerificacionPase => ({}));

  /** Fails when the clock is more than an hour behind the latest time seen; else moves that time up. */
  async function relojEnOrden(): Promise<boolean> {
    const texto = await leer(NOMBRE_RELOJ).catch(() => null);
    const ultimo = Number(texto ?? 0) || 0;
    const t = ahora();
    if (ultimo !== 0 && t < ultimo - TOLERANCIA_RELOJ_MS) return false;
    if (t > ultimo) await guardar(NOMBRE_RELOJ, String(t)).catch(() => {});
    return true;
  }

  return {
    /** Asks the platform for a fresh pass; only a pass the shell accepts replaces the stored one. */
    async renovar(): Promise<boolean> {
      if (!puente.esNativo) return false;
      let pase: unknown;
      try {
        pase = (await entorno.clienteApi<{ pase?: unknown }>("/auth/pase-sin-conexion", { method: "POST" }))?.pase;
      } catch (e) {
        console.error("[Velquora] No se pudo renovar el pase sin conexión:", textoError(e));
        return false;
      }
      const revision = typeof pase === "string" && pase !== "" ? await verificar(pase) : {};
      // A build without a verification key can check no pass; its stored pass still tells the user so.
      const aceptado = (revision.ok === true && revision.contenido) || revision.motivo === "sin_clave";
      if (typeof pase !== "string" || !aceptado) {
        console.error("[Velquora] No se pudo renovar el pase sin conexión:", revision.motivo ?? "respuesta sin pase");
        return false;
      }
      try {
        await guardar(NOMBRE_PASE, pase);
        await guardar(NOMBRE_RELOJ, String(ahora()));
      } catch (e) {
        console.error("[Velquora] No se pudo guardar el pase:", textoError(e));
      }
      return true;
    },

    async estado(usuarioId?: string | null): Promise<EstadoPase> {
      if (!puente.esNativo) return { ok: false, motivo: "sin_pase" };
      const pase = await leer(NOMBRE_PASE).catch(() => null);
      if (typeof pase !== "string" || pase === "") return { ok: false, motivo: "sin_pase" };
      if (!(await relojEnOrden())) return { ok: false, motivo: "reloj" };
      const r = await verificar(pase);
      if (r.ok !== true || !r.contenido) return { ok: false, motivo: r.motivo ?? "formato" };
      if (usuarioId && r.contenido.sub !== usuarioId) return { ok: false, motivo: "otro_usuario" };
      return { ok: true, contenido: r.contenido };
    },

    diasRestantes: (contenido: Pick<ContenidoPase, "vence">) => diasRestantes(contenido, ahora()),
  };
}

const conDueno = (e: EventoSinConexion, usuario: string | null): EventoSinConexion =>
  usuario === null ? e : { ...e, usuario };

/** The stored queue could not be read; nothing is written over it. */
export class ColaIlegible extends Error {
  constructor(causa: string) {
    super(`No se pudo leer la cola sin conexión: ${causa}`);
    this.name = "ColaIlegible";
  }
}

export function crearColaSinConexion(entorno: Entorno & { sesion: Pick<SesionActual, "get" | "alCambiar"> }) {
  const { puente, clienteApi, sesion } = entorno;
  const ahora = entorno.ahora ?? Date.now;
  const nuevoUuid = entorno.nuevoUuid ?? (() => crypto.randomUUID());
  let cadena: Promise<unknown> = Promise.resolve();
  let sincronizando: Promise<ResultadoSincronizacion | null> | null = null;

  // Whose events are queued: the signed-in user's, or, once a session ended by itself, still the user whose
  // games may be running. An event goes to the platform only under its own user's session.
  let ultimoUsuario: string | null = null;
  const usuarioAhora = () => sesion.get()?.user.id ?? null;
  const dueno = () => (ultimoUsuario = usuarioAhora() ?? ultimoUsuario);
  sesion.alCambiar(() => void dueno());
  const deQuien = (e: EventoSinConexion, usuario: string | null) => e.usuario === undefined || e.usuario === usuario;
  const paraEnviar = ({ usuario: _, ...evento }: EventoSinConexion) => evento;

  // Every read-modify-write of the queue waits for the previous one; a failure does not stop the next.
  function enCadena<T>(paso: () => Promise<T>): Promise<T> {
    const resultado = cadena.then(paso);
    cadena = resultado.catch(() => {});
    return resultado;
  }

  // Only "nothing stored" is an empty queue. A store that fails, or a value that is not a list, is an
  // error: writing after it would replace every event still waiting.
  async function leerCola(): Promise<EventoSinConexion[]> {
    let texto: unknown;
    if (puente.esNativo) {
      try {
        texto = await puente.invocar("seguro_leer", { nombre: NOMBRE_COLA });
      } catch (e) {
        throw new ColaIlegible(textoError(e));
      }
    } else {
      const local = almacenLocal.get<unknown>(CLAVE_COLA_LOCAL, null);
      texto = local === null ? null : JSON.stringify(local);
    }
    if (texto === null || texto === undefined || texto === "") return [];
    let lista: unknown;
    try {
      lista = JSON.parse(String(texto));
    } catch {
      throw new ColaIlegible("no es JSON");
    }
    if (!Array.isArray(lista)) throw new ColaIlegible("no es una lista");
    return lista as EventoSinConexion[];
  }

  async function escribirCola(lista: EventoSinConexion[]): Promise<void> {
    if (!puente.esNativo) {
      almacenLocal.set(CLAVE_COLA_LOCAL, lista);
      return;
    }
    await puente.invocar("seguro_guardar", { nombre: NOMBRE_COLA, valor: JSON.stringify(lista) });
  }

  async function quitarConfirmados(ids: Set<string>): Promise<void> {
    await enCadena(async () => {
      const lista = await leerCola();
      await escribirCola(lista.filter((e) => !ids.has(e.id)));
    });
  }

  async function sincronizarTodo(): Promise<ResultadoSincronizacion | null> {
    const total: ResultadoSincronizacion = { resultados: [], logros: 0, segundos: 0, avatares: [] };
    const usuario = usuarioAhora();
    if (usuario === null) return null;
    dueno();
    try {
      for (let i = 0; i < PEDIDOS_POR_SINCRONIZACION; i++) {
        // Another account's events wait for its own sign-in; a session that changes meanwhile sends nothing.
        const lista = (await enCadena(leerCola)).filter((e) => deQuien(e, usuario));
        if (lista.length === 0) break;
        const r = await clienteApi<Partial<ResultadoSincronizacion>>("/sincronizar/sin-conexion", {
          method: "POST",
          body: JSON.stringify({ eventos: lista.slice(0, EVENTOS_POR_PEDIDO).map(paraEnviar) }),
          usuario,
        });
        const resultados = Array.isArray(r?.resultados) ? r.resultados : [];
        const ids = new Set(resultados.map((x) => x?.id).filter((id): id is string => typeof id === "string"));
        total.resultados.push(...resultados);
        total.logros += Number(r?.logros) || 0;
        total.segundos += Number(r?.segundos) || 0;
        if (Array.isArray(r?.avatares)) total.avatares.push(...r.avatares);
        if (ids.size === 0) break;
        await quitarConfirmados(ids);
      }
      return total;
    } catch (e) {
      console.error("[Velquora] La cola sin conexión queda para después:", e instanceof Error ? e.message : e);
      return total.resultados.length > 0 ? total : null;
    }
  }

  return {
    /** Queues an achievement unless the same one is already waiting. */
    logro(juego: string, codigo: string): Promise<boolean> {
      return enCadena(async () => {
        const usuario = dueno();
        const lista = await leerCola();
        const igual = (e: EventoSinConexion) =>
          e.tipo === "logro" && e.juego === juego && e.codigo === codigo && deQuien(e, usuario);
        if (lista.some(igual)) return false;
        const ocurridoEn = new Date(ahora()).toISOString();
        const evento: EventoSinConexion = { id: nuevoUuid(), tipo: "logro", juego, codigo, ocurridoEn };
        await escribirCola([...lista, conDueno(evento, usuario)]);
        return true;
      });
    },

    sesion(juego: string, segundos: number): Promise<boolean> {
      if (!(segundos >= 1)) return Promise.resolve(false);
      return enCadena(async () => {
        const usuario = dueno();
        const lista = await leerCola();
        const fin = ahora();
        const evento: EventoSinConexion = {
          id: nuevoUuid(),
          tipo: "sesion",
          juego,
          inicio: new Date(fin - segundos * 1000).toISOString(),
          fin: new Date(fin).toISOString(),
        };
        await escribirCola([...lista, conDueno(evento, usuario)]);
        return true;
      });
    },

    /** Single flight; the queue keeps whatever the platform did not confirm. */
    sincronizar(): Promise<ResultadoSincronizacion | null> {
      sincronizando ??= sincronizarTodo().finally(() => {
        sincronizando = null;
      });
      return sincronizando;
    },
  };
}

export type PaseSinConexion = ReturnType<typeof crearPaseSinConexion>;
export type ColaSinConexion = ReturnType<typeof crearColaSinConexion>;
