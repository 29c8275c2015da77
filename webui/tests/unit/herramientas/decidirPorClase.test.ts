// @vitest-environment node
// The lint rule that keeps page code from deciding by a failure's text, run with the page's own config on
// small texts whose answer is known.
import { ESLint } from "eslint";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";

const raiz = fileURLToPath(new URL("../../..", import.meta.url));
const eslint = new ESLint({ cwd: raiz });
// Loading the page's config and parsers is slow on a busy machine; every case after the first is quick.
beforeAll(() => eslint.lintText("", { filePath: `${raiz}/src/juegos/prueba.ts` }), 120_000);
const POR_CLASE = "Decide by the failure's kind (claseError), not by its text.";

async function avisos(cuerpo: string): Promise<number> {
  const codigo = `import { claseError, textoError } from "../nucleo/puente";\nexport function f(e: unknown, err: Error, x: string) {\n${cuerpo}\n}\n`;
  const [r] = await eslint.lintText(codigo, { filePath: `${raiz}/src/juegos/prueba.ts` });
  return r.messages.filter((m) => m.message === POR_CLASE).length;
}

describe("deciding by a failure's text is refused", () => {
  it.each([
    'return textoError(e).includes("no es una instalación");',
    'return textoError(e).startsWith("URL_VENCIDA");',
    "return textoError(e).match(/not found/);",
    'return err.message.endsWith("x");',
    'return err.message.indexOf("x") >= 0;',
    "return /platform|target/i.test(textoError(e));",
    "return /x/.test(err.message);",
    'return textoError(e) === "El llavero del sistema todavía no entregó la clave";',
    "return x !== textoError(e);",
    'return "x" == err.message;',
    'switch (textoError(e)) { case "a": return 1; } return 0;',
  ])("%s", async (cuerpo) => {
    expect(await avisos(cuerpo)).toBe(1);
  });
});

describe("deciding by kind and showing the text pass", () => {
  it.each([
    'return claseError(e) === "url_vencida";',
    'return ["sin_build", "no_encontrado"].includes(claseError(e) ?? "");',
    "return console.error(textoError(e));",
    'return { mensaje: textoError(e), vacio: x.includes("a") };',
    "return err.message;",
  ])("%s", async (cuerpo) => {
    expect(await avisos(cuerpo)).toBe(0);
  });
});
