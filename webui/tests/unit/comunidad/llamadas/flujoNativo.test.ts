// Which of the shell's frames get drawn: newer ones only, one decoding at a time, a counter that went round
// counted as newer; and what `pantalla_iniciar` is asked to capture.
import { describe, expect, it } from "vitest";
import { pedidoDe, receptorCuadros } from "../../../../src/comunidad/llamadas/flujoNativo";
import type { FuenteCompartir } from "../../../../src/nucleo/contrato";
import { cuadro } from "./falsosLlamada";

type Paso = number | "fin" | "falla";

/** Frames arrive by number; "fin" ends the decoding under way, "falla" makes it fail. */
function correr(pasos: Paso[]) {
  const dibujados: number[] = [];
  const pendientes: { n: number; listo: () => void; fallar: () => void }[] = [];
  let fines = 0;
  const recibir = receptorCuadros(
    (jpeg) =>
      new Promise<void>((listo, fallar) => {
        const n = jpeg[0];
        pendientes.push({ n, listo: () => (dibujados.push(n), listo()), fallar: () => fallar(new Error("jpeg")) });
      }),
    () => fines++,
  );
  return (async () => {
    for (const p of pasos) {
      if (p === "fin") pendientes.shift()?.listo();
      else if (p === "falla") pendientes.shift()?.fallar();
      // The frame's first image byte names it in what was drawn.
      else recibir(cuadro(p, p));
      for (let i = 0; i < 5; i++) await Promise.resolve();
    }
    return { dibujados, fines, esperando: pendientes.map((x) => x.n) };
  })();
}

describe("which frames are drawn", () => {
  it.each<[string, Paso[], number[], number[]]>([
    ["1, 2, 4, 3: 3 comes after 4 was drawn", [1, "fin", 2, "fin", 4, "fin", 3, "fin"], [1, 2, 4], []],
    ["10 while 9 decodes is dropped, 11 after it is drawn", [9, 10, "fin", 11, "fin"], [9, 11], []],
    ["the same number twice", [5, "fin", 5, "fin"], [5], []],
    ["a failed decoding lets the next frame through", [1, "falla", 2, "fin"], [2], []],
    ["nothing is queued: a frame while one decodes is gone for good", [1, 2, 3, "fin", "fin"], [1], []],
  ])("%s", async (_n, pasos, dibujados, esperando) => {
    const r = await correr(pasos);
    expect(r.dibujados).toEqual(dibujados);
    expect(r.esperando).toEqual(esperando);
    expect(r.fines).toBe(0);
  });

  it("the last drawn 1,500,000 and then 7: 7 is drawn; 600,000 is newer than 7, and 8 after it is not", async () => {
    const ordenes: number[] = [];
    const recibir = receptorCuadros(
      async (jpeg) => void ordenes.push(new DataView(jpeg.buffer).getUint32(0, true)),
      () => {},
    );
    for (const n of [1_500_000, 7, 600_000, 8]) {
      recibir(cuadro(n));
      await Promise.resolve();
      await Promise.resolve();
    }
    expect(ordenes).toEqual([1_500_000, 7, 600_000]);
  });

  it.each<[string, unknown]>([
    ["an empty message", new ArrayBuffer(0)],
    ["a text", "fin"],
    ["a typed view rather than a buffer", new Uint8Array([1, 0, 0, 0, 9])],
    ["nothing", null],
  ])("%s ends the share and draws nothing", async (_n, m) => {
    let dibujos = 0;
    let fines = 0;
    const recibir = receptorCuadros(
      async () => void dibujos++,
      () => fines++,
    );
    recibir(m);
    expect([dibujos, fines]).toEqual([0, 1]);
  });

  it("a message too short for its number is dropped and ends nothing", () => {
    let dibujos = 0;
    let fines = 0;
    receptorCuadros(
      async () => void dibujos++,
      () => fines++,
    )(new ArrayBuffer(3));
    expect([dibujos, fines]).toEqual([0, 0]);
  });
});

describe("what the shell is asked to capture", () => {
  const ventana: FuenteCompartir = {
    tipo: "ventana",
    id: "77",
    titulo: "W",
    proceso: "w",
    juego: false,
    ancho: 1,
    alto: 1,
  };
  const monitor: FuenteCompartir = { ...ventana, tipo: "monitor", id: "2", proceso: "" };
  it.each<[string, Parameters<typeof pedidoDe>, object]>([
    ["the game, whatever source came along", ["juego", ventana], { tipo: "juego", id: null }],
    ["an application's window", ["aplicacion", ventana], { tipo: "ventana", id: "77" }],
    ["a monitor", ["pantalla", monitor], { tipo: "monitor", id: "2" }],
    ["a screen without a source", ["pantalla", null], { tipo: "monitor", id: null }],
    ["an application without a source", ["aplicacion", undefined], { tipo: "ventana", id: null }],
  ])("%s", (_n, args, esperado) => {
    expect(pedidoDe(...args)).toEqual({ ...esperado, altoMax: 1080, fps: 30 });
  });
});
