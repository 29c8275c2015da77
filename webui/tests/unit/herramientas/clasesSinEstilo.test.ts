// The check that finds classes no stylesheet styles, on small texts where the answer is known.
import { describe, expect, it } from "vitest";
// @ts-expect-error a plain Node script without type declarations
import { clasesConRegla, clasesUsadas } from "../../../tools/clasesSinEstilo.mjs";

describe("classes a component uses", () => {
  it.each([
    ['"captura-tarjeta glass"', ["captura-tarjeta", "glass"]],
    ['{`chip${activo ? " activo" : ""}`}', ["chip", "activo"]],
    ['{mensaje.tipo === "ok" ? "pista" : "linea-error"}', ["pista", "linea-error"]],
    ["{`overlay-esquina esquina-${posicion}`}", ["overlay-esquina", "esquina-*"]],
    ['{clase ? `winbar ${clase}` : "winbar"}', ["winbar"]],
    ["{`aviso glass ${aviso.tipo}`}", ["aviso", "glass"]],
  ])("%s", (expresion, esperadas) => {
    expect(clasesUsadas(expresion).sort()).toEqual([...esperadas].sort());
  });
});

describe("classes a stylesheet gives a rule", () => {
  it("reads selectors only, with their compound and descendant parts, never comments or values", () => {
    const css = `/* .comentada { } */
.a, .b:hover > .c::before { color: red; }
@media (max-width: 720px) { .d.e { width: 1.5px; } }
.f { background: url(x.png); margin: .5em; }`;
    expect([...clasesConRegla(css)].sort()).toEqual(["a", "b", "c", "d", "e", "f"]);
  });
});
