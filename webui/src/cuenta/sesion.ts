// The signed-in session, kept in the shell's secure store and shared by both windows: a window that
// saves it tells the others with the page event `sesion-cambio`, and each reloads it. The session's records
// and their checks live here together.
import { almacenLocal } from "../nucleo/almacenLocal";
import { crearEmisor, crearEstado } from "../nucleo/emisor";
import { claseError, puenteNativo, textoError, type PuenteNativo } from "../nucleo/puente";
import { LLAVERO_EN_ESPERA } from "../nucleo/contrato";
import { esObjeto, respuestaInvalida, texto } from "./formas";

export interface Usuario {
  id: string;
  username: string;
  email: string;
  level?: number;
  role?: string;
  avatar?: { url?: string; url64?: string; propia?: boolean; [campo: string]: unknown } | null;
  emailVerified?: boolean;
  [campo: string]: unknown;
}

export interface Sesion {
  token: string;
  refreshToken: string;
  user: Usuario;
  [campo: string]: unknown;
}

/**
 * The user record: an id is required; a field the page reads that has another kind is dropped (the
 * record may be a partial one merged into the session), others stay as sent.
 */
export function revisarUsuario(valor: unknown): Usuario {
  if (!esObjeto(valor) || typeof valor.id !== "string" || valor.id === "") throw respuestaInvalida();
  const usuario = { ...valor, id: valor.id } as Usuario;
  for (const [clave, tipo] of [
    ["username", "string"],
    ["email", "string"],
    ["level", "number"],
    ["role", "string"],
    ["emailVerified", "boolean"],
    ["avatar", "object"],
  ] as const) {
    if (clave in valor && (typeof valor[clave] !== tipo || Array.isArray(valor[clave]))) delete usuario[clave];
  }
  return usuario;
}

/** A session as sign-in and renewal answer it: both tokens and a valid user. */
export function revisarSesion(valor: unknown): Sesion {
  if (!esObjeto(valor) || !texto(valor.token) || typeof valor.refreshToken !== "string") throw respuestaInvalida();
  return { ...valor, token: valor.token as string, refreshToken: valor.refreshToken, user: revisarUsuario(valor.user) };
}

export const EVENTO_SESION = "sesion-cambio";
const NOMBRE_SEGURO = "sesion";
const CLAVE_LOCAL = "velquora.session";

type Puente = Pick<PuenteNativo, "esNativo" | "invocar" | "escuchar" | "emitir">;

/** Whether the session in memory is also in the store; `reintentando` while the user's retry runs. */
interface GuardadoSesion {
  sinGuardar: boolean;
  reintentando: boolean;
}

/** What the store answered: a session, nothing stored, or a store that could not be read. */
type Lectura = { ok: true; sesion: Sesion | null } | { ok: false; llavero: boolean };

/** The saved session is there, but the keyring has not given the key to read it yet. */
export class LlaveroEnEspera extends Error {
  constructor() {
    super(LLAVERO_EN_ESPERA);
  }
}

/** A stored value that is not a whole session counts as none. */
function completa(valor: unknown): Sesion | null {
  try {
    return revisarSesion(valor);
  } catch {
    return null;
  }
}

function parsear(texto: unknown): Sesion | null {
  if (typeof texto !== "string" || texto === "") return null;
  try {
    return completa(JSON.parse(texto));
  } catch {
    return null;
  }
}

