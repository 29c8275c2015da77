import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { InsigniaRol } from "../../../src/comunidad/comun/InsigniaRol";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { desmontar, mostrar } from "../montaje";

beforeEach(() => ajustesApp.update({ language: "es" }));
afterEach(desmontar);

describe("the author's role badge", () => {
  it.each([
    ["admin", "es", "fo-rol admin", "Velquora"],
    ["admin", "en", "fo-rol admin", "Velquora"],
    ["dev", "es", "fo-rol dev", "Desarrollador"],
    ["dev", "en", "fo-rol dev", "Developer"],
  ] as const)("%s in %s", async (rol, idioma, clases, texto) => {
    ajustesApp.update({ language: idioma });
    await mostrar(<InsigniaRol rol={rol} />);
    const insignias = [...document.querySelectorAll(".fo-rol")];
    expect(insignias.map((e) => [e.className, e.textContent])).toEqual([[clases, texto]]);
  });

  it.each([undefined, "miembro", "ADMIN", ""])("no badge for %j", async (rol) => {
    await mostrar(<InsigniaRol rol={rol} />);
    expect(document.querySelector(".fo-rol")).toBeNull();
  });
});
