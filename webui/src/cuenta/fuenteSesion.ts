// Who is signed in, for the start-up and the frame: the session held by `sesionActual` in the secure
// store, read through the account store.
import { autenticacion, sesionActual, usarSesion } from "./api";
import type { Sesion, Usuario } from "./sesion";

export type UsuarioSesion = Usuario;
export type SesionUsuario = Sesion;

export const fuenteSesion = {
  subscribe: autenticacion.subscribe,
  getSession: autenticacion.getSession,
  setSession: (sesion: SesionUsuario | null) => void sesionActual.set(sesion),
  /** First load at start-up; settles whether or not a session was found. */
  cargar: (): Promise<void> => sesionActual.cargar(),
  /** Before a Retry of that load: the keyring is asked again. */
  pedirLlavero: (): Promise<void> => sesionActual.pedirLlavero(),
};

export { usarSesion };
