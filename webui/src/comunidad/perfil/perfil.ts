// The profile dialog's state: which player it shows, the answer for that player only, the relation actions'
// busy mark and note; and how its times, places and buttons read.
import type { ClienteApi } from "../../cuenta/clienteApi";
import { respuestaInvalida } from "../../cuenta/formas";
import { caminos } from "../../cuenta/rutas";
import { crearEstado } from "../../nucleo/emisor";
import { textoError } from "../../nucleo/puente";
import { localeDe, numero } from "../../textos/formato";
import { revisarPerfilPublico, type Perfil } from "./formasPerfil";

const PASOS: [limite: number, tamano: number, unidad: Intl.RelativeTimeFormatUnit][] = [
  [60, 1, "second"],
  [3_600, 60, "minute"],
  [86_400, 3_600, "hour"],
  [2_592_000, 86_400, "day"],
  [31_536_000, 2_592_000, "month"],
  [Infinity, 31_536_000, "year"],
];

/** "hace 3 horas", "yesterday": the nearest whole unit of the signed distance to now; "" for no time. */
export function tiempoRelativo(momento: string | undefined, ahora: number, ingles: boolean): string {
  const ms = momento === undefined ? NaN : Date.parse(momento);
  if (!Number.isFinite(ms)) return "";
  const segundos = (ms - ahora) / 1000;
  const [, tamano, unidad] = PASOS.find(([limite]) => Math.abs(segundos) < limite) ?? PASOS[PASOS.length - 1];
  // Halves round away from zero the same way before and after now; `+ 0` turns -0 into 0 ("now").
  const valor = Math.sign(segundos) * Math.round(Math.abs(segundos / tamano)) + 0;
  return new Intl.RelativeTimeFormat(localeDe(ingles), { numeric: "auto" }).format(valor, unidad);
}

/** "1st place", "2.º puesto". */
export function textoPuesto(puesto: number, ingles: boolean): string {
  if (!ingles) return `${puesto}.º puesto`;
  const sufijo = puesto === 1 ? "st" : puesto === 2 ? "nd" : puesto === 3 ? "rd" : "th";
  return `${puesto}${sufijo} place`;
}

/** Hours with at most one decimal in the language's form. */
export const textoHoras = (horas: number, ingles: boolean) => numero(horas, ingles, { maximumFractionDigits: 1 });

export type BotonRelacion =
  "mensaje" | "agregar" | "cancelar" | "aceptar" | "rechazar" | "desbloquear" | "reportar" | "reportarFoto";

/** The relation's buttons; a pending request without its id offers nothing to act on. */
export function botonesRelacion(p: Pick<Perfil, "relacion" | "solicitudId" | "avatar">): BotonRelacion[] {
  const conSolicitud = p.solicitudId !== undefined;
  const propios: Record<Perfil["relacion"], BotonRelacion[]> = {
    yo: [],
    amigo: ["mensaje"],
    ninguna: ["agregar"],
    enviada: conSolicitud ? ["cancelar"] : [],
    recibida: conSolicitud ? ["aceptar", "rechazar"] : [],
    bloqueado: ["desbloquear"],
  };
  if (p.relacion === "yo") return [];
  return [...propios[p.relacion], "reportar", ...(p.avatar?.propia ? (["reportarFoto"] as const) : [])];
}

/** Obtained over total in whole percent, at most 100. */
export const porcentajeLogros = (obtenidos: number, total: number) =>
  total > 0 ? Math.min(100, Math.round((obtenidos / total) * 100)) : 0;

export interface EstadoPerfil {
  /** The player shown; null while closed. */
  id: string | null;
  perfil: Perfil | null;
  error: string | null;
  ocupado: boolean;
  nota: string | null;
}

const CERRADO: EstadoPerfil = { id: null, perfil: null, error: null, ocupado: false, nota: null };

export function crearVistaPerfil(entorno: { clienteApi: ClienteApi }) {
  const estado = crearEstado<EstadoPerfil>(CERRADO);
  // Only the latest request's answer counts: another player opened meanwhile, or a newer reload, wins.
  let pedido = 0;
  const cambiar = (c: Partial<EstadoPerfil>) => estado.set({ ...estado.get(), ...c });

  async function cargar(): Promise<void> {
    const id = estado.get().id;
    if (id === null) return;
    const mio = ++pedido;
    try {
      const perfil = revisarPerfilPublico(await entorno.clienteApi<unknown>(caminos.perfil(id)));
      if (mio !== pedido || estado.get().id !== id) return;
      // An answer about someone else (the server followed a rename or an alias) is not this player's.
      if (perfil.id !== id) throw respuestaInvalida();
      cambiar({ perfil, error: null });
    } catch (e) {
      if (mio === pedido && estado.get().id === id) cambiar({ error: textoError(e) });
    }
  }

  return {
    subscribe: estado.subscribe,
    estado: estado.get,
    /** Shows this player (loading them when they are not the one shown); null closes. */
    mostrar(id: string | null): Promise<void> {
      if (id === estado.get().id) return Promise.resolve();
      pedido++;
      estado.set({ ...CERRADO, id });
      return cargar();
    },
    recargar: cargar,
    /** A relation action: busy meanwhile, its text as the note, then the profile again; a failure is the note. */
    async accion(hacer: () => Promise<string | void>): Promise<void> {
      const id = estado.get().id;
      if (id === null || estado.get().ocupado) return;
      cambiar({ ocupado: true, nota: null });
      try {
        const texto = await hacer();
        if (estado.get().id !== id) return;
        if (typeof texto === "string" && texto !== "") cambiar({ nota: texto });
        await cargar();
      } catch (e) {
        if (estado.get().id === id) cambiar({ nota: textoError(e) });
      } finally {
        if (estado.get().id === id) cambiar({ ocupado: false });
      }
    },
  };
}

export type VistaPerfil = ReturnType<typeof crearVistaPerfil>;
