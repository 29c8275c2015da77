import { describe, expect, it } from "vitest";
import { rellenar } from "../../../src/textos/idioma";

describe("filling a text's marks", () => {
  it.each([
    ["{j} está jugando {juego}", { j: "Ana", juego: "Astro" }, "Ana está jugando Astro"],
    ["{j} y {j}", { j: "Ana" }, "Ana y Ana"],
    ["{j} está jugando {juego}", { j: "{juego}", juego: "Astro" }, "{juego} está jugando Astro"],
    ["{n} de {total}", { n: 0 }, "0 de {total}"],
    ["{constructor}", {}, "{constructor}"],
  ])("%j with %j", (texto, valores, esperado) => {
    expect(rellenar(texto, valores)).toBe(esperado);
  });
});