export function crearSesionActual(puente: Puente) {
  const emisor = crearEmisor();
  const guardado = crearEstado<GuardadoSesion>({ sinGuardar: false, reintentando: false });
  let actual: Sesion | null = null;
  let escuchando = false;
  let reintento: Promise<boolean> | null = null;

  // Bumped by every `set`: a read that was on its way meanwhile holds an older value and is dropped.
  let cambios = 0;

  async function leer(): Promise<Lectura> {
    if (!puente.esNativo) return { ok: true, sesion: completa(almacenLocal.get<unknown>(CLAVE_LOCAL, null)) };
    try {
      return {
        ok: true,
        sesion: parsear(await puente.invocar("seguro_leer", { nombre: NOMBRE_SEGURO })),
      };
    } catch (e) {
      return { ok: false, llavero: claseError(e) === "espera" };
    }
  }

  /** Saves and announces the value; false when the store refused it. */
  async function guardar(valor: Sesion | null): Promise<boolean> {
    if (!puente.esNativo) {
      if (valor) almacenLocal.set(CLAVE_LOCAL, valor);
      else almacenLocal.remove(CLAVE_LOCAL);
      return true;
    }
    const antes = cambios;
    // Only the outcome for the value still held says whether the session is remembered.
    const anotar = (sinGuardar: boolean) => {
      if (cambios === antes) anotarGuardado(sinGuardar);
    };
    try {
      if (valor) await puente.invocar("seguro_guardar", { nombre: NOMBRE_SEGURO, valor: JSON.stringify(valor) });
      else await puente.invocar("seguro_borrar", { nombre: NOMBRE_SEGURO });
    } catch (e) {
      // The session keeps working in this window's memory.
      console.error("[Velquora] No se pudo guardar la sesión en el almacén seguro:", textoError(e));
      anotar(valor !== null);
      return false;
    }
    anotar(false);
    // Only a saved session is announced: the event reaches this window too, and reloading a store
    // that still holds the old value would undo the change in memory.
    await puente.emitir(EVENTO_SESION, null).catch(() => {});
    return true;
  }

  function anotarGuardado(sinGuardar: boolean) {
    if (guardado.get().sinGuardar !== sinGuardar) guardado.set({ ...guardado.get(), sinGuardar });
  }

  function reemplazar(valor: Sesion | null) {
    cambios += 1;
    actual = valor;
    emisor.emit();
  }

  /** The keyring is asked again only on the user's decision: one unlock prompt each. */
  async function pedirLlavero(): Promise<void> {
    if (puente.esNativo) await puente.invocar("seguro_reintentar").catch(() => null);
  }

  async function reintentarGuardar(): Promise<boolean> {
    guardado.set({ ...guardado.get(), reintentando: true });
    try {
      await pedirLlavero();
      return actual ? await guardar(actual) : true;
    } finally {
      guardado.set({ ...guardado.get(), reintentando: false });
    }
  }

  const sesionActual = {
    get: (): Sesion | null => actual,
    alCambiar: emisor.subscribe,
    /** Whether the held session could be saved, for the notice that it will not be remembered. */
    guardado: guardado.get,
    alCambiarGuardado: guardado.subscribe,

    async set(valor: Sesion | null): Promise<void> {
      reemplazar(valor);
      await guardar(valor);
    },

    /** The user's "Retry" on the start-up wait: the keyring is asked again before the next load. */
    pedirLlavero,

    /** The user's "Retry" for a session that could not be saved; one attempt at a time. */
    reintentarGuardar(): Promise<boolean> {
      reintento ??= reintentarGuardar().finally(() => (reintento = null));
      return reintento;
    },

    /** First load at page start; does not notify (nothing is rendered yet). Fails with
     * `LlaveroEnEspera` while a saved session waits for the keyring: taking it for none would sign the
     * user out. */
    async cargar(): Promise<void> {
      const antes = cambios;
      const lectura = await leer();
      if (!lectura.ok && lectura.llavero) throw new LlaveroEnEspera();
      if (lectura.ok && cambios === antes) actual = lectura.sesion;
      if (puente.esNativo) {
        // A session left in local storage by older versions moves into the secure store; it is kept
        // where it is until the store has taken it.
        const sobrante = completa(almacenLocal.get<unknown>(CLAVE_LOCAL, null));
        const usarSobrante = sobrante !== null && actual === null;
        if (usarSobrante) actual = sobrante;
        if (!usarSobrante || (await guardar(sobrante))) almacenLocal.remove(CLAVE_LOCAL);
      }
      if (!escuchando) {
        escuchando = true;
        await puente.escuchar(EVENTO_SESION, () => void sesionActual.recargar(true)).catch(() => {});
      }
    },

    /** Takes what the store holds now; a store that cannot be read leaves the session as it is. While
     * the held session could not be saved, the store has nothing newer unless another window announced
     * a save (`anunciado`): a renewal must not take the empty store for a sign-out. */
    async recargar(anunciado = false): Promise<void> {
      if (guardado.get().sinGuardar && actual !== null && !anunciado) return;
      const antes = cambios;
      const lectura = await leer();
      if (!lectura.ok || cambios !== antes) return;
      if (JSON.stringify(lectura.sesion) !== JSON.stringify(actual)) reemplazar(lectura.sesion);
      anotarGuardado(false);
    },
  };
  return sesionActual;
}

export type SesionActual = ReturnType<typeof crearSesionActual>;

export const sesionActual: SesionActual = crearSesionActual(puenteNativo);
