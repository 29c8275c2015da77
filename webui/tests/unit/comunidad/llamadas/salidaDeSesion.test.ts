// A sign-out with the call store as the window wires it: every call the platform counts the user in is left
// while the session's token is still valid, so the leave goes out before the sign-out.
import { afterEach, describe, expect, it, vi } from "vitest";
import { crearAutenticacion, ESPERA_ANTES_DE_SALIR_MS } from "../../../../src/cuenta/autenticacion";
import { crearSesionActual } from "../../../../src/cuenta/sesion";
import { diferido } from "../../../shellFalso";
import { crearShellCuenta, elegirEs, sesionDe } from "../../cuenta/falsos";
import { arnesVoz, errorApi, perfilYo, registro, vaciar } from "./entornoVozFalso";
import { flujoFalso, type FlujoFalso } from "./falsosLlamada";

afterEach(() => {
  vi.useRealTimers();
});

const E1 = registro({ id: "E1", de: "cami", deUsuario: "Cami" });
const G = registro({ id: "G", tipo: "grupo", grupo: "g1", de: "dani", participantes: ["dani", "yo"] });

/** The call store and the account store over one scripted platform, signed in, the store's task registered. */
async function montar() {
  const a = arnesVoz();
  a.plataforma.poner("POST /auth/logout", () => null);
  const shell = crearShellCuenta();
  const sesion = crearSesionActual(shell.ventana());
  await sesion.cargar();
  const auth = crearAutenticacion({
    clienteApi: a.plataforma.clienteApi,
    ganchos: { refreshed: () => {}, expired: () => {} },
    sesion,
    conectividad: { manual: false, volver: async () => true },
    puente: shell.ventana(),
    elegirTexto: elegirEs,
    agente: "Linux",
  });
  await sesion.set(sesionDe("t1"));
  auth.antesDeSalir(a.voz.dejarTodas);
  return { a, auth, sesion };
}

type Arnes = Awaited<ReturnType<typeof montar>>["a"];

describe("a sign-out leaves every call first", () => {
  // Each row: where the calls stand when the user signs out; what answers while the sign-out waits; the
  // platform's requests, in order (the ICE list aside).
  it.each<{ caso: string; antes: (a: Arnes) => Promise<() => void>; pedidos: string[] }>([
    { caso: "no call", antes: async () => () => {}, pedidos: ["POST /auth/logout"] },
    {
      caso: "a call that rang and was answered",
      antes: async (a) => {
        a.recibir({ tipo: "llamada_entrante", llamada: E1 });
        a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => ({
          llamada: { ...E1, participantes: ["cami", "yo"] },
        }));
        await a.voz.atender("E1");
        return () => {};
      },
      pedidos: ["POST /comunidad/llamadas/E1/unirse", "POST /comunidad/llamadas/E1/salir", "POST /auth/logout"],
    },
    {
      caso: "a start asked for, its answer coming while the sign-out waits",
      antes: async (a) => {
        const r = diferido<unknown>();
        a.plataforma.poner("POST /comunidad/llamadas", () => r.promesa);
        void a.voz.llamar({ para: "cami" });
        await vaciar();
        return () => r.resolver({ llamada: registro({ id: "L1" }) });
      },
      pedidos: ["POST /comunidad/llamadas", "POST /comunidad/llamadas/L1/salir", "POST /auth/logout"],
    },
    {
      caso: "an answer asked for, its answer coming while the sign-out waits",
      antes: async (a) => {
        a.recibir({ tipo: "llamada_entrante", llamada: E1 });
        const r = diferido<unknown>();
        a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => r.promesa);
        void a.voz.atender("E1");
        await vaciar();
        return () => r.resolver({ llamada: { ...E1, participantes: ["cami", "yo"] } });
      },
      pedidos: ["POST /comunidad/llamadas/E1/unirse", "POST /comunidad/llamadas/E1/salir", "POST /auth/logout"],
    },
    {
      caso: "an answer asked for, lost on the way: the call it may have joined is left",
      antes: async (a) => {
        a.recibir({ tipo: "llamada_entrante", llamada: E1 });
        const r = diferido<unknown>();
        a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => r.promesa);
        void a.voz.atender("E1");
        await vaciar();
        return () => r.rechazar(errorApi(0, "sin red", { error: "sin_conexion" }));
      },
      pedidos: ["POST /comunidad/llamadas/E1/unirse", "POST /comunidad/llamadas/E1/salir", "POST /auth/logout"],
    },
    {
      caso: "an answer asked for whose answer never comes: the sign-out goes on after its wait",
      antes: async (a) => {
        a.recibir({ tipo: "llamada_entrante", llamada: E1 });
        a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => new Promise(() => {}));
        void a.voz.atender("E1");
        await vaciar();
        return () => {};
      },
      pedidos: ["POST /comunidad/llamadas/E1/unirse", "POST /auth/logout"],
    },
    {
      caso: "a start still waiting for the microphone: it stops, nothing is asked",
      antes: async (a) => {
        const mic = diferido<FlujoFalso>();
        a.medios.guion.push(mic.promesa);
        void a.voz.llamar({ para: "cami" });
        await vaciar();
        return () => mic.resolver(flujoFalso());
      },
      pedidos: ["POST /auth/logout"],
    },
    {
      caso: "a card to rejoin a call the platform still counts me in",
      antes: async (a) => {
        a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({ llamada: G }));
        a.recibir({ tipo: "listo" });
        await vaciar();
        expect(a.voz.estado().entrantes).toMatchObject([{ id: "G", retomar: true }]);
        return () => {};
      },
      pedidos: ["POST /comunidad/llamadas/G/salir", "POST /auth/logout"],
    },
  ])("$caso", async ({ antes, pedidos }) => {
    const { a, auth } = await montar();
    const mientras = await antes(a);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const salida = auth.logout();
    await vaciar();
    mientras();
    await vi.advanceTimersByTimeAsync(ESPERA_ANTES_DE_SALIR_MS);
    await salida;
    // The session's end stops its connection, which tells the stores.
    a.recibir({ tipo: "__detener" });
    await vaciar();
    expect(a.plataforma.pedidos().filter((p) => p.startsWith("POST") && !p.endsWith("/ice"))).toEqual(pedidos);
    expect(a.voz.estado()).toMatchObject({ actual: null, entrantes: [] });
    expect(a.microfonosCerrados()).toBe(true);
  });
});

