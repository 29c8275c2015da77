// Dialogs, context menus and toasts on their own, in the browser.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { CARPETA_ARNES } from "./construir";
import { abrirNavegador, abrirPagina, caja, texto, textos, type Navegador, type Pagina } from "./entorno";
import { servir, type Servidor } from "./servidor";

let navegador: Navegador;
let arnes: Servidor;
let p: Pagina;

beforeAll(async () => {
  arnes = await servir(CARPETA_ARNES);
  navegador = await abrirNavegador();
});
afterAll(async () => {
  await navegador?.cerrar();
  await arnes?.cerrar();
});
beforeEach(async () => {
  p = await abrirPagina(navegador, arnes.url, { prueba: { escena: "piezas" }, ancho: 1000, alto: 700 });
  await p.pagina.waitForSelector("#abrir");
});

const titulos = () => textos(p.pagina, '[role="dialog"] h2');
const hechos = () => p.pagina.evaluate(() => (window as unknown as { __hechos: string[] }).__hechos);

describe("dialogs", () => {
  it("Escape closes only the dialog on top, even with the focus elsewhere", async () => {
    await p.pagina.click("#abrir");
    await p.pagina.click("#abrir-segundo");
    expect(await titulos()).toEqual(["Primero", "Segundo"]);
    const nombre = await p.pagina.$$eval('[role="dialog"]', (ds) =>
      ds.map((d) => document.getElementById(d.getAttribute("aria-labelledby") ?? "")?.textContent),
    );
    expect(nombre).toEqual(["Primero", "Segundo"]);
    await p.pagina.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await p.pagina.keyboard.press("Escape");
    expect(await titulos()).toEqual(["Primero"]);
    await p.pagina.keyboard.press("Escape");
    expect(await titulos()).toEqual([]);
  });

  it("a press on the backdrop closes, one on the box does not", async () => {
    await p.pagina.click("#abrir");
    const modal = await caja(p.pagina, ".modal");
    await p.pagina.mouse.click(modal.x + 10, modal.y + 10);
    expect(await titulos()).toEqual(["Primero"]);
    await p.pagina.mouse.click(5, 5);
    expect(await titulos()).toEqual([]);
  });

  it("the wide dialog is at most 960 px and 90 % of the window", async () => {
    await p.pagina.click("#abrir");
    await p.pagina.click("#abrir-segundo");
    const anchos = await p.pagina.$$eval(".modal", (ms) => ms.map((m) => m.getBoundingClientRect().width));
    expect(anchos).toEqual([520, 900]);
  });
});

describe("context menu", () => {
  it("opened at the right edge moves left to stay 8 px inside", async () => {
    await p.pagina.mouse.click(995, 300, { button: "right" });
    const menu = await caja(p.pagina, ".menu-ctx");
    expect(menu.x + menu.width).toBe(1000 - 8);
    expect(menu.y).toBe(300);
  });

  it("over a dialog, Escape closes the menu first", async () => {
    await p.pagina.click("#abrir");
    const modal = await caja(p.pagina, ".modal");
    await p.pagina.mouse.click(modal.x + modal.width - 20, modal.y + 20, { button: "right" });
    await p.pagina.waitForSelector(".menu-ctx");
    await p.pagina.keyboard.press("Escape");
    expect(await p.pagina.$(".menu-ctx")).toBeNull();
    expect(await titulos()).toEqual(["Primero"]);
    await p.pagina.keyboard.press("Escape");
    expect(await titulos()).toEqual([]);
  });

  it("an option closes the menu and runs; a disabled one does nothing; an outside press closes", async () => {
    await p.pagina.mouse.click(100, 650, { button: "right" });
    expect(await texto(p.pagina, ".menu-ctx-titulo")).toBe("Opciones");
    expect((await caja(p.pagina, ".menu-ctx")).y).toBeLessThan(650);
    expect(await p.pagina.$$eval(".menu-ctx-item", (bs) => bs.map((b) => (b as HTMLButtonElement).disabled))).toEqual([
      false,
      false,
      true,
      false,
    ]);
    expect(await p.pagina.$$(".menu-ctx-separador")).toHaveLength(1);
    await p.pagina.click(".menu-ctx-item.peligro");
    expect(await p.pagina.$(".menu-ctx")).toBeNull();
    expect(await hechos()).toEqual(["borrar"]);
    await p.pagina.mouse.click(100, 300, { button: "right" });
    await p.pagina.mouse.click(600, 100);
    expect(await p.pagina.$(".menu-ctx")).toBeNull();
  });
});

describe("toasts", () => {
  it("the action removes the toast, then runs", async () => {
    await p.pagina.click("#avisar");
    expect(await p.pagina.$eval(".avisos", (r) => [r.getAttribute("role"), r.getAttribute("aria-live")])).toEqual([
      "status",
      "polite",
    ]);
    expect(await texto(p.pagina, ".aviso.ok .aviso-texto")).toBe("Hay novedades Ver");
    await p.pagina.click(".aviso-accion");
    expect(await p.pagina.$(".aviso")).toBeNull();
    expect(await hechos()).toEqual(["ver"]);
  });
});
