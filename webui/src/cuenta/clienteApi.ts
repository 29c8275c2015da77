// The one HTTP client of the platform's API: bearer token, launcher header, offline mode, and one
// token renewal when the access token has expired.
import { ErrorApi } from "./errorApi";
import { revisarSesion, type Sesion, type SesionActual } from "./sesion";
import { textosCuenta, type ClaveTextoCuenta } from "./textosCuenta";

export { ErrorApi };

export const VERSION_CABECERA = __VERSION_LANZADOR__;

export type OpcionesPedido = Omit<RequestInit, "body" | "headers"> & {
  body?: string;
  headers?: Record<string, string>;
  /**
   * The user the call is made for: a step of an action that user started. Refused, with nothing sent,
   * when the session is now someone else's or there is none.
   */
  usuario?: string | null;
};

type Elegir = (es: string, en: string) => string;

interface Entorno {
  base(): string;
  sesion: Pick<SesionActual, "get" | "set" | "recargar">;
  conectividad: { readonly offline: boolean; caida(): void };
  elegirTexto: Elegir;
  fetch?: typeof fetch;
}

/** How a renewal ended; only a refusal by the platform ends the session. */
type Renovacion =
  { tipo: "renovada" } | { tipo: "rechazada" } | { tipo: "sin_respuesta" } | { tipo: "fallo"; error: ErrorApi };

// Calls that sign in or renew: their 401 is the platform's answer, not an expired token.
const SIN_RENOVACION = [
  "/auth/login",
  "/auth/register",
  "/auth/2fa/",
  "/auth/forgot-password",
  "/auth/refresh",
  "/auth/logout",
];

function renuevaAl401(ruta: string): boolean {
  const camino = ruta.split("?")[0];
  return !SIN_RENOVACION.some((p) => (p.endsWith("/") ? camino.startsWith(p) : camino === p));
}

async function leerJson(r: Response): Promise<{ ok: true; valor: unknown } | { ok: false }> {
  try {
    const texto = await r.text();
    return { ok: true, valor: texto === "" ? undefined : JSON.parse(texto) };
  } catch {
    return { ok: false };
  }
}

const textoEstado = (r: Response) => r.statusText || `HTTP ${r.status}`;

async function errorDeRespuesta(r: Response): Promise<ErrorApi> {
  const cuerpo = await leerJson(r);
  const datos = cuerpo.ok && cuerpo.valor && typeof cuerpo.valor === "object" ? cuerpo.valor : {};
  const mensaje = (datos as { message?: unknown }).message;
  return new ErrorApi(r.status, typeof mensaje === "string" ? mensaje : textoEstado(r), datos);
}

/** The same person: a renewal or a retry never crosses from one user's session to another's. */
const mismoUsuario = (a: Sesion, b: Sesion | null) => b !== null && a.user?.id === b.user?.id;

