import { describe, expect, it } from "vitest";
import { Alturas, filaEn, rangoVisible, type Cimas } from "../../../src/comunidad/comun/listaVirtual";

const claves = (n: number, desde = 0) => Array.from({ length: n }, (_, i) => `m${i + desde}`);
const todas = (c: Cimas) => Array.from({ length: c.n + 1 }, (_, i) => c.en(i));

describe("row tops", () => {
  it("unmeasured rows count as the mean of the measured ones (64 px before any)", () => {
    const a = new Alturas();
    expect(todas(a.cimas(claves(3)))).toEqual([0, 64, 128, 192]);
    a.poner("m0", 100);
    a.poner("m2", 50);
    expect(todas(a.cimas(claves(3)))).toEqual([0, 100, 175, 225]);
  });

  // Each step changes the list or a measure after tops were worked out, as a conversation does.
  it.each([
    { caso: "rows added at the end", antes: claves(4), despues: claves(6), medir: [] },
    { caso: "an older page put in front", antes: claves(4, 10), despues: claves(14), medir: [] },
    { caso: "a row measured again in the middle", antes: claves(6), despues: claves(6), medir: [["m2", 300]] },
    { caso: "a row removed in the middle", antes: claves(6), despues: ["m0", "m1", "m3", "m4", "m5"], medir: [] },
    { caso: "the last row replaced", antes: claves(4), despues: ["m0", "m1", "m2", "x"], medir: [["x", 10]] },
    {
      caso: "measured and added at once",
      antes: claves(4),
      despues: claves(7),
      medir: [
        ["m1", 7],
        ["m5", 90],
      ],
    },
  ] as { caso: string; antes: string[]; despues: string[]; medir: [string, number][] }[])(
    "after $caso they match tops worked out afresh",
    ({ antes, despues, medir }) => {
      const a = new Alturas();
      const fresca = new Alturas();
      for (const [i, c] of [...antes, ...despues].entries()) {
        a.poner(c, 20 + (i % 5) * 10);
        fresca.poner(c, 20 + (i % 5) * 10);
      }
      a.cimas(antes);
      for (const [c, h] of medir) {
        a.poner(c, h);
        fresca.poner(c, h);
      }
      expect(todas(a.cimas(despues))).toEqual(todas(fresca.cimas(despues)));
    },
  );

  it("forgets rows gone only once they pile up, and the estimate follows what is left", () => {
    const a = new Alturas();
    claves(100).forEach((c) => a.poner(c, 10));
    a.poner("z", 1000);
    a.podar(["z"]);
    expect(a.estimada).toBe(1000);
    const b = new Alturas();
    b.poner("m0", 10);
    b.poner("z", 30);
    b.podar(["z"]);
    expect(b.estimada).toBe(20);
  });
});

describe("rows to draw", () => {
  // Ten rows of 100 px.
  const diez: Cimas = { n: 10, en: (i) => i * 100 };
  it.each([
    { y: 0, fila: 0 },
    { y: 99, fila: 0 },
    { y: 100, fila: 1 },
    { y: 950, fila: 9 },
    { y: 5000, fila: 9 },
    { y: -50, fila: 0 },
  ])("the row under $y px is $fila", ({ y, fila }) => {
    expect(filaEn(diez, y)).toBe(fila);
  });

  it.each([
    { caso: "the view with its margin", arriba: 400, alto: 150, margen: 100, fijas: [], rango: [3, 7] },
    { caso: "clipped at the top", arriba: 0, alto: 150, margen: 100, fijas: [], rango: [0, 3] },
    { caso: "clipped at the bottom", arriba: 900, alto: 300, margen: 0, fijas: [], rango: [9, 10] },
    { caso: "widened to a held row above", arriba: 600, alto: 100, margen: 0, fijas: [1], rango: [1, 8] },
    { caso: "widened to a held row below", arriba: 100, alto: 100, margen: 0, fijas: [9], rango: [1, 10] },
    { caso: "a held row no longer there", arriba: 100, alto: 100, margen: 0, fijas: [-1, 12], rango: [1, 3] },
  ])("$caso", ({ arriba, alto, margen, fijas, rango }) => {
    expect(rangoVisible(diez, arriba, alto, margen, fijas)).toEqual(rango);
  });

  it("no rows, nothing to draw", () => {
    expect(rangoVisible({ n: 0, en: () => 0 }, 0, 500, 800)).toEqual([0, 0]);
  });
});
