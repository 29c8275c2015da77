// The main window's frame for a signed-in user, against the fake shell.
import { mkdir } from "node:fs/promises";
import { resolve } from "node:path";
import type { Page } from "puppeteer-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { versionLanzador } from "../../versionLanzador.mjs";
import { CARPETA_APP, CARPETA_ARNES } from "./construir";
import { abrirNavegador, abrirPagina, caja, SEGURO_CON_SESION, texto, textos, type Navegador } from "./entorno";
import { servir, type Servidor } from "./servidor";

const CAPTURAS = resolve(import.meta.dirname, "../../test-results/capturas");

let navegador: Navegador;
let app: Servidor;
let arnes: Servidor;

beforeAll(async () => {
  [app, arnes] = await Promise.all([servir(CARPETA_APP), servir(CARPETA_ARNES)]);
  navegador = await abrirNavegador();
  await mkdir(CAPTURAS, { recursive: true });
});
afterAll(async () => {
  await navegador?.cerrar();
  await Promise.all([app?.cerrar(), arnes?.cerrar()]);
});

const conSesion = (opciones: Parameters<typeof abrirPagina>[2] = {}) =>
  abrirPagina(navegador, app.url, { ...opciones, shell: { seguro: SEGURO_CON_SESION, ...opciones.shell } });

const contenidos = (p: Page, selector: string) =>
  p.$$eval(selector, (els) => els.map((el) => el.textContent?.trim() ?? ""));

async function capturar(p: Page, nombre: string) {
  await p.evaluate(() => document.fonts.ready);
  await p.screenshot({ path: resolve(CAPTURAS, `${nombre}.png`) as `${string}.png` });
}

describe("signed-in frame", () => {
  it("opens on the community news with the user's box, in Spanish", async () => {
    const p = await conSesion();
    await p.pagina.waitForSelector(".sidebar");
    expect(await contenidos(p.pagina, ".sidebar-item")).toEqual([
      "Tienda",
      "Biblioteca",
      "Comunidad",
      "Ajustes",
      "Revisión",
    ]);
    expect(await contenidos(p.pagina, ".pestana")).toEqual(["Tienda", "Biblioteca", "Comunidad"]);
    expect(await contenidos(p.pagina, ".sidebar-item.activo, .pestana.activa")).toEqual(["Comunidad", "Comunidad"]);
    expect(await texto(p.pagina, ".usuario-nombre")).toBe("LunaDev");
    expect(await p.pagina.$eval(".usuario-estado", (el) => el.textContent)).toBe("ConectadoNivel 7");
    expect(await texto(p.pagina, ".sidebar-version")).toBe(`Velquora Launcher v${versionLanzador()}`);
    expect(await p.pagina.$eval(".topbar .flecha", (el) => el.getAttribute("title"))).toBe("Atrás (Alt+←)");
    expect(p.errores).toEqual([]);
    await capturar(p.pagina, "marco-es");
  });

  it("keeps the frame's measurements", async () => {
    const p = await conSesion();
    const medidas = {
      sidebar: (await caja(p.pagina, ".sidebar")).width,
      item: (await caja(p.pagina, ".sidebar-item")).height,
      winbar: (await caja(p.pagina, ".winbar")).height,
      topbar: (await caja(p.pagina, ".topbar")).height,
      winbtn: await caja(p.pagina, ".winbtn"),
      redondo: (await caja(p.pagina, ".redondo")).width,
      usuario: (await caja(p.pagina, ".usuario")).height,
      avatar: (await caja(p.pagina, ".usuario .avatar")).width,
    };
    expect(medidas).toMatchObject({ sidebar: 200, item: 46, winbar: 26, topbar: 64, redondo: 44, usuario: 64 });
    expect(medidas.avatar).toBe(38);
    expect([medidas.winbtn.width, medidas.winbtn.height]).toEqual([28, 22]);
  });

  it("moves through sections with the sidebar, the arrows, Alt+arrows and the mouse buttons", async () => {
    const p = await conSesion();
    const activa = () => texto(p.pagina, ".pestana.activa");
    const titulo = () => texto(p.pagina, ".pagina h1");
    await p.pagina.waitForSelector(".sidebar-item");
    await p.pagina.click(".sidebar-item:nth-child(1)");
    expect(await activa()).toMatch(/tienda/i);
    expect(await titulo()).toMatch(/tienda/i);
    await p.pagina.click(".sidebar-item:nth-child(4)");
    expect(await p.pagina.$(".pestana.activa")).toBeNull();
    await p.pagina.click(".topbar .flecha");
    expect(await activa()).toMatch(/tienda/i);
    await p.pagina.keyboard.down("Alt");
    await p.pagina.keyboard.press("ArrowLeft");
    await p.pagina.keyboard.up("Alt");
    expect(await activa()).toMatch(/comunidad/i);
    await p.pagina.mouse.click(700, 400, { button: "forward" });
    expect(await activa()).toMatch(/tienda/i);
    await p.pagina.mouse.click(700, 400, { button: "back" });
    expect(await activa()).toMatch(/comunidad/i);
    expect(await p.pagina.$eval(".topbar .flecha", (el) => (el as HTMLButtonElement).disabled)).toBe(true);
  });

  it("follows a language change made in another window", async () => {
    const p = await conSesion();
    await p.pagina.waitForSelector(".sidebar");
    const otra = await abrirPagina(navegador, app.url, {
      shell: { seguro: SEGURO_CON_SESION },
      contexto: p.pagina.browserContext(),
    });
    await otra.pagina.evaluate(() =>
      localStorage.setItem(
        "velquora.settings",
        JSON.stringify({ ...JSON.parse(localStorage.getItem("velquora.settings") ?? "{}"), language: "en" }),
      ),
    );
    await p.pagina.waitForFunction(() => document.querySelector(".sidebar-item")?.textContent === "Store");
    expect(await contenidos(p.pagina, ".sidebar-item")).toEqual([
      "Store",
      "Library",
      "Community",
      "Settings",
      "Review",
    ]);
    expect(await p.pagina.$eval(".usuario-estado", (el) => el.textContent)).toBe("OnlineLevel 7");
    await p.pagina.bringToFront();
    await capturar(p.pagina, "marco-en");
    await otra.pagina.close();
  });

  it("shows no review section to a player", async () => {
    const jugador = JSON.parse(SEGURO_CON_SESION.sesion);
    jugador.user = { id: "u2", role: "usuario" };
    const p = await conSesion({ shell: { seguro: { sesion: JSON.stringify(jugador) } } });
    await p.pagina.waitForSelector(".sidebar");
    expect(await contenidos(p.pagina, ".sidebar-item")).toHaveLength(4);
    expect(await texto(p.pagina, ".usuario-nombre")).toBe("Velquora_User");
    expect(await p.pagina.$eval(".usuario-estado", (el) => el.textContent)).toBe("ConectadoNivel 1");
  });

  it("Share copies the site's address and says so, or shows it when copying fails", async () => {
    const p = await conSesion();
    const cdp = await p.pagina.createCDPSession();
    // The clipboard only answers a focused page.
    await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: true });
    await p.pagina
      .browserContext()
      .overridePermissions(app.url, ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
    await p.pagina.click("[data-prueba=compartir-pagina]");
    expect(await texto(p.pagina, ".aviso.ok")).toBe("Link copiado: https://velquoragames.com");
    expect(await p.pagina.evaluate(() => navigator.clipboard.readText())).toBe("https://velquoragames.com");
    await p.pagina.click(".aviso .aviso-cerrar");
    expect(await p.pagina.$(".aviso")).toBeNull();

    await p.pagina.browserContext().clearPermissionOverrides();
    await p.pagina.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error("denied"));
    });
    await p.pagina.click("[data-prueba=compartir-pagina]");
    expect(await texto(p.pagina, ".aviso.alerta")).toBe("No se pudo copiar. El link es: https://velquoragames.com");
  });
});

