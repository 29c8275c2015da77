// The page as shipped, with no one signed in: in a plain browser, in the main
// window and in the overlay window of the shell.
import { describe, expect, it } from "vitest";
import { CARPETA_APP } from "./construir";
import { abrirPagina, caja, esperarQue, pulsar, usarNavegador } from "./entorno";

const abierto = usarNavegador({ app: CARPETA_APP });

const fondo = (p: Awaited<ReturnType<typeof abrirPagina>>) =>
  p.pagina.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);

describe("in a plain browser", () => {
  it("loads under the shell's content policy with its fonts and no errors", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.app);
    await p.pagina.waitForSelector("[data-prueba=app].app-auth [data-prueba=marca]");
    await p.pagina.evaluate(() => document.fonts.ready);
    const fuentes = await p.pagina.evaluate(() =>
      [...document.fonts].filter((f) => f.status === "loaded").map((f) => `${f.family} ${f.weight}`),
    );
    expect(fuentes).toEqual(expect.arrayContaining(["Rajdhani 700", "Inter 400"]));
    expect(await p.pagina.evaluate(() => document.documentElement.className)).toBe("");
    expect(await fondo(p)).toBe("rgb(5, 11, 17)");
    expect(await p.pagina.title()).toBe("Velquora Games");
    expect(p.errores).toEqual([]);
  });
});

describe("in the shell's main window", () => {
  it("has a see-through margin and the window's own controls while nobody is signed in", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.app, { shell: {} });
    await p.pagina.waitForSelector("[data-prueba=barra-ventana]");
    expect(await p.pagina.evaluate(() => document.documentElement.className)).toBe("nativo");
    expect(await fondo(p)).toBe("rgba(0, 0, 0, 0)");
    const app = await caja(p.pagina, "[data-prueba=app]");
    expect([app.x, app.y, app.width, app.height]).toEqual([14, 14, 1280 - 28, 800 - 28]);
    await pulsar(p.pagina, "ventana-minimizar");
    await pulsar(p.pagina, "ventana-maximizar");
    // Maximised, the frame loses its margin and the buttons move up and right: a press aimed before the page
    // follows would land beside Close.
    await p.pagina.waitForSelector("[data-prueba=marco-ventana].maximizada");
    await pulsar(p.pagina, "ventana-cerrar");
    expect((await p.nombres()).filter((n) => /minimize|toggle_maximize|close$/.test(n))).toEqual([
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|close",
    ]);
    expect(p.errores).toEqual([]);
  });

  it("the bar moves the window, a double click maximises, a press on a button does neither", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.app, { shell: {} });
    const barra = await caja(p.pagina, "[data-prueba=barra-ventana]");
    await p.pagina.mouse.click(barra.x + 200, barra.y + 10);
    await p.pagina.mouse.click(barra.x + 200, barra.y + 10, { count: 2 });
    await p.pagina.click("[data-prueba=ventana-minimizar]");
    const nombres = await p.nombres();
    expect(nombres.filter((n) => n === "plugin:window|start_dragging").length).toBeGreaterThanOrEqual(1);
    expect(nombres.filter((n) => n === "plugin:window|toggle_maximize")).toHaveLength(1);
  });

  it("edges resize the window in their direction; maximised, the box fills the window", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.app, { shell: {} });
    await p.pagina.waitForSelector("[data-prueba=borde-ventana][data-direccion=se]");
    await p.pagina.mouse.move(1280 - 4, 800 - 4);
    await p.pagina.mouse.down();
    await p.pagina.mouse.up();
    await p.pagina.mouse.move(640, 3);
    await p.pagina.mouse.down();
    await p.pagina.mouse.up();
    const redimension = (await p.llamadas()).filter((l) => l.nombre === "plugin:window|start_resize_dragging");
    expect(redimension.map((l) => l.args.direccion)).toEqual(["se", "n"]);

    await p.pagina.click("[data-prueba=ventana-maximizar]");
    await p.pagina.waitForSelector("[data-prueba=marco-ventana].maximizada");
    const app = await caja(p.pagina, "[data-prueba=app]");
    expect([app.x, app.y, app.width, app.height]).toEqual([0, 0, 1280, 800]);
    expect(await p.pagina.$("[data-prueba=borde-ventana]")).toBeNull();
  });

  it("the tray's Quit works while nobody is signed in", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.app, { shell: {} });
    await p.pagina.waitForSelector("[data-prueba=app]");
    await p.disparar("bandeja", "salir");
    await esperarQue(p.nombres, (n) => n.includes("salir_del_todo"));
  });

  it("tells the shell its preferences at start", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.app, {
      shell: {},
      ajustes: { alCerrar: "salir", clipsBuffer: true },
    });
    await p.pagina.waitForSelector("[data-prueba=app]");
    const llamadas = await p.llamadas();
    const args = (n: string) => llamadas.find((l) => l.nombre === n)?.args;
    expect(args("preferencias_bandeja")).toEqual({ cerrarABandeja: false });
    expect(args("overlay_configurar")).toEqual({ habilitado: true, atajo: "Shift+F7" });
    expect(args("capturas_configurar")).toEqual({ atajo: "F12", buffer: true });
  });
});

describe("in the overlay window", () => {
  it("is transparent and takes no part in the tray or the main window's frame", async () => {
    const p = await abrirPagina(abierto.navegador, `${abierto.url.app}/index.html#overlay`, {
      shell: { ventana: "overlay" },
    });
    await p.pagina.waitForFunction(() => document.documentElement.classList.contains("modo-overlay"));
    // The overlay's own code arrives apart: judge the window once it has drawn and settled.
    await p.pagina.waitForSelector("[data-prueba=overlay-avisos]");
    await new Promise((r) => setTimeout(r, 200));
    expect(await fondo(p)).toBe("rgba(0, 0, 0, 0)");
    expect(await p.pagina.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgba(0, 0, 0, 0)");
    expect(await p.pagina.$("[data-prueba=marco-ventana]")).toBeNull();
    const nombres = await p.nombres();
    expect(nombres.filter((n) => /bandeja|configurar|mostrar_ventana|plugin:window/.test(n))).toEqual([]);
    expect(p.errores).toEqual([]);
  });
});

describe("the overlay window over a game", () => {
  it("opens its panel on the shell's word, shows the game and goes back to it", async () => {
    const p = await abrirPagina(abierto.navegador, `${abierto.url.app}/index.html#overlay`, {
      shell: { ventana: "overlay" },
    });
    await p.pagina.waitForSelector("[data-prueba=overlay-avisos]");
    const inicio = Date.now() - 65 * 60_000;
    await p.disparar("overlay-abierto", { gameId: "prueba", titulo: "Juego de prueba", inicio });
    await p.pagina.waitForSelector("[data-prueba=overlay-panel]");
    expect(await p.pagina.$eval("[data-prueba=overlay-titulo]", (e) => e.textContent)).toBe("Juego de prueba");
    expect(await p.pagina.$eval("[data-prueba=overlay-tiempo]", (e) => e.textContent)).toBe("1 h 05 min");
    await p.pagina.keyboard.press("Escape");
    await esperarQue(p.nombres, (n) => n.includes("overlay_cerrar"));
    expect((await p.nombres()).filter((n) => n.startsWith("overlay_"))).toEqual(["overlay_estado", "overlay_cerrar"]);
    await p.disparar("overlay-cerrado", null);
    await p.pagina.waitForSelector("[data-prueba=overlay-panel]", { hidden: true });
    expect(p.errores).toEqual([]);
  });
});
