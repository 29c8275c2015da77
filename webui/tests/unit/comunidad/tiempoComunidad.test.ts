// How long ago a forum item and a news comment read: the two places step and round differently.
import { describe, expect, it } from "vitest";
import { haceCuanto, type FormaTiempo } from "../../../src/comunidad/comun/tiempoComunidad";

const AHORA = Date.parse("2026-03-10T12:00:00.000Z");
const antes = (segundos: number) => new Date(AHORA - segundos * 1000).toISOString();

const leer = (momento: string | undefined, forma: FormaTiempo) => [
  haceCuanto(momento, AHORA, false, forma),
  haceCuanto(momento, AHORA, true, forma),
];

describe("forum items: whole units, then yesterday, then the date", () => {
  it.each([
    [-30, "recién", "just now"],
    [0, "recién", "just now"],
    [59, "recién", "just now"],
    [60, "hace 1 min", "1 min ago"],
    [119, "hace 1 min", "1 min ago"],
    [3599, "hace 59 min", "59 min ago"],
    [3600, "hace 1 h", "1 h ago"],
    [7199, "hace 1 h", "1 h ago"],
    [86_399, "hace 23 h", "23 h ago"],
    [86_400, "ayer", "yesterday"],
    [172_799, "ayer", "yesterday"],
    [172_800, "8 de mar de 2026", "Mar 8, 2026"],
  ])("%i s → %s / %s", (segundos, es, en) => {
    expect(leer(antes(segundos), "foro")).toEqual([es, en]);
  });
});

describe("news comments: nearest unit, no yesterday", () => {
  it.each([
    [-120, "recién", "now"],
    [0, "recién", "now"],
    [29, "recién", "now"],
    [59, "hace 1 min", "1 min ago"],
    [60, "hace 1 min", "1 min ago"],
    [3_569, "hace 59 min", "59 min ago"],
    [3_599, "hace 1 h", "1 h ago"],
    [3_600, "hace 1 h", "1 h ago"],
    [82_799, "hace 23 h", "23 h ago"],
    [84_600, "9 de mar de 2026", "Mar 9, 2026"],
    [86_399, "9 de mar de 2026", "Mar 9, 2026"],
    [86_400, "9 de mar de 2026", "Mar 9, 2026"],
    [172_800, "8 de mar de 2026", "Mar 8, 2026"],
  ])("%i s → %s / %s", (segundos, es, en) => {
    expect(leer(antes(segundos), "comentario")).toEqual([es, en]);
  });
});

describe("a time that cannot be read writes nothing", () => {
  it.each([
    [undefined, "foro"],
    ["ayer", "foro"],
    ["", "comentario"],
  ] as const)("%j as a %s time", (momento, forma) => {
    expect(leer(momento, forma)).toEqual(["", ""]);
  });
});
