// The account store: who is signed in, sign-in with its second step, registration, mails, sign-out.
import { almacenLocal } from "../nucleo/almacenLocal";
import { crearEmisor } from "../nucleo/emisor";
import { textoError, type PuenteNativo } from "../nucleo/puente";
import { ErrorApi, type ClienteApi } from "./clienteApi";
import type { Conectividad } from "./conectividad";
import { esObjeto } from "./formas";
import { revisarSesion, revisarUsuario, type Sesion, type SesionActual } from "./sesion";
import { textosCuenta, type ClaveTextoCuenta } from "./textosCuenta";

const CLAVE_DISPOSITIVO = "velquora.dispositivo";
const CLAVE_CONFIANZA_LOCAL = "velquora.confianza";
const NOMBRE_CONFIANZA = "confianza";
const ID_DISPOSITIVO = /^[A-Za-z0-9_-]{8,64}$/;
const USUARIO = /^[a-zA-Z0-9_]{3,32}$/;
const CORREO = /^\S+@\S+\.\S+$/;
/** How long a sign-in lets the trusted-device read run: a keyring asking to be unlocked never holds it. */
export const ESPERA_CONFIANZA_MS = 300;
/** How long a sign-out waits for what must be told while the session is still valid (a call to leave). */
export const ESPERA_ANTES_DE_SALIR_MS = 3_000;

/** Sign-in needs its second step: `desafio` names the pending challenge. */
export class DesafioDosPasos extends Error {
  readonly desafio: string;
  constructor(desafio: string, mensaje: string) {
    super(mensaje);
    this.name = "DesafioDosPasos";
    this.desafio = desafio;
  }
}

/** Why the last session ended without the user asking: the sign-in page says so. */
export type MotivoSalida = "vencida";

export type CamposCodigo = { codigo: string } | { codigoEmail: string } | { recuperacion: string };

type Elegir = (es: string, en: string) => string;

interface Entorno {
  clienteApi: ClienteApi;
  ganchos: { refreshed: (s: Sesion) => void; expired: () => void };
  sesion: SesionActual;
  conectividad: Pick<Conectividad, "manual" | "volver">;
  puente: Pick<PuenteNativo, "esNativo" | "invocar">;
  elegirTexto: Elegir;
  agente: string;
  nuevoUuid?: () => string;
}

export function etiquetaDispositivo(agente: string): string {
  if (agente.includes("Macintosh") || agente.includes("Mac OS X")) return "Launcher en Mac";
  if (agente.includes("Linux")) return "Launcher en Linux";
  return "Launcher en Windows";
}

