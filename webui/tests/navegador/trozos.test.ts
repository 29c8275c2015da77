// The page as shipped: each start loads what it shows, and no chunk is past the size the build warns at.
import { resolve } from "node:path";
import { build, type Rollup } from "vite";
import { describe, expect, it } from "vitest";
// @ts-expect-error a plain Node script without type declarations
import { faltasDeTrozos } from "../../tools/trozos.mjs";

const raiz = resolve(import.meta.dirname, "../..");

describe("the page as built", () => {
  it("loads its areas when opened and keeps every chunk under the limit", { timeout: 120_000 }, async () => {
    const salida = (await build({
      configFile: resolve(raiz, "vite.config.ts"),
      root: raiz,
      logLevel: "silent",
      build: { write: false },
    })) as Rollup.RollupOutput;
    const trozos = salida.output.filter((o): o is Rollup.OutputChunk => o.type === "chunk");
    expect(trozos.length).toBeGreaterThan(3);
    expect(faltasDeTrozos(trozos)).toEqual([]);
  });
});
