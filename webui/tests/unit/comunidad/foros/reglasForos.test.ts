// The forum screens' rules: the filter's steps, sections offered, when posting is enabled.
import { describe, expect, it } from "vitest";
import {
  cambiarFiltro,
  FILTRO_INICIAL,
  nombreSeccion,
  puedePublicarHilo,
  seccionesOfrecidas,
  seccionInicial,
  textoValido,
} from "../../../../src/comunidad/foros/reglasForos";

describe("the forum screen's filter", () => {
  const enTres = { ...FILTRO_INICIAL, seccion: "ayuda", q: "x", pagina: 3 };
  it.each([
    ["section", { seccion: "general" }],
    ["sort", { orden: "populares" as const }],
    ["search", { q: "lanzador" }],
    ["clearing the search", { q: "" }],
  ])("choosing a %s on page 3 goes back to page 1", (_, cambio) => {
    expect(cambiarFiltro(enTres, cambio)).toEqual({ ...enTres, ...cambio, pagina: 1 });
  });
});

describe("sections of a new thread", () => {
  const S = (id: string, soloAdmin = false) => ({ id, nombre: id.toUpperCase(), soloAdmin });
  const secciones = [S("anuncios", true), S("ayuda"), S("general")];

  it.each([
    [false, ["ayuda", "general"]],
    [true, ["anuncios", "ayuda", "general"]],
  ])("moderator %s is offered %j", (moderador, ids) => {
    expect(seccionesOfrecidas(secciones, moderador).map((s) => s.id)).toEqual(ids);
  });

  it.each([
    ["the screen's choice when offered", secciones.slice(1), "ayuda", "ayuda"],
    ["general when the choice is not offered", secciones.slice(1), "anuncios", "general"],
    ["general when nothing is chosen", secciones.slice(1), "", "general"],
    ["the first when there is no general", [S("ayuda"), S("errores")], "", "ayuda"],
    ["nothing when none is offered", [], "", ""],
  ])("starts on %s", (_, ofrecidas, elegida, esperada) => {
    expect(seccionInicial(ofrecidas, elegida)).toBe(esperada);
  });

  it("a thread's section by its name in the reader's language, or its id when the forum lacks it", () => {
    const lista = [{ id: "ayuda", nombre: "Ayuda", nombreEn: "Help", soloAdmin: false }, S("general")];
    expect(nombreSeccion(lista, "ayuda", "en")).toBe("Help");
    expect(nombreSeccion(lista, "ayuda", "es")).toBe("Ayuda");
    expect(nombreSeccion(lista, "general", "en")).toBe("GENERAL");
    expect(nombreSeccion(lista, "borrada", "es")).toBe("borrada");
  });
});

describe("when a post may be sent", () => {
  it.each(
    [
      ["ab", "hola", false],
      ["  abc  ", "hola", true],
      ["abc", " x ", false],
      ["abc", "xy", true],
      ["abc", "x".repeat(10_000), true],
      ["abc", "x".repeat(10_001), false],
    ].map(([titulo, texto, puede]) => ({ titulo, texto, puede, crudo: JSON.stringify(texto).slice(0, 12) })),
  )("title $titulo and text $crudo → $puede", ({ titulo, texto, puede }) => {
    expect(puedePublicarHilo(titulo as string, texto as string)).toBe(puede);
  });

  it.each(
    [
      ["x", false],
      ["  x  ", false],
      ["xy", true],
      [`${"x".repeat(9_999)} `, true],
      ["x".repeat(10_001), false],
    ].map(([texto, puede]) => ({ texto, puede, largo: (texto as string).length })),
  )("a reply or edit of $largo characters → $puede", ({ texto, puede }) => {
    expect(textoValido(texto as string)).toBe(puede);
  });
});
