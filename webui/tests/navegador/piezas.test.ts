// Dialogs, context menus and toasts on their own, in the browser.
import { beforeEach, describe, expect, it } from "vitest";
import { CARPETA_ARNES } from "./construir";
import { abrirPagina, caja, type Pagina, pulsar, texto, textos, usarNavegador } from "./entorno";

const abierto = usarNavegador({ arnes: CARPETA_ARNES });
let p: Pagina;

beforeEach(async () => {
  p = await abrirPagina(abierto.navegador, abierto.url.arnes, { prueba: { escena: "piezas" }, ancho: 1000, alto: 700 });
  await p.pagina.waitForSelector("#abrir");
});

const titulos = () => textos(p.pagina, "[data-prueba=dialogo-titulo]");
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
    const modal = await caja(p.pagina, "[data-prueba=dialogo]");
    await p.pagina.mouse.click(modal.x + 10, modal.y + 10);
    expect(await titulos()).toEqual(["Primero"]);
    await p.pagina.mouse.click(5, 5);
    expect(await titulos()).toEqual([]);
  });

  it("the wide dialog is at most 960 px and 90 % of the window", async () => {
    await p.pagina.click("#abrir");
    await p.pagina.click("#abrir-segundo");
    const anchos = await p.pagina.$$eval("[data-prueba=dialogo]", (ms) =>
      ms.map((m) => m.getBoundingClientRect().width),
    );
    expect(anchos).toEqual([520, 900]);
  });
});

describe("context menu", () => {
  it("opened at the right edge moves left to stay 8 px inside", async () => {
    await p.pagina.mouse.click(995, 300, { button: "right" });
    const menu = await caja(p.pagina, "[data-prueba=menu-contextual]");
    expect(menu.x + menu.width).toBe(1000 - 8);
    expect(menu.y).toBe(300);
  });

  it("over a dialog, Escape closes the menu first", async () => {
    await p.pagina.click("#abrir");
    const modal = await caja(p.pagina, "[data-prueba=dialogo]");
    await p.pagina.mouse.click(modal.x + modal.width - 20, modal.y + 20, { button: "right" });
    await p.pagina.waitForSelector("[data-prueba=menu-contextual]");
    await p.pagina.keyboard.press("Escape");
    expect(await p.pagina.$("[data-prueba=menu-contextual]")).toBeNull();
    expect(await titulos()).toEqual(["Primero"]);
    await p.pagina.keyboard.press("Escape");
    expect(await titulos()).toEqual([]);
  });

  it("an option closes the menu and runs; a disabled one does nothing; an outside press closes", async () => {
    await p.pagina.mouse.click(100, 650, { button: "right" });
    expect(await texto(p.pagina, "[data-prueba=menu-contextual-titulo]")).toBe("Opciones");
    expect((await caja(p.pagina, "[data-prueba=menu-contextual]")).y).toBeLessThan(650);
    expect(
      await p.pagina.$$eval("[data-prueba=menu-contextual] [role=menuitem]", (bs) =>
        bs.map((b) => (b as HTMLButtonElement).disabled),
      ),
    ).toEqual([false, false, true, false]);
    expect(await p.pagina.$$("[data-prueba=menu-contextual-separador]")).toHaveLength(1);
    await pulsar(p.pagina, "borrar");
    expect(await p.pagina.$("[data-prueba=menu-contextual]")).toBeNull();
    expect(await hechos()).toEqual(["borrar"]);
    await p.pagina.mouse.click(100, 300, { button: "right" });
    await p.pagina.mouse.click(600, 100);
    expect(await p.pagina.$("[data-prueba=menu-contextual]")).toBeNull();
  });
});

describe("toasts", () => {
  it("the action removes the toast, then runs", async () => {
    await p.pagina.click("#avisar");
    expect(
      await p.pagina.$eval("[data-prueba=avisos]", (r) => [r.getAttribute("role"), r.getAttribute("aria-live")]),
    ).toEqual(["status", "polite"]);
    expect(await texto(p.pagina, "[data-prueba=aviso-flotante].ok [data-prueba=aviso-flotante-texto]")).toBe(
      "Hay novedades Ver",
    );
    await p.pagina.click("[data-prueba=aviso-flotante-accion]");
    expect(await p.pagina.$("[data-prueba=aviso-flotante]")).toBeNull();
    expect(await hechos()).toEqual(["ver"]);
  });
});
