// A stylesheet no module imports leaves its views unstyled without any other check noticing.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const RAIZ = resolve(__dirname, "../../../src");

function archivos(carpeta: string): string[] {
  return readdirSync(carpeta, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? archivos(join(carpeta, e.name)) : [join(carpeta, e.name)],
  );
}

describe("the page's stylesheets", () => {
  it("are each imported by a module of the page", () => {
    const todos = archivos(RAIZ);
    const importadas = new Set<string>();
    for (const modulo of todos.filter((f) => /\.tsx?$/.test(f))) {
      for (const [, ruta] of readFileSync(modulo, "utf8").matchAll(/^import\s+"(\.{1,2}\/[^"]+\.css)";/gm)) {
        importadas.add(resolve(dirname(modulo), ruta));
      }
    }
    const hojas = todos.filter((f) => f.endsWith(".css"));
    expect(hojas.length).toBeGreaterThan(5);
    expect(hojas.filter((h) => !importadas.has(h)).map((h) => relative(RAIZ, h))).toEqual([]);
  });
});
