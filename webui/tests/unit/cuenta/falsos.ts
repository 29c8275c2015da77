// Stand-ins for the shell and the platform in the account tests: a secure store shared by "windows"
// whose page events reach every window, and a scripted fetch.
import { vi } from "vitest";
import type { PuenteNativo } from "../../../src/nucleo/puente";

export type PuenteFalso = Pick<PuenteNativo, "esNativo" | "invocar" | "escuchar" | "emitir">;

export type Respuesta = { status: number; cuerpo?: unknown; texto?: string } | "sin_respuesta";

/** The shell's secure store, shared by the windows made with `ventana()`. */
export function crearShellFalso() {
  const valores = new Map<string, string>();
  const oyentes: { evento: string; fn: (e: { event: string; payload: unknown }) => void }[] = [];
  const fallos = { leer: new Set<string>(), guardar: new Set<string>() };
  let verificar: (pase: string) => unknown = () => ({ ok: false, motivo: "formato" });

  function ventana(): PuenteFalso {
    const puente = {
      esNativo: true,
      invocar: vi.fn(async (nombre: string, args: Record<string, unknown> = {}): Promise<never> => {
        const n = String(args.nombre ?? "");
        switch (nombre) {
          case "seguro_leer":
            if (fallos.leer.has(n)) throw "El almacén seguro no responde";
            return (valores.get(n) ?? null) as never;
          case "seguro_guardar":
            if (fallos.guardar.has(n)) throw "El almacén seguro no responde";
            valores.set(n, String(args.valor));
            return null as never;
          case "seguro_borrar":
            if (fallos.guardar.has(n)) throw "El almacén seguro no responde";
            valores.delete(n);
            return null as never;
          case "pase_verificar":
            return verificar(String(args.pase)) as never;
          default:
            throw `Command ${nombre} not found`;
        }
      }),
      escuchar: vi.fn(async (evento: string, fn: (e: { event: string; payload: unknown }) => void) => {
        const oyente = { evento, fn };
        oyentes.push(oyente);
        return () => oyentes.splice(oyentes.indexOf(oyente), 1);
      }),
      emitir: vi.fn(async (evento: string, carga: unknown) => {
        for (const o of [...oyentes]) if (o.evento === evento) o.fn({ event: evento, payload: carga });
      }),
    };
    return puente as unknown as PuenteFalso;
  }

  return {
    valores,
    fallos,
    ventana,
    alVerificar(fn: (pase: string) => unknown) {
      verificar = fn;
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
