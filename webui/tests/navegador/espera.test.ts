// The first frame waits for the saved session, with a wait screen after 5 s.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CARPETA_ARNES } from "./construir";
import { abrirNavegador, abrirPagina, SEGURO_CON_SESION, texto, type Navegador } from "./entorno";
import { servir, type Servidor } from "./servidor";

let navegador: Navegador;
let arnes: Servidor;

beforeAll(async () => {
  arnes = await servir(CARPETA_ARNES);
  navegador = await abrirNavegador();
});
afterAll(async () => {
  await navegador?.cerrar();
  await arnes?.cerrar();
});

describe("a slow secure store", () => {
  it("answering after 6 s shows the wait screen at 5 s, then the signed-in frame", async () => {
    const p = await abrirPagina(navegador, arnes.url, {
      shell: { seguro: SEGURO_CON_SESION },
      prueba: { cargaMs: 6_000 },
    });
    // Times in the page, from its navigation start.
    const momento = (selector: string) =>
      p.pagina.waitForSelector(selector, { timeout: 10_000 }).then(() => p.pagina.evaluate(() => performance.now()));
    const espera = await momento('[role="alert"]');
    expect(await texto(p.pagina, '[role="alert"] h1')).toBe("El almacén seguro del sistema no responde");
    expect(await texto(p.pagina, '[role="alert"] button')).toBe("Reintentar");
    const marco = await momento(".frame .sidebar");
    expect(espera).toBeGreaterThanOrEqual(5_000);
    expect(marco).toBeGreaterThanOrEqual(6_000);
    expect(await p.pagina.$('[role="alert"]')).toBeNull();
    expect(p.errores).toEqual([]);
  });

  it("Retry waits with its button disabled, in the stored language", async () => {
    const p = await abrirPagina(navegador, arnes.url, {
      shell: {},
      ajustes: { language: "en" },
      prueba: { cargaMs: 60_000 },
    });
    await p.pagina.waitForSelector('[role="alert"] button:not([disabled])', { timeout: 7_000 });
    expect(await texto(p.pagina, '[role="alert"] h1')).toBe("The system secure storage is not responding");
    await p.pagina.click('[role="alert"] button');
    await p.pagina.click('[role="alert"] button');
    expect(await texto(p.pagina, '[role="alert"] button')).toBe("Waiting for the keyring…");
    expect(await p.pagina.$eval('[role="alert"] button', (b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});