export function crearAutenticacion(entorno: Entorno) {
  const { clienteApi, sesion, puente, elegirTexto } = entorno;
  const emisor = crearEmisor();
  const nuevoUuid = entorno.nuevoUuid ?? (() => crypto.randomUUID());
  const rechazo = (clave: ClaveTextoCuenta) =>
    Promise.reject(new Error(elegirTexto(textosCuenta.es[clave], textosCuenta.en[clave])));
  const post = <T>(ruta: string, cuerpo?: unknown) =>
    clienteApi<T>(ruta, { method: "POST", ...(cuerpo === undefined ? {} : { body: JSON.stringify(cuerpo) }) });

  let motivoSalida: MotivoSalida | null = null;

  sesion.alCambiar(() => {
    // A new session (this window's sign-in or the other window's) leaves the last one's end behind.
    if (sesion.get() !== null) motivoSalida = null;
    emisor.emit();
    // Offline by choice ends with the session that chose it: the next sign-in must reach the platform.
    if (sesion.get() === null && entorno.conectividad.manual) void entorno.conectividad.volver();
  });
  entorno.ganchos.refreshed = () => emisor.emit();
  // A session that could not be renewed ends here, without telling the platform; the user is told why.
  entorno.ganchos.expired = () => {
    motivoSalida = "vencida";
    void sesion.set(null);
  };

  function idDispositivo(): string {
    const guardado = almacenLocal.get<unknown>(CLAVE_DISPOSITIVO, null);
    if (typeof guardado === "string" && ID_DISPOSITIVO.test(guardado)) return guardado;
    const nuevo = nuevoUuid();
    almacenLocal.set(CLAVE_DISPOSITIVO, nuevo);
    return nuevo;
  }

  async function leerConfianza(): Promise<string | null> {
    if (!puente.esNativo) {
      const local = almacenLocal.get<unknown>(CLAVE_CONFIANZA_LOCAL, null);
      return typeof local === "string" && local !== "" ? local : null;
    }
    try {
      const valor = await puente.invocar("seguro_leer", { nombre: NOMBRE_CONFIANZA });
      return typeof valor === "string" && valor !== "" ? valor : null;
    } catch {
      return null;
    }
  }

  /** The token when the store gives it at once; without it the platform asks for the second step. */
  async function confianzaSinEsperar(): Promise<string | null> {
    let plazo: ReturnType<typeof setTimeout> | undefined;
    const sinEsperar = new Promise<null>((r) => (plazo = setTimeout(() => r(null), ESPERA_CONFIANZA_MS)));
    try {
      return await Promise.race([leerConfianza(), sinEsperar]);
    } finally {
      clearTimeout(plazo);
    }
  }

  async function guardarConfianza(valor: string): Promise<void> {
    if (!puente.esNativo) {
      almacenLocal.set(CLAVE_CONFIANZA_LOCAL, valor);
      return;
    }
    try {
      await puente.invocar("seguro_guardar", { nombre: NOMBRE_CONFIANZA, valor });
    } catch (e) {
      console.error("[Velquora] No se pudo guardar el dispositivo de confianza:", textoError(e));
    }
  }

  const antesDeSalir = new Set<() => Promise<unknown>>();

  /** Each task, failed or not, or the wait's end: a platform that does not answer never holds the sign-out. */
  async function terminarAntes(): Promise<void> {
    let plazo: ReturnType<typeof setTimeout> | undefined;
    const espera = new Promise<void>((r) => (plazo = setTimeout(r, ESPERA_ANTES_DE_SALIR_MS)));
    const tareas = [...antesDeSalir].map((t) =>
      Promise.resolve()
        .then(t)
        .catch(() => {}),
    );
    try {
      await Promise.race([Promise.all(tareas), espera]);
    } finally {
      clearTimeout(plazo);
    }
  }

  /** Sign-in answers replace the session whole, once they prove to be one. */
  async function empezar(respuesta: unknown): Promise<Sesion> {
    const s = revisarSesion(respuesta);
    await sesion.set(s);
    return s;
  }

  const autenticacion = {
    subscribe: emisor.subscribe,
    getSession: (): Sesion | null => sesion.get(),

    async login(email: string, password: string): Promise<Sesion> {
      const correo = email.trim().toLowerCase();
      if (!correo || !password) return rechazo("enterEmailPassword");
      const confianza = await confianzaSinEsperar();
      const cuerpo = {
        email: correo,
        password,
        dispositivoId: idDispositivo(),
        dispositivo: etiquetaDispositivo(entorno.agente),
        ...(confianza ? { confianza } : {}),
      };
      let respuesta: unknown;
      try {
        respuesta = await post<unknown>("/auth/login", cuerpo);
      } catch (e) {
        if (e instanceof ErrorApi && e.status === 403 && e.code === "requiere_2fa") {
          throw new DesafioDosPasos(String(e.data.desafio), e.message);
        }
        throw e;
      }
      return empezar(respuesta);
    },

    async verificarDosPasos(desafio: string, campos: CamposCodigo, confiar: boolean): Promise<Sesion> {
      const respuesta = await post<unknown>("/auth/2fa/verificar", { desafio, ...campos, confiar });
      const { confianza, ...resto } = esObjeto(respuesta) ? respuesta : {};
      const s = revisarSesion(resto);
      // Not awaited: a keyring asking to be unlocked must not hold the session back.
      if (typeof confianza === "string" && confianza !== "") void guardarConfianza(confianza);
      return empezar(s);
    },

    async codigoPorEmail(desafio: string): Promise<string> {
      return (await post<{ message: string }>("/auth/2fa/codigo-email", { desafio })).message;
    },

    async register(username: string, email: string, password: string, acepto: boolean): Promise<Sesion> {
      const usuario = username.trim();
      const correo = email.trim().toLowerCase();
      if (!USUARIO.test(usuario)) {
        return rechazo("usernameInvalid");
      }
      if (!CORREO.test(correo)) return rechazo("emailInvalid");
      if (password.length < 8) {
        return rechazo("passwordTooShort");
      }
      if (!acepto) {
        return rechazo("mustAcceptTerms");
      }
      return empezar(
        await post<unknown>("/auth/register", { username: usuario, email: correo, password, acceptTerms: true }),
      );
    },

    async forgotPassword(email: string): Promise<string> {
      const correo = email.trim().toLowerCase();
      if (!CORREO.test(correo)) return rechazo("enterAccountEmail");
      return (await post<{ message: string }>("/auth/forgot-password", { email: correo })).message;
    },

    async resendVerification(): Promise<string> {
      return (await post<{ message: string }>("/auth/resend-verification")).message;
    },

    /** Merges the platform's user record into the session; failures are ignored. */
    async refreshMe(): Promise<void> {
      const pedida = sesion.get()?.user.id;
      if (pedida === undefined) return;
      let usuario: Record<string, unknown>;
      try {
        usuario = revisarUsuario(await clienteApi<unknown>("/me"));
      } catch {
        return; // the next refresh will do
      }
      // The answer belongs to the user it was asked for; someone signed in meanwhile keeps their own record.
      const s = sesion.get();
      if (!s || s.user.id !== pedida || usuario.id !== pedida) return;
      await sesion.set({ ...s, user: { ...s.user, ...usuario } });
    },

    async deleteAccount(password: string): Promise<void> {
      if (!password) return rechazo("enterPassword");
      await clienteApi("/me", { method: "DELETE", body: JSON.stringify({ password }) });
      motivoSalida = null;
      await sesion.set(null);
    },

    /** Why the session ended without the user asking, until a sign-in or `olvidarMotivoSalida`. */
    motivoSalida: (): MotivoSalida | null => motivoSalida,
    olvidarMotivoSalida() {
      if (motivoSalida === null) return;
      motivoSalida = null;
      emisor.emit();
    },

    /** The trusted-device token and the offline pass stay for the next sign-in. */
    async logout(): Promise<void> {
      motivoSalida = null;
      if (sesion.get()) await terminarAntes();
      const refreshToken = sesion.get()?.refreshToken;
      if (refreshToken) await post("/auth/logout", { refreshToken }).catch(() => {});
      await sesion.set(null);
    },

    /** Work a sign-out does first, with the session's token still valid; the answer takes it back. */
    antesDeSalir(tarea: () => Promise<unknown>): () => void {
      antesDeSalir.add(tarea);
      return () => void antesDeSalir.delete(tarea);
    },
  };
  return autenticacion;
}

export type Autenticacion = ReturnType<typeof crearAutenticacion>;
