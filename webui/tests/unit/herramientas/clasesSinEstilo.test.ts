// The check that finds classes no stylesheet styles, on small texts where the answer is known.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
// @ts-expect-error a plain Node script without type declarations
import { clasesConRegla, clasesSinEstilo, clasesUsadas } from "../../../tools/clasesSinEstilo.mjs";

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

describe("the check over a page's folder", () => {
  let carpeta = "";
  afterEach(() => rmSync(carpeta, { recursive: true, force: true }));

  /** A page folder with one stylesheet giving `.con-regla` and `.prefijo-uno` a rule, and one file. */
  function pagina(archivo: string, codigo: string) {
    carpeta = mkdtempSync(join(tmpdir(), "clases-"));
    mkdirSync(join(carpeta, "area"));
    writeFileSync(join(carpeta, "area", "area.css"), ".con-regla { color: red; }\n.prefijo-uno { color: blue; }\n");
    writeFileSync(join(carpeta, "area", archivo), codigo);
    return clasesSinEstilo(carpeta);
  }

  it.each([
    ["a className", "A.tsx", 'export const A = () => <p className="con-regla sin-regla" />;'],
    ["a class a piece passes on", "B.tsx", 'export const B = () => <Barra clase="sin-regla" />;'],
    [
      "a branch of a template",
      "C.tsx",
      "export const C = (x: boolean) => <p className={`con-regla${x ? ' sin-regla' : ''}`} />;",
    ],
    ["a class a script adds", "d.ts", 'document.body.classList.add("sin-regla");'],
    [
      "a class a script toggles through a constant",
      "E.tsx",
      'const CLASE = "sin-regla";\nexport const e = (v: boolean) => document.body.classList.toggle(CLASE, v);',
    ],
  ])("finds the unstyled class in %s, with its file and line", (_caso, archivo, codigo) => {
    const faltan = pagina(archivo, codigo);
    expect(faltan).toHaveLength(1);
    expect(faltan[0]).toMatch(new RegExp(`^area/${archivo.replace(".", "\\.")}:\\d+ +\\.sin-regla$`));
  });

  it.each([
    ["styled classes", "A.tsx", 'export const A = () => <p className="con-regla" />;'],
    ["a prefix some rule starts with", "B.tsx", "export const B = (n: string) => <p className={`prefijo-${n}`} />;"],
    [
      "a value compared, not a class",
      "C.tsx",
      'export const C = (t: string) => <p className={t === "ok" ? "con-regla" : ""} />;',
    ],
    ["a styled class a script adds", "d.ts", 'document.body.classList.add("con-regla");'],
  ])("passes %s", (_caso, archivo, codigo) => {
    expect(pagina(archivo, codigo)).toEqual([]);
  });
});
