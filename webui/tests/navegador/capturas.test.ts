// The captures page in the browser: a screenshot saved in game is toasted, and its action leads to the
// page with the capture's card.
import { describe, expect, it } from "vitest";
import type { ItemCaptura } from "../../src/nucleo/contrato";
import { CARPETA_APP } from "./construir";
import { abrirPagina, SEGURO_CON_SESION, texto, usarNavegador } from "./entorno";

const abierto = usarNavegador({ app: CARPETA_APP });

const captura: ItemCaptura = {
  id: "1750000000123-9e3779a3",
  juego: "pixel-quest",
  tipo: "clip",
  archivo: "1750000000123-9e3779a3.mp4",
  miniatura: "1750000000123-9e3779a3-mini.jpg",
  ancho: 1920,
  alto: 1080,
  duracionMs: 65_400,
  bytes: 12.34 * 1024 * 1024,
  miniaturaBytes: 2048,
  creado: 1_750_000_000_500,
  subido: null,
};

describe("my captures", () => {
  it("toasts a saved clip and its View action opens the page with the card", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.app, {
      shell: { seguro: SEGURO_CON_SESION, capturas: [captura] },
    });
    await p.pagina.waitForSelector("[data-prueba=barra-lateral]");
    await p.disparar("capturas", { tipo: "clip", datos: captura });
    const accion = await p.pagina.waitForSelector("[data-prueba=aviso-flotante-accion]");
    expect(await texto(p.pagina, "[data-prueba=aviso-flotante-accion]")).toBe("Ver");
    await accion!.click();
    await p.pagina.waitForSelector(`[data-prueba="captura-${captura.id}"]`);
    expect(await texto(p.pagina, '[data-prueba="captura-linea"]')).toBe("Clip · pixel-quest · 12.3 MB");
    expect(await texto(p.pagina, '[data-prueba="captura-duracion"]')).toBe("1:05");
    await (await p.pagina.$('[data-prueba="captura-abrir"]'))!.click();
    await p.pagina.waitForFunction(() => true);
    expect((await p.llamadas()).filter((l) => l.nombre === "captura_abrir").map((l) => l.args)).toEqual([
      { juego: "pixel-quest", id: captura.id, carpeta: false },
    ]);
    expect(p.errores).toEqual([]);
  });
});
