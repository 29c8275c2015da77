// The main window's frame for a signed-in user, against the fake shell.
import { describe, expect, it } from "vitest";
import { versionLanzador } from "../../versionLanzador.mjs";
import { CARPETA_APP, CARPETA_ARNES } from "./construir";
import {
  abrirPagina,
  caja,
  capturar,
  esperarQue,
  pulsar,
  SEGURO_CON_SESION,
  texto,
  textos,
  usarNavegador,
} from "./entorno";

const abierto = usarNavegador({ app: CARPETA_APP, arnes: CARPETA_ARNES });

const conSesion = (opciones: Parameters<typeof abrirPagina>[2] = {}) =>
  abrirPagina(abierto.navegador, abierto.url.app, {
    ...opciones,
    shell: { seguro: SEGURO_CON_SESION, ...opciones.shell },
  });

describe("signed-in frame", () => {
  it("opens on the community news with the user's box, in Spanish", async () => {
    const p = await conSesion();
    await p.pagina.waitForSelector("[data-prueba=barra-lateral]");
    expect(await textos(p.pagina, "[data-prueba=barra-lateral] [data-prueba^=seccion-]")).toEqual([
      "Tienda",
      "Biblioteca",
      "Comunidad",
      "Ajustes",
      "Revisión",
    ]);
    expect(await textos(p.pagina, "[data-prueba=pestana-superior]")).toEqual(["Tienda", "Biblioteca", "Comunidad"]);
    expect(
      await textos(
        p.pagina,
        "[data-prueba=barra-lateral] [data-prueba^=seccion-].activo, [data-prueba=pestana-superior].activa",
      ),
    ).toEqual(["Comunidad", "Comunidad"]);
    expect(await texto(p.pagina, "[data-prueba=usuario-nombre]")).toBe("LunaDev");
    expect(await p.pagina.$eval("[data-prueba=usuario-estado]", (el) => el.textContent)).toBe("ConectadoNivel 7");
    expect(await texto(p.pagina, "[data-prueba=version-launcher]")).toBe(`Velquora Launcher v${versionLanzador()}`);
    expect(await p.pagina.$eval("[data-prueba=atras]", (el) => el.getAttribute("title"))).toBe("Atrás (Alt+←)");
    expect(p.errores).toEqual([]);
    await capturar(p.pagina, "marco-es");
  });

  it("keeps the frame's measurements", async () => {
    const p = await conSesion();
    const medidas = {
      sidebar: (await caja(p.pagina, "[data-prueba=barra-lateral]")).width,
      item: (await caja(p.pagina, "[data-prueba=barra-lateral] [data-prueba^=seccion-]")).height,
      winbar: (await caja(p.pagina, "[data-prueba=barra-ventana]")).height,
      topbar: (await caja(p.pagina, "[data-prueba=barra-superior]")).height,
      winbtn: await caja(p.pagina, "[data-prueba=ventana-minimizar]"),
      redondo: (await caja(p.pagina, "[data-prueba=compartir-pagina]")).width,
      usuario: (await caja(p.pagina, "[data-prueba=usuario]")).height,
      avatar: (await caja(p.pagina, "[data-prueba=usuario] [data-prueba=avatar]")).width,
    };
    expect(medidas).toMatchObject({ sidebar: 200, item: 46, winbar: 26, topbar: 64, redondo: 44, usuario: 64 });
    expect(medidas.avatar).toBe(38);
    expect([medidas.winbtn.width, medidas.winbtn.height]).toEqual([28, 22]);
  });

  it("moves through sections with the sidebar, the arrows, Alt+arrows and the mouse buttons", async () => {
    const p = await conSesion();
    const activa = () => texto(p.pagina, "[data-prueba=pestana-superior].activa");
    const titulo = () => texto(p.pagina, "[data-prueba=pagina] h1");
    await p.pagina.waitForSelector("[data-prueba=barra-lateral] [data-prueba^=seccion-]");
    await p.pagina.click("[data-prueba=seccion-tienda]");
    expect(await activa()).toMatch(/tienda/i);
    expect(await titulo()).toMatch(/tienda/i);
    await p.pagina.click("[data-prueba=seccion-ajustes]");
    expect(await p.pagina.$("[data-prueba=pestana-superior].activa")).toBeNull();
    await p.pagina.click("[data-prueba=atras]");
    expect(await activa()).toMatch(/tienda/i);
    await p.pagina.keyboard.down("Alt");
    await p.pagina.keyboard.press("ArrowLeft");
    await p.pagina.keyboard.up("Alt");
    expect(await activa()).toMatch(/comunidad/i);
    await p.pagina.mouse.click(700, 400, { button: "forward" });
    expect(await activa()).toMatch(/tienda/i);
    await p.pagina.mouse.click(700, 400, { button: "back" });
    expect(await activa()).toMatch(/comunidad/i);
    expect(await p.pagina.$eval("[data-prueba=atras]", (el) => (el as HTMLButtonElement).disabled)).toBe(true);
  });

  it("follows a language change made in another window", async () => {
    const p = await conSesion();
    await p.pagina.waitForSelector("[data-prueba=barra-lateral]");
    const otra = await abrirPagina(abierto.navegador, abierto.url.app, {
      shell: { seguro: SEGURO_CON_SESION },
      contexto: p.pagina.browserContext(),
    });
    await otra.pagina.evaluate(() =>
      localStorage.setItem(
        "velquora.settings",
        JSON.stringify({ ...JSON.parse(localStorage.getItem("velquora.settings") ?? "{}"), language: "en" }),
      ),
    );
    await p.pagina.waitForFunction(
      () => document.querySelector("[data-prueba=barra-lateral] [data-prueba^=seccion-]")?.textContent === "Store",
    );
    expect(await textos(p.pagina, "[data-prueba=barra-lateral] [data-prueba^=seccion-]")).toEqual([
      "Store",
      "Library",
      "Community",
      "Settings",
      "Review",
    ]);
    expect(await p.pagina.$eval("[data-prueba=usuario-estado]", (el) => el.textContent)).toBe("OnlineLevel 7");
    await p.pagina.bringToFront();
    await capturar(p.pagina, "marco-en");
    await otra.pagina.close();
  });

  it("shows no review section to a player", async () => {
    const jugador = JSON.parse(SEGURO_CON_SESION.sesion);
    jugador.user = { id: "u2", role: "usuario" };
    const p = await conSesion({ shell: { seguro: { sesion: JSON.stringify(jugador) } } });
    await p.pagina.waitForSelector("[data-prueba=barra-lateral]");
    expect(await textos(p.pagina, "[data-prueba=barra-lateral] [data-prueba^=seccion-]")).toHaveLength(4);
    expect(await texto(p.pagina, "[data-prueba=usuario-nombre]")).toBe("Velquora_User");
    expect(await p.pagina.$eval("[data-prueba=usuario-estado]", (el) => el.textContent)).toBe("ConectadoNivel 1");
  });

  it("Share copies the site's address and says so, or shows it when copying fails", async () => {
    const p = await conSesion();
    const cdp = await p.pagina.createCDPSession();
    // The clipboard only answers a focused page.
    await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: true });
    await p.pagina
      .browserContext()
      .overridePermissions(abierto.url.app, ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
    await pulsar(p.pagina, "compartir-pagina");
    expect(await texto(p.pagina, "[data-prueba=aviso-flotante].ok")).toBe("Link copiado: https://velquoragames.com");
    expect(await p.pagina.evaluate(() => navigator.clipboard.readText())).toBe("https://velquoragames.com");
    await pulsar(p.pagina, "aviso-flotante-cerrar");
    expect(await p.pagina.$("[data-prueba=aviso-flotante]")).toBeNull();

    await p.pagina.browserContext().clearPermissionOverrides();
    await p.pagina.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error("denied"));
    });
    await pulsar(p.pagina, "compartir-pagina");
    expect(await texto(p.pagina, "[data-prueba=aviso-flotante].alerta")).toBe(
      "No se pudo copiar. El link es: https://velquoragames.com",
    );
  });
});

