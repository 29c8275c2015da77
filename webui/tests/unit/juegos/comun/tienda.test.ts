import { describe, expect, it } from "vitest";
import { type CatalogGame } from "../../../../src/juegos/comun/catalogo";
import { juegoDe } from "../falsos";
import { disponibleAqui } from "../../../../src/juegos/comun/plataformas";
import { acortar, textoPrecio } from "../../../../src/juegos/comun/textosCortos";
import { particulas } from "../../../../src/juegos/comun/PortadaProcedural";
import {
  categoriasOfrecidas,
  FILTROS_INICIALES,
  ordenar,
  pasaFiltros,
  sanearFiltros,
  type FiltrosTienda,
} from "../../../../src/juegos/comun/tienda";

const juego = (slug: string, extra: Record<string, unknown> = {}) =>
  juegoDe({ slug, title: slug, version: "1", ...extra });
const con = (cambios: Partial<FiltrosTienda>) => ({ ...FILTROS_INICIALES, ...cambios });

describe("stored filters", () => {
  it.each([
    [null, FILTROS_INICIALES],
    ["texto", FILTROS_INICIALES],
    [[1], FILTROS_INICIALES],
    [{ edad: 10, orden: "azar" }, FILTROS_INICIALES],
    [
      {
        texto: "x".repeat(90),
        plataformas: ["linux", "x", "telefono"],
        precio: "pago",
        edad: 12,
        codigoAbierto: "true",
        orden: "populares",
      },
      {
        ...FILTROS_INICIALES,
        texto: "x".repeat(80),
        plataformas: ["telefono", "linux"],
        precio: "pago",
        edad: 12,
        orden: "populares",
      },
    ],
  ])("%j reads as %j", (guardado, esperado) => {
    expect(sanearFiltros(guardado)).toEqual(esperado);
  });
});

describe("which rows pass", () => {
  const casos: [string, CatalogGame, Partial<FiltrosTienda>, boolean][] = [
    [
      "search without accents finds accents in any case",
      juego("a", { title: "Órbita Neón" }),
      { texto: " ORBITA neon " },
      true,
    ],
    ["search is on the title only", juego("a", { title: "X", description: "nieve" }), { texto: "nieve" }, false],
    ["phone chip hides web:pc only", juego("a", { platforms: ["web:pc"] }), { plataformas: ["telefono"] }, false],
    ["web:ambos passes phone", juego("a", { platforms: ["web:ambos"] }), { plataformas: ["telefono"] }, true],
    ["web:ambos passes pc", juego("a", { platforms: ["web:ambos"] }), { plataformas: ["pc"] }, true],
    ["mac covers every macos", juego("a", { platforms: ["macos-x64"] }), { plataformas: ["mac"] }, true],
    ["age 12 hides unrated", juego("a"), { edad: 12 }, false],
    ["age 12 shows 12", juego("a", { rating: { edad: 12 } }), { edad: 12 }, true],
    ["age 12 hides 16", juego("a", { rating: { edad: 16 } }), { edad: 12 }, false],
    ["free hides a priced game", juego("a", { price: 5 }), { precio: "gratis" }, false],
    ["coming soon counts as free", juego("a", { price: 5, comingSoon: true }), { precio: "gratis" }, true],
    ["genre is the category of games", juego("a", { genre: "Rol" }), { categoria: "Rol" }, true],
    [
      "software uses its categories",
      juego("a", { kind: "software", genre: "Rol", categories: ["Otros"] }),
      { categoria: "Rol" },
      false,
    ],
  ];
  it.each(casos)("%s", (_caso, j, filtros, pasa) => {
    expect(pasaFiltros(j, con(filtros), false)).toBe(pasa);
  });

  it("the open-source chip counts only while some title of the kind is open source", () => {
    const cerrado = juego("a");
    expect(pasaFiltros(cerrado, con({ codigoAbierto: true }), false)).toBe(true);
    expect(pasaFiltros(cerrado, con({ codigoAbierto: true }), true)).toBe(false);
  });
});

it("orders newest first, most popular first, ties by Spanish collation", () => {
  const lista = [
    juego("b", { title: "Ñandú", releaseDate: "2026-01-01", popularity: 5 }),
    juego("c", { title: "nube", popularity: 5 }),
    juego("a", { title: "Álamo", releaseDate: "2026-05-01", popularity: 1 }),
  ];
  expect(ordenar(lista, "novedades").map((j) => j.id)).toEqual(["a", "b", "c"]);
  expect(ordenar(lista, "populares").map((j) => j.id)).toEqual(["c", "b", "a"]);
  expect(ordenar(lista, "nombre").map((j) => j.id)).toEqual(["a", "c", "b"]);
});

it("offers software categories in their fixed order, then unknown ones; game genres sorted", () => {
  const soft = [
    juego("a", { kind: "software", categories: ["Otros", "Rara"] }),
    juego("b", { kind: "software", categories: ["Utilidades"] }),
  ];
  expect(categoriasOfrecidas(soft, "software")).toEqual(["Utilidades", "Otros", "Rara"]);
  expect(
    categoriasOfrecidas([juego("a", { genre: "Rol" }), juego("b", { genre: "Acción" }), juego("c")], "juego"),
  ).toEqual(["Acción", "Rol"]);
});

describe("shortening", () => {
  it.each([
    ["  corto \n texto ", 170, "corto texto"],
    [`${"a".repeat(49)}. ${"palabra ".repeat(44)}`, 170, /^a{49}\. (palabra ){14}palabra…$/],
    [`${"b".repeat(80)}. ${"c".repeat(50)}, d ${"e".repeat(60)}`, 170, `${"b".repeat(80)}.`],
    [`${"x".repeat(200)}`, 170, `${"x".repeat(170)}…`],
    [`uno dos, - ${"y".repeat(200)}`, 20, "uno dos…"],
  ])("%j at %i", (texto, n, esperado) => {
    const r = acortar(texto, n);
    if (esperado instanceof RegExp) expect(r).toMatch(esperado);
    else expect(r).toBe(esperado);
    expect(r.length).toBeLessThanOrEqual(n + 1);
  });
});

it("price texts", () => {
  expect(textoPrecio({ comingSoon: true, price: 3 }, false)).toBe("Próximamente");
  expect(textoPrecio({ comingSoon: false, price: 0 }, true)).toBe("Free");
  expect(textoPrecio({ comingSoon: false, price: 12500 }, false)).toBe("12.500 VC");
  expect(textoPrecio({ comingSoon: false, price: 12500 }, true)).toBe("12,500 VC");
});

it("a title without platforms is available on Windows only", () => {
  expect(disponibleAqui({ platforms: [] }, "windows")).toBe(true);
  expect(disponibleAqui({ platforms: [] }, "linux-x64")).toBe(false);
  expect(disponibleAqui({ platforms: ["linux-x64"] }, "linux-x64")).toBe(true);
});

it("the same seed always gives the same particles, another seed others", () => {
  expect(particulas(3)).toEqual(particulas(3));
  expect(particulas(3)).not.toEqual(particulas(4));
  for (const p of particulas(7)) {
    expect(p.x).toBeGreaterThanOrEqual(0);
    expect(p.x).toBeLessThan(300);
    expect(p.r).toBeGreaterThanOrEqual(0.6);
    expect(p.r).toBeLessThan(2.2);
  }
});
