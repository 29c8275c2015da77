import { describe, expect, it } from "vitest";
import type { JuegoNota, Nota } from "../../../../src/comunidad/noticias/formasNoticias";
import {
  claseVolanta,
  enSeccion,
  entradilla,
  etiquetaDe,
  fechaLarga,
  fotoDe,
  parrafos,
  repartir,
  SECCIONES,
  textoDe,
  titularDe,
} from "../../../../src/comunidad/noticias/notas";
import { fechaCorta } from "../../../../src/comunidad/comun/tiempoComunidad";
import { textosNoticias } from "../../../../src/comunidad/comun/textosNoticias";

const juego: JuegoNota = { slug: "sendero-helado", nombre: "Sendero Helado" };
const nota = (o: Partial<Nota> = {}): Nota => ({
  id: "n1",
  titulo: "Título",
  texto: "Texto",
  juego,
  lanzamiento: false,
  etiqueta: "anuncio",
  meGusta: 0,
  comentarios: 0,
  ...o,
});

describe("front-page sections", () => {
  const casos: [string, Nota, string[]][] = [
    [
      "a release tagged as an update is a launch only",
      nota({ lanzamiento: true, etiqueta: "actualizacion" }),
      ["todas", "lanzamientos"],
    ],
    ["an update that is no release", nota({ etiqueta: "actualizacion" }), ["todas", "actualizaciones"]],
    ["a platform story", nota({ juego: null, etiqueta: "evento" }), ["todas", "velquora"]],
    ["a platform release", nota({ juego: null, lanzamiento: true }), ["todas", "lanzamientos", "velquora"]],
    ["a game's announcement", nota({ etiqueta: "anuncio" }), ["todas"]],
  ];
  it.each(casos)("%s", (_, n, secciones) => {
    expect(SECCIONES.filter((s) => enSeccion(n, s))).toEqual(secciones);
  });
});

describe("kicker label and class", () => {
  // An unknown tag reads as an announcement but keeps its own class.
  const casos: [Partial<Nota>, string, string, string][] = [
    [{ lanzamiento: true, etiqueta: "actualizacion" }, "NUEVO", "NEW", "nuevo"],
    [{ etiqueta: "nuevo" }, "NUEVO", "NEW", "nuevo"],
    [{ etiqueta: "actualizacion" }, "ACTUALIZACIÓN", "UPDATE", "actualizacion"],
    [{ etiqueta: "evento" }, "EVENTO", "EVENT", "evento"],
    [{ etiqueta: "anuncio" }, "ANUNCIO", "ANNOUNCEMENT", "anuncio"],
    [{ etiqueta: "rebajas" }, "ANUNCIO", "ANNOUNCEMENT", "rebajas"],
    [{ lanzamiento: true, etiqueta: "rebajas" }, "NUEVO", "NEW", "nuevo"],
    [{ etiqueta: "" }, "ANUNCIO", "ANNOUNCEMENT", ""],
  ];
  it.each(casos)("%j → %s / %s, class %j", (o, es, en, clase) => {
    const clave = etiquetaDe(nota(o));
    expect([textosNoticias.es[clave], textosNoticias.en[clave]]).toEqual([es, en]);
    expect(claseVolanta(nota(o))).toBe(clase);
  });
});

describe("standfirst and paragraphs", () => {
  const casos: [string, string, string[]][] = [
    ["Uno\ndos\n\nTres", "Uno dos", ["Uno\ndos", "Tres"]],
    ["  Sola línea  ", "Sola línea", ["  Sola línea  "]],
    ["A\n \t\nB\n\n\nC", "A", ["A", "B", "C"]],
    ["A\r\nb\r\n\r\nC", "A b", ["A\r\nb", "C"]],
    ["\n\nTras blanco", "", ["Tras blanco"]],
    ["", "", []],
  ];
  it.each(casos)("%j", (texto, primera, todos) => {
    expect(entradilla(texto)).toBe(primera);
    expect(parrafos(texto)).toEqual(todos);
  });
});

describe("story picture", () => {
  const https = (n: string) => `https://cdn.velquora.test/${n}.webp`;
  const casos: [string, Partial<Nota>, string | undefined][] = [
    ["own picture first", { imagen: https("propia"), juego: { ...juego, banner: https("banner") } }, https("propia")],
    [
      "http picture skipped for the banner",
      { imagen: "http://cdn.velquora.test/a.png", juego: { ...juego, banner: https("banner") } },
      https("banner"),
    ],
    [
      "then the capsule",
      { juego: { ...juego, banner: "ftp://x/y", capsula: https("capsula"), portada: https("portada") } },
      https("capsula"),
    ],
    [
      "then the cover",
      { imagen: "no es una dirección", juego: { ...juego, portada: https("portada") } },
      https("portada"),
    ],
    [
      "none usable",
      { imagen: "http://cdn.velquora.test/a.png", juego: { ...juego, banner: "javascript:alert(1)" } },
      undefined,
    ],
    ["platform story without picture", { juego: null }, undefined],
  ];
  it.each(casos)("%s", (_, o, esperada) => {
    expect(fotoDe(nota(o))).toBe(esperada);
  });
});

describe("layout", () => {
  it.each([
    [1, 0, 0],
    [2, 1, 0],
    [3, 2, 0],
    [4, 2, 1],
    [7, 2, 4],
  ])("%i stories: %i beside the lead, %i in columns", (n, costado, columnas) => {
    const r = repartir(Array.from({ length: n }, (_, i) => i));
    expect(r.principal).toBe(0);
    expect(r.costado).toEqual(Array.from({ length: costado }, (_, i) => i + 1));
    expect(r.columnas).toEqual(Array.from({ length: columnas }, (_, i) => i + 3));
  });
});

describe("language of a story", () => {
  it.each([
    [{ tituloEn: "Title", textoEn: "Text" }, true, "Title", "Text"],
    [{ tituloEn: "Title", textoEn: "Text" }, false, "Título", "Texto"],
    [{}, true, "Título", "Texto"],
    [{ tituloEn: "Title" }, true, "Title", "Texto"],
  ])("%j in English %s", (o, ingles, titulo, texto) => {
    expect([titularDe(nota(o), ingles), textoDe(nota(o), ingles)]).toEqual([titulo, texto]);
  });
});

describe("dates", () => {
  const iso = "2026-03-04T15:00:00.000Z";
  it("long and short forms in both languages", () => {
    expect(fechaLarga(iso, false)).toBe("miércoles, 4 de marzo de 2026");
    expect(fechaLarga(iso, true)).toBe("Wednesday, March 4, 2026");
    expect(fechaCorta(iso, false)).toBe("4 de mar de 2026");
    expect(fechaCorta(iso, true)).toBe("Mar 4, 2026");
  });
  it("an unreadable or missing time writes nothing", () => {
    expect([fechaLarga("ayer", false), fechaCorta(undefined, true)]).toEqual(["", ""]);
  });
});
