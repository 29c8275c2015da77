// The first frame waits for the saved session, with a wait screen after 5 s.
import { describe, expect, it } from "vitest";
import { CARPETA_ARNES } from "./construir";
import { abrirPagina, SEGURO_CON_SESION, texto, usarNavegador } from "./entorno";

const abierto = usarNavegador({ arnes: CARPETA_ARNES });

describe("a slow secure store", () => {
  it("answering after 6 s shows the wait screen at 5 s, then the signed-in frame", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.arnes, {
      shell: { seguro: SEGURO_CON_SESION },
      prueba: { cargaMs: 6_000 },
    });
    // Times in the page, from its navigation start.
    const momento = (selector: string) =>
      p.pagina.waitForSelector(selector, { timeout: 10_000 }).then(() => p.pagina.evaluate(() => performance.now()));
    const espera = await momento("[data-prueba=pantalla-espera]");
    expect(await texto(p.pagina, "[data-prueba=pantalla-espera-titulo]")).toBe(
      "El almacén seguro del sistema no responde",
    );
    expect(await texto(p.pagina, "[data-prueba=espera-reintentar]")).toBe("Reintentar");
    const marco = await momento("[data-prueba=barra-lateral]");
    expect(espera).toBeGreaterThanOrEqual(5_000);
    expect(marco).toBeGreaterThanOrEqual(6_000);
    expect(await p.pagina.$("[data-prueba=pantalla-espera]")).toBeNull();
    expect(p.errores).toEqual([]);
  });

  it("Retry waits with its button disabled, in the stored language", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.arnes, {
      shell: {},
      ajustes: { language: "en" },
      prueba: { cargaMs: 60_000 },
    });
    await p.pagina.waitForSelector("[data-prueba=espera-reintentar]:not([disabled])", { timeout: 7_000 });
    expect(await texto(p.pagina, "[data-prueba=pantalla-espera-titulo]")).toBe(
      "The system secure storage is not responding",
    );
    await p.pagina.click("[data-prueba=espera-reintentar]");
    await p.pagina.click("[data-prueba=espera-reintentar]");
    expect(await texto(p.pagina, "[data-prueba=espera-reintentar]")).toBe("Waiting for the keyring…");
    expect(await p.pagina.$eval("[data-prueba=espera-reintentar]", (b) => (b as HTMLButtonElement).disabled)).toBe(
      true,
    );
  });
});
