// The shell's foundation seen from the page: commands, errors, events, start flags, second start, navigation.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { casaTemporal, correr, esperar, iniciar, puertoLibre } from "./lib/app.mjs";
import { iniciarPantalla } from "./lib/pantalla.mjs";

describe("a running launcher", () => {
  let app;
  before(async () => {
    app = await iniciar();
  });
  after(async () => app?.cerrar());

  test("answers commands from the page", async () => {
    assert.deepEqual(await app.invocar("sistema_actual"), { ok: true, valor: "linux-x64" });
    const libre = await app.invocar("espacio_libre", { ruta: app.casa.casa + "/no/existe/aun" });
    assert.equal(libre.ok, true);
    assert.ok(Number.isInteger(libre.valor) && libre.valor > 0);
  });

  test("refuses unknown commands and bad arguments with the exact texts", async () => {
    const casos = [
      ["nombre_Equipo", {}, "Command nombre_Equipo not found", "no_encontrado"],
      ["nombre_equipo ", {}, "Command nombre_equipo  not found", "no_encontrado"],
      [
        "espacio_libre",
        {},
        "invalid args `ruta` for command `espacio_libre`: command espacio_libre missing required key ruta",
        "general",
      ],
      [
        "espacio_libre",
        { ruta: 7 },
        "invalid args `ruta` for command `espacio_libre`: invalid type: integer `7`, expected a string",
        "general",
      ],
      ["plugin:window|set_title", { title: "x" }, "Command plugin:window|set_title not allowed by ACL", "no_permitido"],
      [
        "plugin:opener|open_url",
        { url: "http://example.com" },
        "Not allowed to open url http://example.com",
        "no_permitido",
      ],
    ];
    for (const [nombre, args, error, clase] of casos)
      assert.deepEqual(await app.invocar(nombre, args), { ok: false, error, clase }, nombre);
  });

  test("delivers page events to every window, the sender's included", async () => {
    const recibido = app.pagina.evaluate(
      () =>
        new Promise((ok) => {
          window.__VELQUORA_INTERNALS__.listen("prueba-evento", (e) => ok(e.payload));
        }),
    );
    await app.invocar("plugin:event|emit", { evento: "prueba-evento", carga: { n: 1, texto: "ñandú" } });
    assert.deepEqual(await recibido, { n: 1, texto: "ñandú" });
  });

  test("stays on its own page: remote navigation and new windows are refused", async () => {
    await app.pagina.evaluate(() => {
      window.location.href = "https://example.com/";
    });
    await new Promise((ok) => setTimeout(ok, 500));
    assert.match(app.pagina.url(), /^velquora:\/\/app\/index\.html/);
    await app.pagina.evaluate(() => {
      window.open("https://example.com/");
    });
    await new Promise((ok) => setTimeout(ok, 500));
    const paginas = (await app.navegador.targets()).map((t) => t.url()).filter((u) => u !== "");
    assert.deepEqual(paginas, ["velquora://app/index.html"]);
    assert.equal(await app.pagina.evaluate(() => 1 + 1), 2);
  });

  test("its main window is shown when not started minimised", async () => {
    assert.deepEqual(await app.invocar("plugin:window|is_visible"), { ok: true, valor: true });
  });

  test("a maximised window brought back from minimised is still maximised", async () => {
    const maximizada = async () => (await app.invocar("plugin:window|is_maximized")).valor;
    const oculta = () => app.pagina.evaluate(() => document.visibilityState === "hidden");
    // Each way back ends once the page has seen what follows the window coming forward.
    const caminos = [
      ["mostrar_ventana", () => app.invocar("mostrar_ventana")],
      [
        "second start",
        async () => {
          const pedido = app.pagina.evaluate(
            () => new Promise((ok) => window.__VELQUORA_INTERNALS__.listen("jugar-pedido", ok)),
          );
          assert.equal((await correr(["--jugar", "juego-uno"], app.casa.entorno)).codigo, 0);
          await pedido;
        },
      ],
    ];
    await app.invocar("plugin:window|toggle_maximize");
    try {
      for (const [camino, volver] of caminos) {
        assert.equal(await maximizada(), true, camino);
        await app.invocar("plugin:window|minimize");
        await esperar(oculta);
        await volver();
        await esperar(async () => !(await oculta()));
        assert.equal(await maximizada(), true, camino);
      }
    } finally {
      await app.invocar("plugin:window|toggle_maximize");
    }
  });
});