export function crearClienteApi(entorno: Entorno) {
  const pedirRed = (url: string, init: RequestInit) => (entorno.fetch ?? fetch)(url, init);
  const ganchos = {
    refreshed: (_s: Sesion) => {},
    expired: () => {},
  };

  // The chooser given picks the language of each table entry.
  const texto = (clave: ClaveTextoCuenta) => entorno.elegirTexto(textosCuenta.es[clave], textosCuenta.en[clave]);

  const errorSinConexion = () =>
    new ErrorApi(0, texto("offlineNeedsInternet"), { error: "sin_conexion", sinSalir: true });
  const errorSinRespuesta = () => new ErrorApi(0, texto("serverUnreachable"), { error: "sin_conexion" });
  const errorVencida = () => new ErrorApi(401, texto("sessionExpired"));
  const errorOtraSesion = () => new ErrorApi(401, texto("sessionExpired"), { error: "otra_sesion" });

  let renovando: Promise<Renovacion> | null = null;

  async function renovarUnaVez(pedida: Sesion | null, tokenEnUso: string | undefined): Promise<Renovacion> {
    await entorno.sesion.recargar();
    const s = entorno.sesion.get();
    if (!s?.refreshToken || !mismoUsuario(s, pedida)) return { tipo: "rechazada" };
    // The other window renewed it already: its refresh token is spent, take the new session.
    if (tokenEnUso !== undefined && s.token !== tokenEnUso) return { tipo: "renovada" };
    let r: Response;
    try {
      r = await pedirRed(`${entorno.base()}/auth/refresh`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ refreshToken: s.refreshToken }),
      });
    } catch {
      return { tipo: "sin_respuesta" };
    }
    if (r.status >= 500) return { tipo: "fallo", error: await errorDeRespuesta(r) };
    if (!r.ok) return { tipo: "rechazada" };
    const cuerpo = await leerJson(r);
    let nueva: Sesion;
    try {
      nueva = revisarSesion(cuerpo.ok ? cuerpo.valor : undefined);
    } catch (e) {
      return { tipo: "fallo", error: e as ErrorApi };
    }
    // Signed out or replaced while the answer was on its way: it renews nobody's session now.
    const ahora = entorno.sesion.get();
    if (ahora?.refreshToken !== s.refreshToken) {
      return ahora && mismoUsuario(ahora, s) ? { tipo: "renovada" } : { tipo: "rechazada" };
    }
    await entorno.sesion.set(nueva);
    ganchos.refreshed(nueva);
    return { tipo: "renovada" };
  }

  /** Single flight: every caller during a renewal shares it. */
  function renovar(pedida: Sesion | null, tokenEnUso: string | undefined): Promise<Renovacion> {
    renovando ??= renovarUnaVez(pedida, tokenEnUso).finally(() => {
      renovando = null;
    });
    return renovando;
  }

  async function clienteApi<T = unknown>(ruta: string, opciones: OpcionesPedido = {}, reintentar = true): Promise<T> {
    const s = entorno.sesion.get();
    if (opciones.usuario !== undefined && (!s || s.user?.id !== opciones.usuario)) throw errorOtraSesion();
    if (entorno.conectividad.offline) throw errorSinConexion();
    const cabeceras: Record<string, string> = {};
    const poner = (nombre: string, valor: string) => {
      for (const k of Object.keys(cabeceras)) if (k.toLowerCase() === nombre.toLowerCase()) delete cabeceras[k];
      cabeceras[nombre] = valor;
    };
    if (opciones.body !== undefined) poner("Content-Type", "application/json");
    if (s) poner("Authorization", `Bearer ${s.token}`);
    poner("X-Velquora-Launcher", VERSION_CABECERA);
    for (const [k, v] of Object.entries(opciones.headers ?? {})) poner(k, v);

    const init: RequestInit & { usuario?: unknown } = { ...opciones };
    delete init.usuario;
    let r: Response;
    try {
      r = await pedirRed(`${entorno.base()}${ruta}`, { ...init, headers: cabeceras });
    } catch (e) {
      if (opciones.signal?.aborted) throw e;
      entorno.conectividad.caida();
      throw errorSinRespuesta();
    }

    if (r.status === 401 && s && renuevaAl401(ruta)) {
      if (reintentar && s.refreshToken) {
        const renovacion = await renovar(s, s.token);
        if (renovacion.tipo === "renovada") return clienteApi<T>(ruta, opciones, false);
        // A lost connection or a failing platform is no reason to sign the user out.
        if (renovacion.tipo === "sin_respuesta") {
          entorno.conectividad.caida();
          throw errorSinRespuesta();
        }
        if (renovacion.tipo === "fallo") throw renovacion.error;
      }
      // Only the session this call was made with ends; one that took its place meanwhile stays.
      if (entorno.sesion.get()?.token === s.token) ganchos.expired();
      throw errorVencida();
    }
    if (!r.ok) throw await errorDeRespuesta(r);
    if (r.status === 204) return undefined as T;
    const cuerpo = await leerJson(r);
    if (!cuerpo.ok) throw new ErrorApi(r.status, textoEstado(r));
    return cuerpo.valor as T;
  }

  return {
    clienteApi,
    /** True when the session now holds a newer token than the one given. */
    refrescarToken: (tokenEnUso?: string): Promise<boolean> =>
      renovar(entorno.sesion.get(), tokenEnUso).then((r) => r.tipo === "renovada"),
    ganchos,
  };
}

export type ClienteApi = ReturnType<typeof crearClienteApi>["clienteApi"];
