import { beforeEach, describe, expect, it, vi } from "vitest";
import { abrirEnTienda } from "../../../src/marco/PaginaComunidad";
import { navegacion } from "../../../src/nucleo/navegacion";

// What the catalogue lists: a program, a game, and nothing else.
vi.mock("../../../src/juegos/servicios", () => ({
  catalogoJuegos: {
    resumenDe: (slug: string) =>
      ({ editor: { tipo: "software" }, forja: { tipo: "juego", estudio: "Brasas" } })[slug] as
        { tipo: "juego" | "software"; estudio?: string } | undefined,
  },
}));

beforeEach(() => {
  localStorage.clear();
  navegacion.reiniciar({ v: "biblioteca" });
});

describe("a game named on a community page opens in the store", () => {
  it.each<[string, "juego" | "software", string, "juego" | "software"]>([
    ["a listed program, after the games store", "juego", "editor", "software"],
    ["a listed game, after the programs store", "software", "forja", "juego"],
    ["an unlisted entry, after the programs store", "software", "jam-perdida", "juego"],
    ["an unlisted entry, after the games store", "juego", "jam-perdida", "juego"],
  ])("%s", (_caso, visitada, slug, tipo) => {
    navegacion.tienda(visitada);
    navegacion.abrirJam("invierno");
    abrirEnTienda(slug);
    expect(navegacion.actual()).toEqual({ v: "tienda", tipo, ficha: slug });
  });
});