describe("quit guard", () => {
  it("asks while a game runs and a download is active; Escape keeps the launcher open", async () => {
    const p = await abrirPagina(navegador, arnes.url, {
      shell: { seguro: SEGURO_CON_SESION },
      prueba: { salida: { juegos: ["Aventura", "Carreras"], descarga: true } },
    });
    await p.pagina.waitForSelector(".sidebar");
    await p.disparar("bandeja", "salir");
    const dialogo = await p.pagina.waitForSelector('[role="dialog"]');
    expect(
      await dialogo!.evaluate((el) => el.getAttribute("aria-labelledby") && el.querySelector("h2")?.textContent),
    ).toBe("Hay un juego abierto");
    expect(await textos(p.pagina, ".modal-cuerpo p")).toEqual([
      "Aventura, Carreras está abierto. El juego funciona junto con Velquora: si salís, el juego se cierra.",
      "Si salís ahora, la descarga se pausa. La próxima vez que abras Velquora sigue desde donde quedó.",
    ]);
    expect(await p.nombres()).toContain("mostrar_ventana");
    await capturar(p.pagina, "guarda-salida");
    await p.pagina.keyboard.press("Escape");
    expect(await p.pagina.$('[role="dialog"]')).toBeNull();
    expect(await p.nombres()).not.toContain("salir_del_todo");

    await p.disparar("bandeja", "salir");
    await p.pagina.waitForSelector(".modal-acciones .peligro");
    expect(await texto(p.pagina, ".modal-acciones .peligro")).toMatch(/salir y cerrar el juego/i);
    await p.pagina.click(".modal-acciones .peligro");
    expect(await p.nombres()).toContain("salir_del_todo");
  });

  it("with only a download it speaks of the download", async () => {
    const p = await abrirPagina(navegador, arnes.url, {
      shell: { seguro: SEGURO_CON_SESION },
      prueba: { salida: { juegos: [], descarga: true } },
    });
    await p.pagina.waitForSelector(".sidebar");
    await p.disparar("bandeja", "salir");
    expect(await texto(p.pagina, '[role="dialog"] h2')).toBe("Hay una descarga en curso");
    expect(await textos(p.pagina, ".modal-acciones button")).toEqual(["Seguir descargando", "Salir igual"]);
  });
});

