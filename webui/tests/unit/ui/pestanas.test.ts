import { describe, expect, it } from "vitest";
import { pestanaPorTecla } from "../../../src/ui/pestanas";

describe("where a key moves the choice in a row of tabs", () => {
  it.each<[string, string, number, number, number | null]>([
    ["right to the next", "ArrowRight", 4, 1, 2],
    ["right from the last wraps to the first", "ArrowRight", 4, 3, 0],
    ["left to the previous", "ArrowLeft", 4, 2, 1],
    ["left from the first wraps to the last", "ArrowLeft", 4, 0, 3],
    ["Home to the first", "Home", 4, 2, 0],
    ["End to the last", "End", 4, 1, 3],
    ["right with none chosen to the first", "ArrowRight", 4, -1, 0],
    ["left with none chosen to the last", "ArrowLeft", 4, -1, 3],
    ["up is not a tab key", "ArrowUp", 4, 1, null],
    ["Enter is not a tab key", "Enter", 4, 1, null],
    ["no tabs, nowhere", "ArrowRight", 0, -1, null],
  ])("%s", (_caso, tecla, cuantas, actual, destino) => {
    expect(pestanaPorTecla(tecla, cuantas, actual)).toBe(destino);
  });
});