// The sign-out waits for a request under way only so long; whatever that request does after is the last
// session's business, never the next one's: its call stays, and nothing of the old call goes out with its token.
describe("a start or answer that ends after the sign-out went on without it", () => {
  const E2 = registro({ id: "E2", de: "cami", deUsuario: "Cami" });
  it.each(
    (["an answer", "a start"] as const).flatMap((bajo) =>
      (["fails", "succeeds"] as const).flatMap((termina) =>
        (["nothing", "the same user answers E2", "another user answers E2"] as const).map((despues) => ({
          bajo,
          termina,
          despues,
        })),
      ),
    ),
  )("$bajo under way $termina after the wait; then $despues", async ({ bajo, termina, despues }) => {
    const { a, auth, sesion } = await montar();
    const r = diferido<unknown>();
    const vieja = bajo === "an answer" ? "E1" : "L1";
    if (bajo === "an answer") {
      a.recibir({ tipo: "llamada_entrante", llamada: E1 });
      a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => r.promesa);
      void a.voz.atender("E1");
    } else {
      a.plataforma.poner("POST /comunidad/llamadas", () => r.promesa);
      void a.voz.llamar({ para: "cami" });
    }
    await vaciar();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const salida = auth.logout();
    await vaciar();
    await vi.advanceTimersByTimeAsync(ESPERA_ANTES_DE_SALIR_MS);
    await salida;
    a.recibir({ tipo: "__detener" });
    await vaciar();
    const desde = a.plataforma.pedidos().length;

    const yo = despues === "another user answers E2" ? "zoe" : "yo";
    if (despues !== "nothing") {
      if (yo === "zoe") a.cargarPerfil(perfilYo("zoe", "Zoe"));
      await sesion.set(sesionDe("t2"));
      a.recibir({ tipo: "llamada_entrante", llamada: { ...E2, participantes: ["cami"] } });
      a.plataforma.poner("POST /comunidad/llamadas/E2/unirse", () => ({
        llamada: { ...E2, participantes: ["cami", yo] },
      }));
      await a.voz.atender("E2");
      expect(a.voz.estado().actual?.id).toBe("E2");
    }
    if (termina === "fails") r.rechazar(errorApi(0, "sin red", { error: "sin_conexion" }));
    else if (bajo === "an answer") r.resolver({ llamada: { ...E1, participantes: ["cami", "yo"] } });
    else r.resolver({ llamada: registro({ id: "L1", participantes: ["yo"] }) });
    await vaciar();
    await vi.advanceTimersByTimeAsync(0);

    expect(a.voz.estado().actual?.id ?? null).toBe(despues === "nothing" ? null : "E2");
    const luego = a.plataforma.pedidos().slice(desde);
    expect(luego.filter((p) => p.startsWith("POST") && !p.endsWith("/ice"))).toEqual(
      despues === "nothing" ? [] : ["POST /comunidad/llamadas/E2/unirse"],
    );
    expect(luego.filter((p) => p.includes(`/${vieja}`))).toEqual([]);
  });
});