describe("offline and the portal", () => {
  it("going offline disables what needs the platform and leaves the community for the library", async () => {
    const p = await conSesion();
    await p.pagina.waitForSelector(".conexion");
    expect(await texto(p.pagina, ".conexion")).toBe("Pasar a modo sin conexión");
    await p.pagina.click(".conexion");
    await p.pagina.waitForSelector(".usuario-estado.sin-conexion");
    expect(await texto(p.pagina, ".usuario-estado")).toMatch(/^Sin conexión/);
    expect(await texto(p.pagina, ".sidebar-item.activo")).toBe("Biblioteca");
    const apagados = await p.pagina.$$eval(".sidebar-item:disabled, .pestana:disabled", (bs) =>
      bs.map((b) => `${b.textContent} ${b.getAttribute("title")}`),
    );
    expect(apagados).toEqual([
      "Tienda No disponible sin conexión",
      "Comunidad No disponible sin conexión",
      "Revisión No disponible sin conexión",
      "Tienda No disponible sin conexión",
      "Comunidad No disponible sin conexión",
    ]);
    await p.pagina.click(".topbar .flecha");
    expect(await texto(p.pagina, ".sidebar-item.activo")).toBe("Biblioteca");
    expect(await texto(p.pagina, ".conexion")).toBe("Volver a conectarse");
    await p.pagina.click(".conexion");
    await p.pagina.waitForSelector(".usuario-estado:not(.sin-conexion)");
    expect(await p.pagina.$$(".sidebar-item:disabled")).toHaveLength(0);
  });

  it("an administrator opens the panel, the statistics and every title's statistics with a one-time code", async () => {
    const p = await conSesion();
    await p.pagina.waitForSelector(".portal");
    expect(await textos(p.pagina, ".portal button")).toEqual([
      "Portal",
      "Estadísticas",
      "Ver todos los títulos (admin)",
    ]);
    for (const boton of await p.pagina.$$(".portal button")) {
      await boton.click();
      await p.pagina.waitForSelector(".portal button:not(:disabled)");
    }
    const pedidos = (await p.llamadas()).filter((l) => l.nombre === "panel_abrir").map((l) => l.args);
    expect(pedidos).toEqual([
      { codigo: "c0d1g0", admin: true, ir: null },
      { codigo: "c0d1g0", admin: false, ir: "estadisticas" },
      { codigo: "c0d1g0", admin: true, ir: "estadisticas" },
    ]);
  });

  it("a developer gets the portal without the administrator's link; a failure is toasted", async () => {
    const dev = JSON.parse(SEGURO_CON_SESION.sesion);
    dev.user.role = "dev";
    const p = await conSesion({ shell: { seguro: { sesion: JSON.stringify(dev) }, fallan: ["panel_abrir"] } });
    await p.pagina.waitForSelector(".portal");
    expect(await textos(p.pagina, ".portal button")).toEqual(["Portal", "Estadísticas"]);
    await p.pagina.click(".portal button");
    expect(await texto(p.pagina, ".aviso.alerta .aviso-texto")).toBe("falló panel_abrir");
  });

  it("a player has no portal", async () => {
    const jugador = JSON.parse(SEGURO_CON_SESION.sesion);
    jugador.user.role = "usuario";
    const p = await conSesion({ shell: { seguro: { sesion: JSON.stringify(jugador) } } });
    await p.pagina.waitForSelector(".sidebar");
    expect(await p.pagina.$(".portal")).toBeNull();
  });
});

describe("look", () => {
  it("fills the window when maximised and keeps the margin dark without a compositor", async () => {
    const maximizada = await conSesion({ shell: { maximizada: true } });
    await maximizada.pagina.waitForSelector(".frame.maximizada .sidebar");
    expect((await caja(maximizada.pagina, ".app")).x).toBe(0);
    await capturar(maximizada.pagina, "marco-maximizada");

    // Without a compositor the see-through margin is drawn black.
    const negro = await conSesion();
    const cdp = await negro.pagina.createCDPSession();
    await cdp.send("Emulation.setDefaultBackgroundColorOverride", { color: { r: 0, g: 0, b: 0, a: 1 } });
    await negro.pagina.waitForSelector(".sidebar");
    await capturar(negro.pagina, "marco-sin-compositor");

    const ingreso = await abrirPagina(navegador, app.url, { shell: {} });
    await ingreso.pagina.waitForSelector(".ingreso .marca");
    await capturar(ingreso.pagina, "ingreso");

    const angosta = await conSesion({ ancho: 960, alto: 700 });
    await angosta.pagina.waitForSelector(".sidebar");
    expect((await caja(angosta.pagina, ".flecha")).width).toBe(24);
    await capturar(angosta.pagina, "marco-angosto");
  }, 60_000); // four windows, each with the shell kept in Node
});
