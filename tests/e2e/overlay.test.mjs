// The in-game overlay on a real X desktop: a window manager, a compositor and two monitors, a stand-in game
// on the second one, and the launcher started in the overlay's test mode (a made-up game runs).
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { esperar, iniciar } from "./lib/app.mjs";
import { iniciarPantalla, MONITOR_2 } from "./lib/pantalla.mjs";

const dormir = (ms) => new Promise((ok) => setTimeout(ok, ms));

describe("in-game overlay", () => {
  let pantalla;
  let app;
  let juego;
  let overlay;
  let vista;
  const estado = async () => (await app.invocar("overlay_estado")).valor;
  const capturas = mkdtempSync(join(tmpdir(), "velquora-overlay-"));

  before(async () => {
    pantalla = await iniciarPantalla({ compositor: true });
    app = await iniciar({
      entorno: {
        DISPLAY: pantalla.DISPLAY,
        VELQUORA_PRUEBA_OVERLAY: "1",
        // A device to ask for, so a refusal can only come from the shell.
        QTWEBENGINE_CHROMIUM_FLAGS: "--use-fake-device-for-media-stream",
      },
    });
    juego = await pantalla.ventanaDeJuego("Juego", MONITOR_2);
    pantalla.activar(juego);
    await esperar(async () => (await estado())?.atajo === "Shift+F7");
    // The window is made as the game starts, which may land just after the shortcut was taken.
    overlay = await esperar(() => pantalla.buscar("En el juego")[0], 10000).catch(() => undefined);
    vista = await esperar(async () => (await app.navegador.pages()).find((p) => p.url().endsWith("#overlay")));
    await vista.waitForSelector("[data-prueba=overlay-avisos]");
  });
  after(async () => {
    try {
      await app?.cerrar();
    } finally {
      pantalla?.cerrar();
    }
  });

  test("the test mode's game holds the shortcut and the overlay's window, hidden", async () => {
    assert.deepEqual(await estado(), {
      abierto: false,
      atajo: "Shift+F7",
      juegos: 1,
      pantallaExclusiva: false,
      visible: false,
    });
    assert.ok(overlay, "the overlay window exists from the game's start");
    // Shown once, see-through, while its page loads, then hidden.
    await esperar(() => !pantalla.geometria(overlay).visible);
  });

  test("its page is refused the microphone: the call stays in the main window", async () => {
    const pedir = (pagina) =>
      pagina.evaluate(() =>
        navigator.mediaDevices.getUserMedia({ audio: true }).then(
          (s) => {
            s.getTracks().forEach((t) => t.stop());
            return "concedido";
          },
          (e) => e.name,
        ),
      );
    assert.equal(await pedir(vista), "NotAllowedError");
    assert.equal(await pedir(app.pagina), "concedido");
  });

  test("the last game's end takes the window away; a start makes it again without taking the focus", async () => {
    assert.deepEqual(await app.invocar("overlay_juego_cerrado", { gameId: "prueba" }), { ok: true, valor: null });
    await esperar(() => pantalla.buscar("En el juego").length === 0);
    assert.equal((await estado()).atajo, null);
    pantalla.activar(juego);
    assert.deepEqual(
      await app.invocar("overlay_juego_iniciado", {
        gameId: "prueba",
        titulo: "Juego de prueba",
      }),
      {
        ok: true,
        valor: null,
      },
    );
    [overlay] = pantalla.buscar("En el juego");
    vista = await esperar(async () => (await app.navegador.pages()).find((p) => p.url().endsWith("#overlay")));
    await vista.waitForSelector("[data-prueba=overlay-avisos]");
    await esperar(() => !pantalla.geometria(overlay).visible);
    assert.equal(pantalla.activa(), juego);
    assert.equal((await estado()).atajo, "Shift+F7");
  });

  test("the shell's events and the page's own reach both windows", async () => {
    await vista.evaluate(() => {
      window.__oidos = [];
      for (const n of ["sesion-cambio", "overlay-juego"])
        window.__VELQUORA_INTERNALS__.listen(n, (e) => window.__oidos.push([n, e.payload]));
    });
    await app.invocar("plugin:event|emit", {
      evento: "sesion-cambio",
      carga: { de: "main" },
    });
    await app.invocar("overlay_juego_iniciado", {
      gameId: "otro",
      titulo: "Otro",
    });
    await esperar(() => vista.evaluate(() => window.__oidos.length === 2));
    const oidos = await vista.evaluate(() => window.__oidos);
    assert.deepEqual(oidos[0], ["sesion-cambio", { de: "main" }]);
    assert.deepEqual([oidos[1][0], oidos[1][1].gameId, oidos[1][1].titulo], ["overlay-juego", "otro", "Otro"]);
    assert.deepEqual(await app.invocar("overlay_juego_cerrado", { gameId: "otro" }), { ok: true, valor: null });
    assert.equal((await estado()).juegos, 1);
  });

  test("the shortcut opens it above, out of lists, over the game's monitor; a second press gives the focus back", async () => {
    const debajo = pantalla.bajoElPuntero(MONITOR_2.x + 400, 300);
    pantalla.tecla("shift+F7");
    await esperar(async () => (await estado()).abierto);
    await vista.waitForSelector("[data-prueba=overlay-panel]");
    assert.deepEqual((({ x, y, ancho, alto }) => ({ x, y, ancho, alto }))(pantalla.geometria(overlay)), MONITOR_2);
    assert.equal(pantalla.activa(), overlay);
    await esperar(() =>
      ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"].every((e) =>
        pantalla.estados(overlay).includes(e),
      ),
    );
    assert.equal(await vista.$eval("[data-prueba=overlay-titulo]", (e) => e.textContent), "Juego de prueba");
    // Open, it takes the clicks over the whole monitor.
    assert.notEqual(pantalla.bajoElPuntero(MONITOR_2.x + 400, 300), debajo);

    pantalla.tecla("shift+F7");
    await esperar(async () => !(await estado()).abierto);
    await esperar(() => pantalla.activa() === juego);
    await vista.waitForSelector("[data-prueba=overlay-panel]", {
      hidden: true,
    });
    assert.equal(pantalla.geometria(overlay).visible, false);
  });

  test("the capture column drives the recording commands and shows their refusals", async () => {
    // The stand-in game was not started by the launcher, so no recording may take its window.
    const ventanaAjena = [
      "La ventana de adelante no es la de un juego abierto desde Velquora.",
      "No encontramos la ventana del juego: ponelo adelante y probá de nuevo.",
    ];
    pantalla.tecla("shift+F7");
    await esperar(async () => (await estado()).abierto);
    await vista.waitForSelector("[data-prueba=overlay-capturas]");
    await vista.click("[data-prueba=overlay-clip]");
    const error = await esperar(() =>
      vista.$eval("[data-prueba=overlay-capturas-error]", (e) => e.textContent.trim()).catch(() => ""),
    );
    assert.ok(ventanaAjena.includes(error), error);
    assert.equal(await vista.$eval("[data-prueba=overlay-clip]", (e) => e.dataset.grabando), "false");
    const { clip, buffer } = (await app.invocar("capturas_estado")).valor;
    assert.deepEqual({ clip, buffer }, { clip: null, buffer: null });
    // The buffer is off by default: its button waits for the setting and the shell says the same.
    assert.equal(await vista.$eval("[data-prueba=overlay-ultimos]", (e) => e.disabled), true);
    await vista.waitForSelector("[data-prueba=overlay-ultimos-apagado]");
    const guardar = await app.invocar("buffer_guardar");
    assert.equal(guardar.ok, false);
    assert.equal(guardar.error, 'Activá "Guardar los últimos 30 s" en Ajustes → Capturas');

    pantalla.tecla("shift+F7");
    await esperar(async () => !(await estado()).abierto);
    await esperar(() => pantalla.activa() === juego);
  });

  test("a notice shows the window without the focus, and clicks still reach the game", async () => {
    const debajo = pantalla.bajoElPuntero(MONITOR_2.x + 400, 300);
    assert.deepEqual(await app.invocar("overlay_aviso", { ms: 1500 }), {
      ok: true,
      valor: null,
    });
    await esperar(() => pantalla.geometria(overlay).visible);
    assert.equal(pantalla.activa(), juego);
    assert.equal(pantalla.bajoElPuntero(MONITOR_2.x + 400, 300), debajo);
    assert.equal((await estado()).abierto, false);
    // The shell's timer and the X server's unmapping both come late on a busy machine: the wait is for the event.
    await esperar(() => !pantalla.geometria(overlay).visible);
  });

  test("a shortcut another program holds is refused with its texts", async () => {
    // openbox takes Alt+F4 for closing windows.
    assert.deepEqual(await app.invocar("overlay_probar_atajo", { atajo: "Alt+F4" }), {
      ok: false,
      error: "«Alt+F4» ya lo usa otro programa. Elegí otro.",
      clase: "general",
    });
    assert.deepEqual(
      await app.invocar("overlay_configurar", {
        habilitado: true,
        atajo: "Alt+F4",
      }),
      {
        ok: false,
        error: "No se pudo registrar Alt+F4: otro programa ya tiene tomada esa combinación",
        clase: "general",
      },
    );
    assert.equal((await estado()).atajo, null);
    assert.deepEqual(
      await app.invocar("overlay_configurar", {
        habilitado: true,
        atajo: "Shift+F7",
      }),
      {
        ok: true,
        valor: null,
      },
    );
    assert.equal((await estado()).atajo, "Shift+F7");
  });

  test("opens over a game in borderless full screen, which X11 marks full screen too", async () => {
    await app.pagina.evaluate(() => {
      window.__exclusiva = 0;
      window.__VELQUORA_INTERNALS__.listen("overlay-pantalla-exclusiva", () => window.__exclusiva++);
    });
    pantalla.correr("wmctrl", ["-i", "-r", String(juego), "-b", "add,fullscreen"]);
    // wmctrl only asks: the window manager applies the state later, and before that there is nothing to check.
    await esperar(() => pantalla.estados(juego).includes("_NET_WM_STATE_FULLSCREEN"));
    pantalla.activar(juego);
    await esperar(() => pantalla.activa() === juego);
    assert.equal((await estado()).pantallaExclusiva, false);
    pantalla.tecla("shift+F7");
    await esperar(async () => (await estado()).abierto);
    await vista.waitForSelector("[data-prueba=overlay-panel]");
    pantalla.tecla("shift+F7");
    await esperar(async () => !(await estado()).abierto);
    await esperar(() => pantalla.activa() === juego);
    assert.equal(await app.pagina.evaluate(() => window.__exclusiva), 0);
    pantalla.correr("wmctrl", ["-i", "-r", String(juego), "-b", "remove,fullscreen"]);
  });

  test("looks right over the game in both languages", async () => {
    for (const idioma of ["es", "en"]) {
      await app.pagina.evaluate((language) => {
        const clave = "velquora.settings";
        const actual = JSON.parse(localStorage.getItem(clave) ?? "{}");
        localStorage.setItem(clave, JSON.stringify({ ...actual, language }));
      }, idioma);
      await vista.reload();
      await vista.waitForSelector("[data-prueba=overlay-avisos]");
      pantalla.activar(juego);
      pantalla.tecla("shift+F7");
      await vista.waitForSelector("[data-prueba=overlay-panel]");
      const volver = await vista.$eval("[data-prueba=overlay-volver]", (e) => e.textContent);
      assert.match(volver, idioma === "es" ? /^Volver al juego/ : /^Back to the game/);
      await dormir(500);
      const archivo = join(capturas, `overlay-${idioma}.png`);
      pantalla.captura(archivo, MONITOR_2);
      console.log(`overlay over the game (${idioma}): ${archivo}`);
      await vista.click("[data-prueba=overlay-volver]");
      await esperar(async () => !(await estado()).abierto);
    }
  });
});

describe("in-game overlay without X11 (a Wayland session without XWayland)", () => {
  test("says it is unavailable instead of failing silently", async () => {
    const app = await iniciar({
      entorno: {
        QT_QPA_PLATFORM: "offscreen",
        DISPLAY: "",
        WAYLAND_DISPLAY: "",
      },
    });
    try {
      assert.deepEqual(
        await app.invocar("overlay_juego_iniciado", {
          gameId: "a",
          titulo: "A",
        }),
        {
          ok: false,
          error: "El overlay no está disponible en esta sesión: necesita X11 o XWayland",
          clase: "ausente",
        },
      );
      assert.deepEqual(await app.invocar("overlay_probar_atajo", { atajo: "Shift+F7" }), {
        ok: false,
        error: "Los atajos globales no están disponibles en esta sesión: necesitan X11 o XWayland",
        clase: "ausente",
      });
      assert.equal((await app.invocar("overlay_estado")).valor.juegos, 1);
    } finally {
      await app.cerrar();
    }
  });
});
