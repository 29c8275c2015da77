import { versionLanzador } from "../versionLanzador.mjs";
// The one stand-in for the shell in the page's tests (Vitest and the Chromium flows), typed from the
// bridge contract: it answers the commands a test gives answers for and "Command NAME not found" for
// the rest, as the shell does for names it lacks; it records every call and fires events. Page events
// ("plugin:event|emit") reach every window sharing the same listeners. It rejects as the shell does, with
// {texto, clase, codigo?}: an answer that throws `fallaShell(...)` fails with that kind, one that throws
// anything else with its text as a general failure. Byte channels the page opens are kept by their `valor`
// for the test to feed.
import type {
  ArgsDe,
  CargaDe,
  ClaseError,
  NombreComando,
  NombreEvento,
  RechazoShell,
  RespuestaDe,
} from "../src/nucleo/contrato";
import {
  crearPuente,
  type CanalBytes,
  type EventoPuente,
  type InternosVelquora,
  type Servicios,
} from "../src/nucleo/puente";

export type Respuestas = {
  [N in NombreComando]?: (args: ArgsDe<N>) => RespuestaDe<N> | Promise<RespuestaDe<N>>;
};

/** Commands whose answer is null: they answer it. */
type ComandoNulo = { [N in NombreComando]: RespuestaDe<N> extends null ? N : never }[NombreComando];

/** A failure of the given kind, thrown by an answer. */
export class FallaShell {
  constructor(readonly rechazo: RechazoShell) {}
}

export function fallaShell(clase: ClaseError, texto: string, codigo?: number): FallaShell {
  return new FallaShell(codigo === undefined ? { texto, clase } : { texto, clase, codigo });
}

/** The shell's rejection for whatever an answer threw. */
function comoRechazo(e: unknown): RechazoShell {
  if (e instanceof FallaShell) return e.rechazo;
  return { texto: typeof e === "string" ? e : e instanceof Error ? e.message : String(e), clase: "general" };
}

export function nulos(...nombres: ComandoNulo[]): Respuestas {
  return Object.fromEntries(nombres.map((n) => [n, () => null]));
}

export interface Llamada {
  nombre: string;
  args: Record<string, unknown>;
}

export interface Oyente {
  evento: string;
  fn: (e: EventoPuente) => void;
}

export const SERVICIOS_DE_PRUEBA: Servicios = {
  api: "https://api.example.test",
  tiempoReal: "wss://rt.example.test",
  portal: "https://portal.example.test",
  medios: "https://media.example.test",
  actualizaciones: "https://api.example.test",
  web: "https://web.example.test",
};

export interface OpcionesShell {
  servicios?: Servicios;
  ventana?: "main" | "overlay";
  /** Shared with other windows: page events reach all of them. */
  oyentes?: Oyente[];
}

export interface CanalFalso {
  valor: string;
  cerrado: boolean;
  /** Hands the page one message, as the shell writes it. */
  mandar(m: ArrayBuffer): void;
}

export function crearShellFalso(respuestas: Respuestas = {}, opciones: OpcionesShell = {}) {
  const llamadas: Llamada[] = [];
  const canales: CanalFalso[] = [];
  let falloCanal: FallaShell | null = null;
  const oyentes = opciones.oyentes ?? [];
  const tabla: Respuestas = {
    "plugin:event|emit": ({ evento, carga }) => {
      entregar(evento, carga);
      return null;
    },
    ...respuestas,
  };

  function entregar(evento: string, payload: unknown) {
    for (const o of [...oyentes]) if (o.evento === evento) o.fn({ event: evento, payload });
  }
  const disparar = <E extends NombreEvento>(evento: E, payload?: CargaDe<E>) => entregar(evento, payload);
  /** Fires what the contract does not promise (another version's shell, a fault), for the checks that drop it. */
  const dispararCrudo = (evento: NombreEvento, payload: unknown) => entregar(evento, payload);

  const internos: InternosVelquora = {
    async invoke(nombre, args = {}) {
      llamadas.push({ nombre, args });
      const respuesta = tabla[nombre as NombreComando] as ((a: unknown) => unknown) | undefined;
      if (!respuesta) throw { texto: `Command ${nombre} not found`, clase: "no_encontrado" } satisfies RechazoShell;
      try {
        return await respuesta(args);
      } catch (e) {
        throw comoRechazo(e);
      }
    },
    async canalBytes(alMensaje): Promise<CanalBytes> {
      if (falloCanal) throw falloCanal.rechazo;
      const canal: CanalFalso = {
        valor: `__CHANNEL__:${canales.length + 1}`,
        cerrado: false,
        mandar: (m) => void (canal.cerrado || alMensaje(m)),
      };
      canales.push(canal);
      return { valor: canal.valor, cerrar: () => void (canal.cerrado = true) };
    },
    async listen(evento, fn) {
      const oyente = { evento, fn };
      oyentes.push(oyente);
      return () => {
        const i = oyentes.indexOf(oyente);
        if (i >= 0) oyentes.splice(i, 1);
      };
    },
    servicios: opciones.servicios ?? SERVICIOS_DE_PRUEBA,
    version: versionLanzador(),
    ventana: opciones.ventana ?? "main",
  };

  return {
    internos,
    puente: crearPuente(internos),
    llamadas,
    /** Changes or adds answers after the start. */
    responder(mas: Respuestas) {
      Object.assign(tabla, mas);
    },
    /** Every byte channel opened, in order. */
    canales,
    /** The channel a command was given (its `canal` argument). */
    canal: (valor: unknown) => canales.find((c) => c.valor === valor) ?? null,
    /** The next channels fail to open with this, until set back to null. */
    fallarCanal(falla: FallaShell | null) {
      falloCanal = falla;
    },
    nombres: () => llamadas.map((l) => l.nombre),
    de: (nombre: NombreComando) => llamadas.filter((l) => l.nombre === nombre).map((l) => l.args),
    disparar,
    dispararCrudo,
    oyentes: (evento: NombreEvento) => oyentes.filter((o) => o.evento === evento).length,
  };
}

export type ShellFalso = ReturnType<typeof crearShellFalso>;

/** Lets pending promise callbacks run (several rounds of them). */
export async function vaciar(veces = 1) {
  for (let i = 0; i < veces; i++) await new Promise<void>((r) => setTimeout(r, 0));
}

/** A promise the test settles by hand, to order answers as it likes. */
export function diferido<T = unknown>() {
  let resolver!: (v: T) => void;
  let rechazar!: (e: unknown) => void;
  const promesa = new Promise<T>((a, b) => {
    resolver = a;
    rechazar = b;
  });
  return { promesa, resolver, rechazar };
}
