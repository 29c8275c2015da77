import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { crearConectividad, sondearSalud } from "../../../src/cuenta/conectividad";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function montar() {
  let alcanzable = true;
  const sondear = vi.fn(async () => alcanzable);
  const ventana = new EventTarget();
  const c = crearConectividad({ sondear, ventana: ventana as unknown as Window });
  const vueltas = vi.fn();
  const idas = vi.fn();
  c.alVolver(vueltas);
  c.alIrse(idas);
  return {
    c,
    sondear,
    ventana,
    vueltas,
    idas,
    poner: (v: boolean) => {
      alcanzable = v;
    },
  };
}

describe("conectividad", () => {
  it("shares one probe, runs the leave hooks once and re-checks every 30 s until the platform is back", async () => {
    const { c, sondear, vueltas, idas, poner } = montar();
    poner(false);
    expect(await Promise.all([c.comprobar(), c.comprobar()])).toEqual([false, false]);
    expect(sondear).toHaveBeenCalledTimes(1);
    expect([c.offline, idas.mock.calls.length]).toEqual([true, 1]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sondear).toHaveBeenCalledTimes(2);
    poner(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect([c.offline, vueltas.mock.calls.length]).toEqual([false, 1]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(sondear).toHaveBeenCalledTimes(3);
  });

  it("after a failed 'go online' keeps checking by itself", async () => {
    const { c, sondear, poner } = montar();
    c.pasarSinConexion();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sondear).not.toHaveBeenCalled();
    poner(false);
    expect(await c.volver()).toBe(false);
    poner(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sondear).toHaveBeenCalledTimes(2);
    expect(c.offline).toBe(false);
  });

  it("in manual offline mode the web view's events change nothing; outside it they do", async () => {
    const { c, sondear, ventana } = montar();
    c.pasarSinConexion();
    ventana.dispatchEvent(new Event("online"));
    c.caida();
    await vi.advanceTimersByTimeAsync(0);
    expect(sondear).not.toHaveBeenCalled();
    expect([c.offline, c.manual]).toEqual([true, true]);
    await c.volver();
    ventana.dispatchEvent(new Event("offline"));
    expect(c.offline).toBe(true);
  });

  it("a failing return hook does not stop the others", async () => {
    const { c, vueltas, poner } = montar();
    const consola = vi.spyOn(console, "error").mockImplementation(() => {});
    c.alVolver(() => Promise.reject(new Error("falla")));
    poner(false);
    await c.comprobar();
    poner(true);
    await c.comprobar();
    await vi.advanceTimersByTimeAsync(0);
    expect(vueltas).toHaveBeenCalledOnce();
    expect(consola).toHaveBeenCalledWith("[Velquora] al volver la conexión:", expect.any(Error));
  });
});

describe("sondearSalud", () => {
  it.each([
    [200, true],
    [503, false],
  ])("/health %i → reachable %s", async (status, esperado) => {
    const f = vi.fn(async () => new Response("", { status }));
    vi.stubGlobal("fetch", f);
    expect(await sondearSalud("https://api.test")).toBe(esperado);
    expect(f).toHaveBeenCalledWith("https://api.test/health", expect.objectContaining({ cache: "no-store" }));
  });

  it("gives up after 5 s", async () => {
    vi.stubGlobal(
      "fetch",
      (_u: string, init: RequestInit) =>
        new Promise((_r, rechazar) => init.signal!.addEventListener("abort", () => rechazar(new Error("abortado")))),
    );
    const r = sondearSalud("https://api.test");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await r).toBe(false);
  });
});