// A real window manager forgets "maximised" while the window is minimised or hidden; without one, the
// toolkit's own state alone would pass.
describe("under a window manager", () => {
  let app;
  let pantalla;
  before(async () => {
    pantalla = await iniciarPantalla();
    app = await iniciar({ entorno: { DISPLAY: pantalla.DISPLAY } });
  });
  after(async () => {
    await app?.cerrar();
    pantalla?.cerrar();
  });

  test("a maximised window comes back maximised from minimised, whichever way it is brought back", async () => {
    const maximizada = async () => (await app.invocar("plugin:window|is_maximized")).valor;
    const estadoWm = () => pantalla.correr("xprop", ["-id", ventanaPrincipal(), "_NET_WM_STATE"]);
    const oculta = () => /_NET_WM_STATE_HIDDEN/.test(estadoWm());
    const caminos = [
      ["minimised", "plugin:window|minimize", "second start with --jugar", ["--jugar", "juego-uno"]],
      ["minimised", "plugin:window|minimize", "mostrar_ventana", null],
    ];
    // The window manager forgets only now and then: each road is taken a few times.
    for (const [ida, irse, vuelta, args] of [...caminos, ...caminos, ...caminos]) {
      const camino = `${ida}, back by ${vuelta}`;
      const paso = (nombre, condicion) => esperar(condicion).catch(() => assert.fail(`${camino}: ${nombre}`));
      if (!(await maximizada())) await app.invocar("plugin:window|toggle_maximize");
      await paso("maximised first", maximizada);
      await app.invocar(irse);
      await paso("went away", oculta);
      if (args) assert.equal((await correr(args, app.casa.entorno)).codigo, 0, camino);
      else await app.invocar("mostrar_ventana");
      await paso("came back", async () => !(await oculta()));
      // The window manager's word, settled: the toolkit's state follows it.
      await esperar(() => /_NET_WM_STATE_MAXIMIZED_HORZ/.test(estadoWm())).catch(() =>
        assert.fail(`${camino}: not maximised`),
      );
      assert.equal(await maximizada(), true, camino);
    }
  });

  // The toolkit's own small helper windows bear the launcher's name too: the main window is the largest.
  function ventanaPrincipal() {
    const ids = pantalla.correr("xdotool", ["search", "--name", "^Velquora Games$"]).trim().split("\n");
    const area = (id) => {
      const [, ancho, alto] = /Geometry: (\d+)x(\d+)/.exec(pantalla.correr("xdotool", ["getwindowgeometry", id]));
      return Number(ancho) * Number(alto);
    };
    return ids.reduce((a, b) => (area(b) > area(a) ? b : a));
  }
});

describe("start flags and second starts", () => {
  test("--minimizado keeps the window hidden until a second start brings it forward", async () => {
    const app = await iniciar({ args: ["--minimizado"] });
    try {
      assert.deepEqual(await app.invocar("plugin:window|is_visible"), { ok: true, valor: false });
      const segundo = await correr(["--jugar", "juego-uno"], app.casa.entorno);
      assert.equal(segundo.codigo, 0, segundo.err);
      await esperar(async () => (await app.invocar("plugin:window|is_visible")).valor === true);
    } finally {
      await app.cerrar();
    }
  });

  test("look-alike flags do not start minimised", async () => {
    const app = await iniciar({ args: ["--MINIMIZADO", "--minimizado=1", "-minimizado"] });
    try {
      assert.deepEqual(await app.invocar("plugin:window|is_visible"), { ok: true, valor: true });
    } finally {
      await app.cerrar();
    }
  });

  test("no debugging endpoint exists without the automation flag", async () => {
    const casa = casaTemporal();
    const puerto = await puertoLibre();
    const { spawn } = await import("node:child_process");
    const { binario } = await import("./lib/app.mjs");
    const p = spawn(binario, [], {
      env: { ...casa.entorno, QTWEBENGINE_REMOTE_DEBUGGING: String(puerto) },
      stdio: "ignore",
    });
    try {
      const { existsSync } = await import("node:fs");
      await esperar(() => existsSync(`${casa.entorno.XDG_RUNTIME_DIR}/com.velquoragames.launcher/instancia.sock`));
      // Once a second start is accepted the first one is fully up.
      assert.equal((await correr([], casa.entorno)).codigo, 0);
      await new Promise((ok) => setTimeout(ok, 2000));
      await assert.rejects(fetch(`http://127.0.0.1:${puerto}/json/version`));
    } finally {
      p.kill("SIGKILL");
      await casa.borrar();
    }
  });
});