describe("quit guard", () => {
  it("asks while a game runs and a download is active; Escape keeps the launcher open", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.arnes, {
      shell: { seguro: SEGURO_CON_SESION },
      prueba: { salida: { juegos: ["Aventura", "Carreras"], descarga: true } },
    });
    await p.pagina.waitForSelector("[data-prueba=barra-lateral]");
    await p.disparar("bandeja", "salir");
    const dialogo = await p.pagina.waitForSelector("[data-prueba=dialogo]");
    // Named by its heading, as a dialog, for screen readers.
    expect(
      await dialogo!.evaluate(
        (el) =>
          el.getAttribute("role") === "dialog" &&
          document.getElementById(el.getAttribute("aria-labelledby") ?? "")?.textContent,
      ),
    ).toBe("Hay un juego abierto");
    expect(await textos(p.pagina, "[data-prueba=dialogo] p")).toEqual([
      "Aventura, Carreras está abierto. El juego funciona junto con Velquora: si salís, el juego se cierra.",
      "Si salís ahora, la descarga se pausa. La próxima vez que abras Velquora sigue desde donde quedó.",
    ]);
    expect(await p.nombres()).toContain("mostrar_ventana");
    await capturar(p.pagina, "guarda-salida");
    await p.pagina.keyboard.press("Escape");
    expect(await p.pagina.$("[data-prueba=dialogo]")).toBeNull();
    expect(await p.nombres()).not.toContain("salir_del_todo");

    await p.disparar("bandeja", "salir");
    expect(await texto(p.pagina, "[data-prueba=salir-confirmar]")).toMatch(/salir y cerrar el juego/i);
    await pulsar(p.pagina, "salir-confirmar");
    // The quit is asked for once the downloads are paused: after the click, not within it.
    await esperarQue(p.nombres, (n) => n.includes("salir_del_todo"));
  });

  it("with only a download it speaks of the download", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.arnes, {
      shell: { seguro: SEGURO_CON_SESION },
      prueba: { salida: { juegos: [], descarga: true } },
    });
    await p.pagina.waitForSelector("[data-prueba=barra-lateral]");
    await p.disparar("bandeja", "salir");
    expect(await texto(p.pagina, "[data-prueba=dialogo-titulo]")).toBe("Hay una descarga en curso");
    expect(await textos(p.pagina, "[data-prueba=salir-seguir], [data-prueba=salir-confirmar]")).toEqual([
      "Seguir descargando",
      "Salir igual",
    ]);
  });
});

