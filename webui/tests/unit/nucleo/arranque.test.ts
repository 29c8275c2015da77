import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { arrancarConEspera, type EstadoEspera } from "../../../src/nucleo/arranque";

const SIN_RESPUESTA = "el llavero todavía no respondió";

/** A session load that settles when the test says so. */
function cargaManual() {
  const cargas: { resolver: () => void; rechazar: () => void; sinRespuesta: () => void }[] = [];
  const cargar = vi.fn(
    () =>
      new Promise<void>((resolver, rechazar) => {
        cargas.push({
          resolver,
          rechazar: () => rechazar("El almacén seguro no responde"),
          sinRespuesta: () => rechazar(SIN_RESPUESTA),
        });
      }),
  );
  return { cargar, cargas };
}

function arrancar(cargar: () => Promise<unknown>, antesDeReintentar?: () => Promise<unknown>) {
  const dibujos: (EstadoEspera | "app")[] = [];
  let reintentar = () => {};
  arrancarConEspera({
    cargar,
    antesDeReintentar,
    dibujarApp: () => dibujos.push("app"),
    dibujarEspera: (estado, r) => {
      dibujos.push(estado);
      reintentar = r;
    },
    sinRespuesta: (e) => e === SIN_RESPUESTA,
  });
  return { dibujos, reintentar: () => reintentar() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("start-up waiting for the saved session", () => {
  it("an answer after 3 s draws the application without a wait screen", async () => {
    const { cargar, cargas } = cargaManual();
    const { dibujos } = arrancar(cargar);
    await vi.advanceTimersByTimeAsync(3_000);
    cargas[0].resolver();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(dibujos).toEqual(["app"]);
  });

  it("an answer after 6 s shows the wait screen at 5 s, then the application", async () => {
    const { cargar, cargas } = cargaManual();
    const { dibujos } = arrancar(cargar);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(dibujos).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(dibujos).toEqual(["reintentar"]);
    await vi.advanceTimersByTimeAsync(1_000);
    cargas[0].resolver();
    await vi.advanceTimersByTimeAsync(0);
    expect(dibujos).toEqual(["reintentar", "app"]);
  });

  it("a failed load still draws the application", async () => {
    const { cargar, cargas } = cargaManual();
    const { dibujos } = arrancar(cargar);
    cargas[0].rechazar();
    await vi.advanceTimersByTimeAsync(0);
    expect(dibujos).toEqual(["app"]);
  });

  it("Retry starts one more load with its own 5 s; whichever settles draws once", async () => {
    const { cargar, cargas } = cargaManual();
    const { dibujos, reintentar } = arrancar(cargar);
    await vi.advanceTimersByTimeAsync(5_000);
    reintentar();
    expect(dibujos).toEqual(["reintentar", "esperando"]);
    expect(cargar).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(dibujos).toEqual(["reintentar", "esperando", "reintentar"]);
    cargas[0].resolver();
    cargas[1].resolver();
    await vi.advanceTimersByTimeAsync(0);
    reintentar();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(dibujos).toEqual(["reintentar", "esperando", "reintentar", "app"]);
    expect(cargar).toHaveBeenCalledTimes(2);
  });

  it("a load that throws at once counts as failed", async () => {
    const { dibujos } = arrancar(() => {
      throw new Error("no");
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(dibujos).toEqual(["app"]);
  });

  it.each([
    ["at once", 0],
    ["after the wait screen showed", 6_000],
  ])("a load the keyring has not answered keeps the wait screen, %s, until a Retry gets the answer", async (_n, ms) => {
    const { cargar, cargas } = cargaManual();
    const { dibujos, reintentar } = arrancar(cargar);
    await vi.advanceTimersByTimeAsync(ms);
    cargas[0].sinRespuesta();
    await vi.advanceTimersByTimeAsync(10_000);
    const antes = ms > 5_000 ? ["reintentar"] : [];
    expect(dibujos).toEqual([...antes, "reintentar"]);
    reintentar();
    cargas[1].sinRespuesta();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(dibujos).toEqual([...antes, "reintentar", "esperando", "reintentar"]);
    reintentar();
    cargas[2].resolver();
    await vi.advanceTimersByTimeAsync(0);
    expect(dibujos).toEqual([...antes, "reintentar", "esperando", "reintentar", "esperando", "app"]);
  });

  it("an earlier load left without an answer does not undo the waiting state of a Retry still running", async () => {
    const { cargar, cargas } = cargaManual();
    const { dibujos, reintentar } = arrancar(cargar);
    await vi.advanceTimersByTimeAsync(5_000);
    reintentar();
    cargas[0].sinRespuesta();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(dibujos).toEqual(["reintentar", "esperando"]);
    cargas[1].resolver();
    await vi.advanceTimersByTimeAsync(0);
    expect(dibujos).toEqual(["reintentar", "esperando", "app"]);
  });

  it.each([
    ["answers", () => Promise.resolve()],
    ["fails", () => Promise.reject(new Error("Command seguro_reintentar not found"))],
  ])("only a Retry asks the keyring again, before its load, which runs whether that %s", async (_n, pedir) => {
    const { cargar, cargas } = cargaManual();
    const orden: string[] = [];
    const antes = vi.fn(() => {
      orden.push("pedir");
      return pedir();
    });
    const contar = vi.fn(() => {
      orden.push("cargar");
      return cargar();
    });
    const { dibujos, reintentar } = arrancar(contar, antes);
    cargas[0].sinRespuesta();
    await vi.advanceTimersByTimeAsync(0);
    expect(orden).toEqual(["cargar"]);
    reintentar();
    await vi.advanceTimersByTimeAsync(0);
    expect(orden).toEqual(["cargar", "pedir", "cargar"]);
    cargas[1].resolver();
    await vi.advanceTimersByTimeAsync(0);
    expect(dibujos).toEqual(["reintentar", "esperando", "app"]);
  });
});
