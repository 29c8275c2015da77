import { describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import { crearColaSinConexion, crearPaseSinConexion, type EventoSinConexion } from "../../../src/cuenta/sinConexion";
import { clienteFalso } from "../../clienteFalso";
import { crearShellCuenta, sesionDe } from "./falsos";

const MEDIODIA = Date.parse("2026-03-10T12:00:00Z");
const HORA = 3_600_000;

/** Who is signed in, changed by the test as a sign-in, a sign-out or a session that ends would. */
function sesionFalsa(usuario: string | null) {
  let actual = usuario;
  const oyentes = new Set<() => void>();
  return {
    get: () => (actual === null ? null : { ...sesionDe(`t-${actual}`), user: { ...sesionDe("t").user, id: actual } }),
    alCambiar(oyente: () => void) {
      oyentes.add(oyente);
      return () => void oyentes.delete(oyente);
    },
    cambiar(usuario: string | null) {
      actual = usuario;
      for (const o of oyentes) o();
    },
  };
}

function montarCola(
  responder: (eventos: EventoSinConexion[]) => unknown = (ev) => ({
    resultados: ev.map((e) => ({ id: e.id })),
    logros: 0,
    segundos: 0,
    avatares: [],
  }),
  sesion = sesionFalsa("u1"),
) {
  const shell = crearShellCuenta();
  let n = 0;
  const enviados: EventoSinConexion[][] = [];
  const { clienteApi, llamadas } = clienteFalso((_ruta, opciones) => {
    const eventos = JSON.parse(opciones.body!).eventos as EventoSinConexion[];
    enviados.push(eventos);
    return responder(eventos);
  });
  const cola = crearColaSinConexion({
    clienteApi,
    puente: shell.ventana(),
    ahora: () => MEDIODIA,
    nuevoUuid: () => `e${++n}`,
    sesion,
  });
  const guardada = () => JSON.parse(shell.valores.get("cola-sin-conexion") ?? "[]") as EventoSinConexion[];
  return { shell, cola, enviados, guardada, sesion, llamadas };
}

describe("colaSinConexion", () => {
  it("queues an achievement once and play sessions of at least a second", async () => {
    const { cola, guardada } = montarCola();
    expect(
      await Promise.all([cola.logro("astro", "jefe"), cola.logro("astro", "jefe"), cola.logro("otro", "jefe")]),
    ).toEqual([true, false, true]);
    expect(await cola.sesion("astro", 0.4)).toBe(false);
    expect(await cola.sesion("astro", 90)).toBe(true);
    const usuario = "u1";
    expect(guardada()).toEqual([
      { id: "e1", tipo: "logro", juego: "astro", codigo: "jefe", ocurridoEn: "2026-03-10T12:00:00.000Z", usuario },
      { id: "e2", tipo: "logro", juego: "otro", codigo: "jefe", ocurridoEn: "2026-03-10T12:00:00.000Z", usuario },
      {
        id: "e3",
        tipo: "sesion",
        juego: "astro",
        inicio: "2026-03-10T11:58:30.000Z",
        fin: "2026-03-10T12:00:00.000Z",
        usuario,
      },
    ]);
  });

  it.each([
    [
      "a store that does not answer",
      (s: ReturnType<typeof crearShellCuenta>) => s.fallos.leer.add("cola-sin-conexion"),
    ],
    [
      "a stored value that is not a list",
      (s: ReturnType<typeof crearShellCuenta>) => s.valores.set("cola-sin-conexion", "{roto"),
    ],
  ])("%s is not an empty queue: nothing is written over it", async (_n, romper) => {
    const { shell, cola, enviados } = montarCola();
    await cola.logro("astro", "a");
    romper(shell);
    const antes = shell.valores.get("cola-sin-conexion");
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(cola.logro("astro", "b")).rejects.toThrow(/cola sin conexión/);
    await expect(cola.sesion("astro", 60)).rejects.toThrow();
    expect(await cola.sincronizar()).toBeNull();
    expect(enviados).toHaveLength(0);
    expect(shell.valores.get("cola-sin-conexion")).toBe(antes);
  });

  it("a failed write fails the report", async () => {
    const { shell, cola } = montarCola();
    shell.fallos.guardar.add("cola-sin-conexion");
    await expect(cola.logro("astro", "a")).rejects.toBeTruthy();
  });

  it("sends 450 events as 200, 200 and 50, summing what the platform added", async () => {
    const { cola, enviados, guardada, shell } = montarCola((ev) => ({
      resultados: ev.map((e) => ({ id: e.id })),
      logros: ev.length,
      segundos: 1,
      avatares: ["a"],
    }));
    shell.valores.set(
      "cola-sin-conexion",
      JSON.stringify(
        Array.from({ length: 450 }, (_, i) => ({ id: `x${i}`, tipo: "logro", juego: "j", codigo: `c${i}` })),
      ),
    );
    const r = await cola.sincronizar();
    expect(enviados.map((l) => l.length)).toEqual([200, 200, 50]);
    expect([r?.resultados.length, r?.logros, r?.segundos, r?.avatares.length]).toEqual([450, 450, 3, 3]);
    expect(guardada()).toEqual([]);
  });

  it("stops after 20 requests, and when the platform confirms nothing", async () => {
    const muchos = montarCola();
    muchos.shell.valores.set(
      "cola-sin-conexion",
      JSON.stringify(
        Array.from({ length: 4100 }, (_, i) => ({ id: `x${i}`, tipo: "logro", juego: "j", codigo: `c${i}` })),
      ),
    );
    await muchos.cola.sincronizar();
    expect([muchos.enviados.length, muchos.guardada().length]).toEqual([20, 100]);

    const nada = montarCola(() => ({ resultados: [], logros: 0, segundos: 0, avatares: [] }));
    await nada.cola.logro("j", "c");
    expect(await nada.cola.sincronizar()).toEqual({ resultados: [], logros: 0, segundos: 0, avatares: [] });
    expect([nada.enviados.length, nada.guardada().length]).toEqual([1, 1]);
  });

  it("keeps an event queued while a request is on its way, and what a failed request carried", async () => {
    let vuelta = 0;
    const m = montarCola((ev) => {
      vuelta += 1;
      if (vuelta === 1) return m.cola.logro("j", "durante").then(() => ({ resultados: ev.map((e) => ({ id: e.id })) }));
      throw new ErrorApi(0, "sin conexión", { error: "sin_conexion" });
    });
    const { cola } = m;
    vi.spyOn(console, "error").mockImplementation(() => {});
    await cola.logro("j", "antes");
    const r = await cola.sincronizar();
    expect(r?.resultados).toEqual([{ id: "e1" }]);
    expect(m.guardada().map((e) => e.tipo === "logro" && e.codigo)).toEqual(["durante"]);
  });

  // A sequence of sign-ins, sign-outs (a session that ended by itself), achievements reported and syncs with
  // the events each sends (null: nothing could be sent). The page signs in with a sync (the frame's mount).
  type Paso = ["entra", string] | ["sale"] | ["logro", string] | ["envia", string[] | null];
  it.each<[string, string | null, Paso[]]>([
    [
      "the session ended; the same user signs in again",
      null,
      [["entra", "ana"], ["logro", "a1"], ["sale"], ["envia", null], ["entra", "ana"], ["envia", ["a1"]]],
    ],
    [
      "another account signs in first: it sends nothing of the first one's",
      null,
      [
        ["entra", "ana"],
        ["logro", "a1"],
        ["sale"],
        ["entra", "beto"],
        ["logro", "b1"],
        ["envia", ["b1"]],
        ["entra", "ana"],
        ["envia", ["a1"]],
      ],
    ],
    [
      "reported after the session ended, by a game still running: the last user's",
      null,
      [
        ["entra", "ana"],
        ["sale"],
        ["logro", "a1"],
        ["entra", "beto"],
        ["envia", []],
        ["entra", "ana"],
        ["envia", ["a1"]],
      ],
    ],
    [
      "a session found stored at start, which then ends",
      "ana",
      [["envia", []], ["sale"], ["logro", "a1"], ["entra", "beto"], ["envia", []], ["entra", "ana"], ["envia", ["a1"]]],
    ],
  ])("%s", async (_, alEmpezar, pasos) => {
    const m = montarCola(undefined, sesionFalsa(alEmpezar));
    for (const [i, paso] of pasos.entries()) {
      if (paso[0] === "entra") m.sesion.cambiar(paso[1]);
      else if (paso[0] === "sale") m.sesion.cambiar(null);
      else if (paso[0] === "logro") await m.cola.logro("astro", paso[1]);
      else {
        m.enviados.length = 0;
        const r = await m.cola.sincronizar();
        const enviados = m.enviados.flat().map((e) => (e.tipo === "logro" ? e.codigo : e.id));
        expect(r === null ? null : enviados, `step ${i}`).toEqual(paso[1]);
      }
    }
    expect(m.guardada()).toEqual([]);
  });

  it("an event is sent as the platform knows it, under its user's session only", async () => {
    const m = montarCola();
    await m.cola.logro("astro", "jefe");
    await m.cola.sincronizar();
    expect(m.enviados).toEqual([
      [{ id: "e1", tipo: "logro", juego: "astro", codigo: "jefe", ocurridoEn: "2026-03-10T12:00:00.000Z" }],
    ]);
    expect(m.llamadas.mock.calls[0][1].usuario).toBe("u1");
  });

  it("the same achievement of two accounts is queued for each; one queued by an older version goes to whoever signs in", async () => {
    const m = montarCola(undefined, sesionFalsa("ana"));
    expect(await m.cola.logro("astro", "jefe")).toBe(true);
    m.sesion.cambiar("beto");
    expect(await m.cola.logro("astro", "jefe")).toBe(true);
    expect(await m.cola.logro("astro", "jefe")).toBe(false);
    const antigua = { id: "x", tipo: "logro", juego: "astro", codigo: "viejo", ocurridoEn: "2026-03-01T00:00:00.000Z" };
    m.shell.valores.set("cola-sin-conexion", JSON.stringify([...m.guardada(), antigua]));
    await m.cola.sincronizar();
    expect(m.enviados.flat().map((e) => e.id)).toEqual(["e2", "x"]);
    expect(m.guardada().map((e) => [e.id, e.usuario])).toEqual([["e1", "ana"]]);
  });

  it("one sync at a time", async () => {
    const { cola, enviados } = montarCola();
    await cola.logro("j", "c");
    expect(cola.sincronizar()).toBe(cola.sincronizar());
    await cola.sincronizar();
    expect(enviados).toHaveLength(1);
  });
});

describe("paseSinConexion", () => {
  function montarPase(ahora: number, pedirPase: () => Promise<unknown> = async () => ({ pase: "carga.firma" })) {
    const shell = crearShellCuenta();
    const { clienteApi, llamadas } = clienteFalso(pedirPase);
    shell.alVerificar((pase) =>
      pase === "carga.firma"
        ? { ok: true, contenido: { v: 1, sub: "u1", vence: ahora + 36 * HORA } }
        : { ok: false, motivo: "firma" },
    );
    const reloj = { t: ahora };
    const pase = crearPaseSinConexion({
      clienteApi,
      puente: shell.ventana(),
      ahora: () => reloj.t,
    });
    return { shell, pase, reloj, clienteApi: llamadas };
  }

  it.each([
    ["30 minutes behind the last time seen", -0.5 * HORA, true],
    ["61 minutes behind", -1.02 * HORA, false],
  ])("clock %s", async (_n, desvio, vale) => {
    const { shell, pase, reloj } = montarPase(MEDIODIA);
    shell.valores.set("pase", "carga.firma");
    shell.valores.set("reloj", String(MEDIODIA));
    reloj.t = MEDIODIA + desvio;
    const e = await pase.estado("u1");
    expect(e.ok ? "ok" : e.motivo).toBe(vale ? "ok" : "reloj");
  });

  it("a clock moved forward raises the last time seen, so turning it back later fails", async () => {
    const { shell, pase, reloj } = montarPase(MEDIODIA);
    shell.valores.set("pase", "carga.firma");
    reloj.t = MEDIODIA + 5 * HORA;
    expect((await pase.estado("u1")).ok).toBe(true);
    expect(shell.valores.get("reloj")).toBe(String(MEDIODIA + 5 * HORA));
    reloj.t = MEDIODIA;
    expect(await pase.estado("u1")).toEqual({ ok: false, motivo: "reloj" });
  });

  it.each([
    ["no pass stored", null, "u1", "sin_pase"],
    ["a pass of another account", "carga.firma", "u2", "otro_usuario"],
    ["a pass the shell refuses", "otra.firma", "u1", "firma"],
  ])("%s", async (_n, guardado, usuario, motivo) => {
    const { shell, pase } = montarPase(MEDIODIA);
    if (guardado) shell.valores.set("pase", guardado);
    expect(await pase.estado(usuario)).toEqual({ ok: false, motivo });
  });

  it("a valid pass answers its content and whole days left", async () => {
    const { shell, pase } = montarPase(MEDIODIA);
    shell.valores.set("pase", "carga.firma");
    const e = await pase.estado("u1");
    expect(e.ok && pase.diasRestantes(e.contenido)).toBe(1);
    expect(pase.diasRestantes({ vence: MEDIODIA - 1 })).toBe(0);
  });

  it.each([
    ["a pass the shell accepts is stored with the time", async () => ({ pase: "carga.firma" }), true, "carga.firma"],
    ["a pass the shell refuses leaves the old one", async () => ({ pase: "otra.firma" }), false, "vieja.firma"],
    ["an answer without a pass leaves the old one", async () => ({}), false, "vieja.firma"],
    ["a failed request leaves the old one", async () => Promise.reject(new ErrorApi(0, "x")), false, "vieja.firma"],
  ])("renewal: %s", async (_n, pedir, ok, guardado) => {
    const { shell, pase } = montarPase(MEDIODIA, pedir);
    shell.valores.set("pase", "vieja.firma");
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await pase.renovar()).toBe(ok);
    expect(shell.valores.get("pase")).toBe(guardado);
    expect(shell.valores.get("reloj")).toBe(ok ? String(MEDIODIA) : undefined);
  });
});
