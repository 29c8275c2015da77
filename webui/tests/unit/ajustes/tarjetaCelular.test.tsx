// The trusted phones' list of the phone card.
import { afterEach, describe, expect, it } from "vitest";
import { TarjetaCelular } from "../../../src/ajustes/TarjetasPreferencias";
import { desmontar, mostrar } from "../montaje";

afterEach(desmontar);

describe("the trusted phones' list", () => {
  it.each<[string, string, RegExp]>([
    ["a readable date", "2026-03-04T12:00:00Z", /\d{1,2}\/\d{1,2}\/2026/],
    ["an unreadable date", "ayer", /—/],
    ["no date", "", /—/],
  ])("a phone with %s says since when, or a dash", async (_c, desde, esperado) => {
    await mostrar(<TarjetaCelular vinculados={[{ id: "c1", nombre: "Moto", desde }]} quitar={() => {}} />);
    const fila = document.querySelector('[data-prueba="celular-c1"]');
    expect(fila?.textContent).toMatch(esperado);
  });
});
