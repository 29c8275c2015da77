// Stand-ins for the shell and the platform in the account tests: a secure store shared by "windows"
// whose page events reach every window, and a scripted fetch.
import { vi } from "vitest";
import { LLAVERO_EN_ESPERA, type VerificacionPase } from "../../../src/nucleo/contrato";
import { crearShellFalso, fallaShell, type Oyente } from "../../shellFalso";

export type Respuesta = { status: number; cuerpo?: unknown; texto?: string } | "sin_respuesta";

const NO_RESPONDE = "El almacén seguro no responde";

/** The shell's secure store, shared by the windows made with `ventana()`. */
export function crearShellCuenta() {
  const valores = new Map<string, string>();
  const oyentes: Oyente[] = [];
  // `llavero`: the keyring is locked, so every value that is there waits for it (an absent one reads as none).
  // `colgado`: the keyring shows an unlock prompt nobody answers: calls that need the key wait until
  // `soltarColgados`, which gives them up as the shell does after its time limit.
  const fallos = { leer: new Set<string>(), guardar: new Set<string>(), llavero: false, colgado: false };
  let colgados: (() => void)[] = [];
  const colgar = () =>
    new Promise<never>((_r, rechazar) => colgados.push(() => rechazar(fallaShell("espera", LLAVERO_EN_ESPERA))));
  const reintentos = { n: 0 };
  let verificar: (pase: string) => VerificacionPase = () => ({ ok: false, motivo: "formato" });
  // While held, a read takes the value stored when it was asked and answers only on release.
  let retenidas: (() => void)[] | null = null;

  const ventana = () =>
    crearShellFalso(
      {
        seguro_leer: ({ nombre }) => {
          if (fallos.leer.has(nombre)) throw NO_RESPONDE;
          if (fallos.llavero && valores.has(nombre)) throw fallaShell("espera", LLAVERO_EN_ESPERA);
          if (fallos.colgado && valores.has(nombre)) return colgar();
          const valor = valores.get(nombre) ?? null;
          if (!retenidas) return valor;
          const cola = retenidas;
          return new Promise<string | null>((r) => cola.push(() => r(valor)));
        },
        seguro_guardar: ({ nombre, valor }) => {
          if (fallos.guardar.has(nombre)) throw NO_RESPONDE;
          if (fallos.llavero) throw fallaShell("espera", LLAVERO_EN_ESPERA);
          if (fallos.colgado) return colgar();
          valores.set(nombre, valor);
          return null;
        },
        seguro_reintentar: () => {
          reintentos.n += 1;
          return fallos.llavero ? { protegido: false, esperando: true } : { protegido: true };
        },
        seguro_borrar: ({ nombre }) => {
          if (fallos.guardar.has(nombre)) throw NO_RESPONDE;
          valores.delete(nombre);
          return null;
        },
        pase_verificar: ({ pase }) => verificar(pase),
      },
      { oyentes },
    ).puente;

  return {
    valores,
    fallos,
    reintentos,
    ventana,
    alVerificar(fn: (pase: string) => VerificacionPase) {
      verificar = fn;
    },
    /** Gives up every call waiting for the keyring, which the shell then remembers as refused. */
    soltarColgados(): number {
      const todos = colgados;
      colgados = [];
      fallos.colgado = false;
      fallos.llavero = true;
      for (const soltar of todos) soltar();
      return todos.length;
    },
    /** Holds every read from now on; the returned function answers them and stops holding. */
    retenerLecturas(): () => void {
      const cola: (() => void)[] = [];
      retenidas = cola;
      return () => {
        retenidas = null;
        for (const responder of cola) responder();
      };
    },
  };
}

/** A fetch that answers from a script per path; records every request. */
export function crearFetchFalso(
  rutas: Record<string, (pedido: { init: RequestInit; cuerpo: unknown }) => Respuesta | Promise<Respuesta>>,
) {
  const pedidos: { ruta: string; init: RequestInit; cabeceras: Record<string, string>; cuerpo: unknown }[] = [];
  const fetchFalso = vi.fn(async (url: string, init: RequestInit = {}) => {
    const ruta = new URL(url).pathname;
    const cuerpo = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
    pedidos.push({ ruta, init, cabeceras: { ...(init.headers as Record<string, string>) }, cuerpo });
    const manejador = rutas[ruta];
    if (!manejador) throw new TypeError("Failed to fetch");
    const r = await manejador({ init, cuerpo });
    if (r === "sin_respuesta") throw new TypeError("Failed to fetch");
    const texto = r.texto ?? (r.cuerpo === undefined ? "" : JSON.stringify(r.cuerpo));
    return new Response(r.status === 204 ? null : texto, { status: r.status, statusText: `Estado ${r.status}` });
  });
  return { fetch: fetchFalso as unknown as typeof fetch, pedidos };
}

export const sesionDe = (token: string, refreshToken = `r-${token}`) => ({
  token,
  refreshToken,
  user: { id: "u1", username: "ana", email: "ana@x.test" },
});

export const elegirEs = (es: string) => es;
