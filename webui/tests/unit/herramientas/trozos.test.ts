// The check on built chunks, on small builds where the answer is known.
import { describe, expect, it } from "vitest";
// @ts-expect-error a plain Node script without type declarations
import { faltasDeTrozos, LIMITE_TROZO } from "../../../tools/trozos.mjs";

interface Trozo {
  fileName: string;
  code: string;
  isEntry: boolean;
  facadeModuleId: string | null;
  moduleIds: string[];
  imports: string[];
}

const trozo = (fileName: string, moduleIds: string[], otros: Partial<Trozo> = {}): Trozo => ({
  fileName,
  code: "x",
  isEntry: false,
  facadeModuleId: moduleIds[moduleIds.length - 1] ?? null,
  moduleIds,
  imports: [],
  ...otros,
});

describe("the chunk check on a small build", () => {
  const reglas = [
    { inicio: null, prohibidos: ["ajustes/"] },
    { inicio: "marco/Ventana.tsx", prohibidos: ["capturas/Pagina.tsx"] },
  ];
  const sano = () => [
    trozo("entrada.js", ["/w/src/main.tsx"], { isEntry: true, imports: ["comun.js"] }),
    trozo("comun.js", ["/w/src/ui/Dialogo.tsx"]),
    trozo("ventana.js", ["/w/src/capturas/Piezas.tsx", "/w/src/marco/Ventana.tsx"], { imports: ["comun.js"] }),
    trozo("ajustes.js", ["/w/src/ajustes/Pagina.tsx"]),
    trozo("capturas.js", ["/w/src/capturas/Pagina.tsx"]),
  ];

  it("passes a build whose areas sit in chunks of their own", () => {
    expect(faltasDeTrozos(sano(), reglas)).toEqual([]);
  });

  it.each([
    [
      "an area pulled into a chunk the entry imports",
      (t: Trozo[]) => t[1].moduleIds.push("/w/src/ajustes/x.ts"),
      /the entry loads ajustes\/x\.ts/,
    ],
    [
      "a lazy page merged into the window's chunk",
      (t: Trozo[]) => t[2].moduleIds.unshift("/w/src/capturas/Pagina.tsx"),
      /marco\/Ventana\.tsx loads capturas\/Pagina\.tsx/,
    ],
    [
      "a chunk the window imports statically holding a lazy page",
      (t: Trozo[]) => t[2].imports.push("capturas.js"),
      /marco\/Ventana\.tsx loads capturas\/Pagina\.tsx/,
    ],
    [
      "a start that lost its own chunk",
      (t: Trozo[]) => (t[2].facadeModuleId = null),
      /marco\/Ventana\.tsx: no chunk of its own/,
    ],
    ["a chunk over the limit", (t: Trozo[]) => (t[3].code = "x".repeat(LIMITE_TROZO + 1)), /ajustes\.js: \d+ bytes/],
  ])("fails on %s", (_caso, romper, falta) => {
    const trozos = sano();
    romper(trozos);
    const faltas = faltasDeTrozos(trozos, reglas);
    expect(faltas).toHaveLength(1);
    expect(faltas[0]).toMatch(falta);
  });
});
