// Who is signed in, as far as the start-up and the frame need to know.
// The session holder kept in the secure store takes this module's place; until
// it exists no session is ever found, so the sign-in placeholder shows.
import { crearEstado } from "../nucleo/emisor";
import { usarAlmacen } from "../nucleo/usarAlmacen";

export interface UsuarioSesion {
  id: string;
  username?: string;
  email?: string;
  level?: number;
  role?: string;
  avatar?: { url?: string; url64?: string; propia?: boolean } | null;
  [campo: string]: unknown;
}

export interface SesionUsuario {
  token: string;
  refreshToken?: string;
  user: UsuarioSesion;
}

const sesion = crearEstado<SesionUsuario | null>(null);

export const fuenteSesion = {
  subscribe: sesion.subscribe,
  getSession: sesion.get,
  setSession: sesion.set,
  /** First load at start-up; settles whether or not a session was found. */
  cargar(): Promise<void> {
    return Promise.resolve();
  },
};

export function usarSesion(): SesionUsuario | null {
  return usarAlmacen(fuenteSesion.subscribe, fuenteSesion.getSession);
}
