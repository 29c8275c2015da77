// The check that finds modules importing each other in a circle, on small trees where the answer is known,
// and on the page itself.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
// @ts-expect-error a plain Node script without type declarations
import { circulos } from "../../../tools/circulos.mjs";

let carpeta: string | null = null;
afterEach(() => {
  if (carpeta) rmSync(carpeta, { recursive: true, force: true });
  carpeta = null;
});

function arbol(archivos: Record<string, string>): string {
  carpeta = mkdtempSync(join(tmpdir(), "circulos-"));
  for (const [ruta, codigo] of Object.entries(archivos)) {
    mkdirSync(dirname(join(carpeta, ruta)), { recursive: true });
    writeFileSync(join(carpeta, ruta), codigo);
  }
  return carpeta;
}

describe("modules in a circle", () => {
  it.each<[string, Record<string, string>, string[][]]>([
    ["a chain", { "a.ts": 'import { b } from "./b";', "b.ts": 'import { c } from "./c";', "c.ts": "" }, []],
    [
      "a type import back closes a circle",
      { "a.ts": 'import { b } from "./b";', "b.ts": 'import type { A } from "./a";' },
      [["a.ts", "b.ts"]],
    ],
    [
      "across folders, through a re-export and a later load",
      {
        "x/a.tsx": 'export { b } from "../y/b";',
        "y/b.ts": 'const c = () => import("./c");',
        "y/c.ts": 'import { a } from "../x/a";\nimport "./estilo.css";\nimport { useState } from "react";',
      },
      [["x/a.tsx", "y/b.ts", "y/c.ts"]],
    ],
    [
      "two circles apart",
      {
        "a.ts": 'import "./b";',
        "b.ts": 'import "./a";',
        "c.ts": 'import { d } from "./d";',
        "d.ts": 'import { c } from "./c";',
      },
      [
        ["a.ts", "b.ts"],
        ["c.ts", "d.ts"],
      ],
    ],
  ])("%s", (_caso, archivos, esperados) => {
    expect(circulos(arbol(archivos)).sort()).toEqual(esperados);
  });

  it("the page has none", () => {
    expect(circulos(resolve(__dirname, "../../../src"))).toEqual([]);
  });
});
