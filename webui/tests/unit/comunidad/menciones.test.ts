import { describe, expect, it } from "vitest";
import { contextoMencion, insertarMencion, sugerir, trocearMenciones } from "../../../src/comunidad/comun/menciones";

const amigos = ["ana", "Anabel", "bob", "juana", "mariana", "pepe", "zoe", "banana_9"].map((usuario, i) => ({
  id: String(i),
  usuario,
}));
const nombres = (q: string) => sugerir(amigos, q).map((a) => a.usuario);

describe("mentions", () => {
  it.each([
    ["@", 1, { inicio: 0, consulta: "" }],
    ["hola @an", 8, { inicio: 5, consulta: "an" }],
    ["hola @an rest", 8, { inicio: 5, consulta: "an" }],
    ["(@bo", 4, { inicio: 1, consulta: "bo" }],
    ["a@bo", 4, null],
    ["@@bo", 4, null],
    ["hola @an rest", 13, null],
    ["@" + "x".repeat(32), 33, { inicio: 0, consulta: "x".repeat(32) }],
    ["@" + "x".repeat(33), 34, null],
    ["@añ", 3, null],
  ])("at the caret of %j (%i): %j", (texto, cursor, contexto) => {
    expect(contextoMencion(texto, cursor)).toEqual(contexto);
  });

  it.each([
    ["", ["ana", "Anabel", "bob", "juana", "mariana", "pepe"]],
    ["AN", ["ana", "Anabel", "juana", "mariana", "banana_9"]],
    ["ana", ["ana", "Anabel", "juana", "mariana", "banana_9"]],
    ["b", ["bob", "banana_9", "Anabel"]],
    ["xyz", []],
  ])("friends offered for %j", (q, esperados) => {
    expect(nombres(q)).toEqual(esperados);
  });

  it.each([
    ["@an rest", 0, 3, "ana", { texto: "@ana rest", cursor: 5 }],
    ["@anXbel rest", 0, 3, "ana", { texto: "@ana rest", cursor: 5 }],
    ["hola @", 5, 6, "bob", { texto: "hola @bob ", cursor: 10 }],
    ["@b  dos", 0, 2, "bob", { texto: "@bob  dos", cursor: 5 }],
    ["@b,x", 0, 2, "bob", { texto: "@bob ,x", cursor: 5 }],
  ])("choosing in %j (%i..%i) %s", (texto, inicio, cursor, nombre, esperado) => {
    expect(insertarMencion(texto, inicio, cursor, nombre)).toEqual(esperado);
  });

  const m = (texto: string) => ({ texto, mencion: true });
  const p = (texto: string) => ({ texto, mencion: false });
  it.each([
    ["ana @bob", [p("ana "), m("@bob")]],
    ["@bob", [m("@bob")]],
    ["a@bob", [p("a@bob")]],
    ["@bo hola", [p("@bo hola")]],
    ["@@bob", [p("@@bob")]],
    ["@ana@bob", [m("@ana"), p("@bob")]],
    ["(@ana), @bob!", [p("("), m("@ana"), p("), "), m("@bob"), p("!")]],
    ["@" + "x".repeat(33), [p("@" + "x".repeat(33))]],
    ["@" + "x".repeat(32) + ".", [m("@" + "x".repeat(32)), p(".")]],
    ["@anañ", [m("@ana"), p("ñ")]],
    ["", []],
  ])("%j splits into %j", (texto, segmentos) => {
    expect(trocearMenciones(texto)).toEqual(segmentos);
  });
});