describe("offline and the portal", () => {
  it("going offline disables what needs the platform and leaves the community for the library", async () => {
    const p = await conSesion();
    await p.pagina.waitForSelector("[data-prueba=conexion]");
    expect(await texto(p.pagina, "[data-prueba=conexion]")).toBe("Pasar a modo sin conexión");
    await pulsar(p.pagina, "conexion");
    await p.pagina.waitForSelector("[data-prueba=usuario-estado].sin-conexion");
    expect(await texto(p.pagina, "[data-prueba=usuario-estado]")).toMatch(/^Sin conexión/);
    expect(await texto(p.pagina, "[data-prueba=barra-lateral] [data-prueba^=seccion-].activo")).toBe("Biblioteca");
    const apagados = await p.pagina.$$eval(
      "[data-prueba^=seccion-]:disabled, [data-prueba=pestana-superior]:disabled",
      (bs) => bs.map((b) => `${b.textContent} ${b.getAttribute("title")}`),
    );
    expect(apagados).toEqual([
      "Tienda No disponible sin conexión",
      "Comunidad No disponible sin conexión",
      "Revisión No disponible sin conexión",
      "Tienda No disponible sin conexión",
      "Comunidad No disponible sin conexión",
    ]);
    await p.pagina.click("[data-prueba=atras]");
    expect(await texto(p.pagina, "[data-prueba=barra-lateral] [data-prueba^=seccion-].activo")).toBe("Biblioteca");
    expect(await texto(p.pagina, "[data-prueba=conexion]")).toBe("Volver a conectarse");
    await pulsar(p.pagina, "conexion");
    await p.pagina.waitForSelector("[data-prueba=usuario-estado]:not(.sin-conexion)");
    expect(await p.pagina.$$("[data-prueba^=seccion-]:disabled")).toHaveLength(0);
  });

  it("an administrator opens the panel, the statistics and every title's statistics with a one-time code", async () => {
    const p = await conSesion();
    await p.pagina.waitForSelector("[data-prueba=portal]");
    expect(await textos(p.pagina, "[data-prueba=portal] button")).toEqual([
      "Portal",
      "Estadísticas",
      "Ver todos los títulos (admin)",
    ]);
    for (const boton of await p.pagina.$$("[data-prueba=portal] button")) {
      await boton.click();
      await p.pagina.waitForSelector("[data-prueba=portal] button:not(:disabled)");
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
    await p.pagina.waitForSelector("[data-prueba=portal]");
    expect(await textos(p.pagina, "[data-prueba=portal] button")).toEqual(["Portal", "Estadísticas"]);
    await p.pagina.click("[data-prueba=portal] button");
    expect(await texto(p.pagina, "[data-prueba=aviso-flotante].alerta [data-prueba=aviso-flotante-texto]")).toBe(
      "falló panel_abrir",
    );
  });

  it("a player has no portal", async () => {
    const jugador = JSON.parse(SEGURO_CON_SESION.sesion);
    jugador.user.role = "usuario";
    const p = await conSesion({ shell: { seguro: { sesion: JSON.stringify(jugador) } } });
    await p.pagina.waitForSelector("[data-prueba=barra-lateral]");
    expect(await p.pagina.$("[data-prueba=portal]")).toBeNull();
  });
});

describe("look", () => {
  it("fills the window when maximised and keeps the margin dark without a compositor", async () => {
    const maximizada = await conSesion({ shell: { maximizada: true } });
    await maximizada.pagina.waitForSelector("[data-prueba=marco-ventana].maximizada [data-prueba=barra-lateral]");
    expect((await caja(maximizada.pagina, "[data-prueba=app]")).x).toBe(0);
    await capturar(maximizada.pagina, "marco-maximizada");

    // Without a compositor the see-through margin is drawn black.
    const negro = await conSesion();
    const cdp = await negro.pagina.createCDPSession();
    await cdp.send("Emulation.setDefaultBackgroundColorOverride", { color: { r: 0, g: 0, b: 0, a: 1 } });
    await negro.pagina.waitForSelector("[data-prueba=barra-lateral]");
    await capturar(negro.pagina, "marco-sin-compositor");

    const ingreso = await abrirPagina(abierto.navegador, abierto.url.app, { shell: {} });
    await ingreso.pagina.waitForSelector("[data-prueba=pantalla-ingreso] [data-prueba=marca]");
    await capturar(ingreso.pagina, "ingreso");

    const angosta = await conSesion({ ancho: 960, alto: 700 });
    await angosta.pagina.waitForSelector("[data-prueba=barra-lateral]");
    expect((await caja(angosta.pagina, "[data-prueba=atras]")).width).toBe(24);
    await capturar(angosta.pagina, "marco-angosto");
  }, 60_000); // four windows, each with the shell kept in Node
});
