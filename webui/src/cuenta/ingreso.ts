// The sign-in card's state: which form is shown (sign in, create an account, ask for a reset link), what
// was typed, the answer shown under it and the two-step challenge that replaces it.
import { crearEstado } from "../nucleo/emisor";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { autenticacion, DesafioDosPasos } from "./api";

export type ModoIngreso = "login" | "register" | "forgot";

export interface EstadoIngreso {
  modo: ModoIngreso;
  usuario: string;
  email: string;
  password: string;
  acepto: boolean;
  error: string;
  info: string;
  ocupado: boolean;
  desafio: string | null;
}

const INICIAL: EstadoIngreso = {
  modo: "login",
  usuario: "",
  email: "",
  password: "",
  acepto: false,
  error: "",
  info: "",
  ocupado: false,
  desafio: null,
};

const estado = crearEstado<EstadoIngreso>(INICIAL);
const cambiar = (parcial: Partial<EstadoIngreso>) => estado.set({ ...estado.get(), ...parcial });

export type CampoIngreso = "usuario" | "email" | "password";

/** While an attempt is pending the form is locked: its answer belongs to what was sent. */
const siLibre = (parcial: Partial<EstadoIngreso>) => {
  if (!estado.get().ocupado) cambiar(parcial);
};

export const ingreso = {
  subscribe: estado.subscribe,
  get: estado.get,
  cambiarModo: (modo: ModoIngreso) => siLibre({ modo, error: "", info: "" }),
  escribir: (campo: CampoIngreso, valor: string) => siLibre({ [campo]: valor }),
  aceptar: (acepto: boolean) => siLibre({ acepto }),
  async enviar() {
    const { modo, usuario, email, password, acepto, ocupado } = estado.get();
    if (ocupado) return;
    autenticacion.olvidarMotivoSalida();
    cambiar({ error: "", info: "", ocupado: true });
    try {
      if (modo === "login") await autenticacion.login(email, password);
      else if (modo === "register") await autenticacion.register(usuario, email, password, acepto);
      else cambiar({ info: await autenticacion.forgotPassword(email) });
    } catch (err) {
      if (err instanceof DesafioDosPasos) cambiar({ desafio: err.desafio });
      else cambiar({ error: err instanceof Error ? err.message : String(err) });
    } finally {
      cambiar({ ocupado: false });
    }
  },
  /** Back from the two-step challenge to the sign-in form, without the password typed. */
  volverDelDesafio: () => cambiar({ desafio: null, password: "" }),
  /** Forgets everything typed, once the card is gone. */
  reiniciar: () => estado.set(INICIAL),
};

export const usarIngreso = () => usarAlmacen(ingreso.subscribe, ingreso.get);
/** Why the last session ended by itself, shown on the card until the next attempt. */
export const usarMotivoSalida = () => usarAlmacen(autenticacion.subscribe, autenticacion.motivoSalida);
