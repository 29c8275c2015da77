// The tray, close-to-tray and desktop notifications, against stand-ins of the desktop's services.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { esperar, iniciar } from "./lib/app.mjs";
import { iniciarEscritorio } from "./lib/escritorio.mjs";
import { iniciarPantalla } from "./lib/pantalla.mjs";

// Collects the shell's events of the given names in the page.
async function oir(app, nombres) {
  await app.pagina.evaluate((ns) => {
    window.__oidos = [];
    for (const n of ns) window.__VELQUORA_INTERNALS__.listen(n, (e) => window.__oidos.push([n, e.payload]));
  }, nombres);
  return {
    lista: () => app.pagina.evaluate(() => window.__oidos),
    vaciar: () => app.pagina.evaluate(() => (window.__oidos = [])),
  };
}

const visible = async (app) => (await app.invocar("plugin:window|is_visible")).valor;

describe("tray and notifications", () => {
  let escritorio;
  let app;
  let oidos;
  before(async () => {
    escritorio = await iniciarEscritorio();
    app = await iniciar();
    oidos = await oir(app, ["oculto-en-bandeja", "bandeja", "bandeja-estado", "notificacion"]);
    await esperar(() => escritorio.vigia.items.length > 0);
  });
  after(async () => {
    try {
      await app?.cerrar();
    } finally {
      escritorio?.cerrar();
    }
  });

  test("closing the main window hides it into the tray, every time", async () => {
    for (let i = 0; i < 2; i++) {
      await app.invocar("plugin:window|close");
      await esperar(async () => !(await visible(app)));
      await app.invocar("mostrar_ventana");
    }
    await esperar(async () => (await oidos.lista()).length === 2);
    assert.deepEqual(await oidos.lista(), [
      ["oculto-en-bandeja", null],
      ["oculto-en-bandeja", null],
    ]);
    await oidos.vaciar();
  });

  test("a left click on the icon brings the hidden window back", async () => {
    await app.invocar("plugin:window|close");
    await esperar(async () => !(await visible(app)));
    await escritorio.clicIzquierdo();
    await esperar(() => visible(app));
    await oidos.vaciar();
  });

  test("menu items reach the page; presence does not show the window", async () => {
    await app.invocar("plugin:window|hide");
    await escritorio.clicMenu("Invisible");
    await esperar(async () => (await oidos.lista()).length === 1);
    assert.deepEqual(await oidos.lista(), [["bandeja-estado", "invisible"]]);
    assert.equal(await visible(app), false);
    await escritorio.clicMenu("Biblioteca");
    await esperar(async () => (await oidos.lista()).length === 2);
    assert.deepEqual((await oidos.lista())[1], ["bandeja", "biblioteca"]);
    await esperar(() => visible(app));
    await oidos.vaciar();
  });

  test("the unread count sets the tooltip and paints the badge", async () => {
    const antes = await escritorio.pixeles();
    assert.deepEqual(await app.invocar("bandeja_no_leidos", { n: 3 }), { ok: true, valor: null });
    await esperar(async () => (await escritorio.tooltip()) === "Velquora Games · 3 sin leer");
    const con = await escritorio.pixeles();
    const de32 = (l) => l.find((p) => p.ancho === 32);
    // ARGB in network order: the pixel at (24, 24) turns opaque red.
    const k = (24 * 32 + 24) * 4;
    assert.deepEqual([...de32(con).bytes.subarray(k, k + 4)], [255, 239, 68, 68]);
    assert.notDeepEqual([...de32(antes).bytes.subarray(k, k + 4)], [255, 239, 68, 68]);
    await app.invocar("bandeja_no_leidos", { n: 0 });
    await esperar(async () => (await escritorio.tooltip()) === "Velquora Games");
    const bad = await app.invocar("bandeja_no_leidos", { n: -1 });
    assert.equal(bad.clase, "general");
    assert.equal(
      bad.error,
      "invalid args `n` for command `bandeja_no_leidos`: invalid value: integer `-1`, expected u32",
    );
  });

  test("a notification keeps other users' text as text, and a click opens the window with its action", async () => {
    await app.invocar("plugin:window|hide");
    const r = await app.invocar("notificar", {
      titulo: "Mensaje de <b>ana</b>",
      texto: "hola <i>&</i>",
      accion: "chat:42",
    });
    assert.deepEqual(r, { ok: true, valor: null });
    const n = escritorio.notificaciones.mostradas.at(-1);
    assert.equal(n.titulo, "Mensaje de <b>ana</b>");
    assert.equal(n.texto, "hola &lt;i&gt;&amp;&lt;/i&gt;");
    assert.equal(n.pistas["desktop-entry"].value, "com.velquoragames.launcher");
    escritorio.notificaciones.ActionInvoked(n.id, "default");
    await esperar(async () => (await oidos.lista()).some(([e]) => e === "notificacion"));
    assert.deepEqual(await oidos.lista(), [["notificacion", "chat:42"]]);
    await esperar(() => visible(app));
  });

  test("with close-to-tray off, closing ends the application", async () => {
    await app.invocar("preferencias_bandeja", { cerrarABandeja: false });
    await app.invocar("plugin:window|close").catch(() => {});
    const fin = await app.terminado;
    assert.equal(fin.codigo, 0);
    assert.match(app.salida(), /se cierra \(0\): la página cerró la ventana principal, y cerrarla es salir\n/);
  });
});

describe("a slow notification service", () => {
  test("does not hold up the page's other calls while a notification waits for it", async () => {
    const escritorio = await iniciarEscritorio();
    escritorio.notificaciones.demora = 1500;
    const app = await iniciar();
    try {
      const { notificada, tiempos } = await app.pagina.evaluate(async () => {
        const internos = window.__VELQUORA_INTERNALS__;
        let esperando = true;
        const notificada = internos
          .invoke("notificar", { titulo: "Hola", texto: "<b>ana</b>", accion: "biblioteca" })
          .then(
            () => "mostrada",
            (error) => error,
          );
        notificada.finally(() => (esperando = false));
        const tiempos = [];
        while (esperando) {
          const inicio = performance.now();
          await internos.invoke("sistema_actual", {});
          tiempos.push(Math.round(performance.now() - inicio));
          await new Promise((ok) => setTimeout(ok, 100));
        }
        return { notificada: await notificada, tiempos };
      });
      assert.equal(notificada, "mostrada");
      // The server took its time over both answers, and the page was answered all along.
      assert.ok(tiempos.length >= 5, JSON.stringify(tiempos));
      assert.ok(Math.max(...tiempos) < 1000, JSON.stringify(tiempos));
      const n = escritorio.notificaciones.mostradas;
      assert.equal(n.length, 1);
      assert.equal(n[0].texto, "&lt;b&gt;ana&lt;/b&gt;");
    } finally {
      await app.cerrar();
      escritorio.cerrar();
    }
  });
});

describe("quitting", () => {
  // Every way out ends with status 0 and one console line that says who asked.
  const casos = [
    ["salir_del_todo", (app) => app.invocar("salir_del_todo").catch(() => {}), "la página pidió salir del todo"],
    ...["SIGTERM", "SIGHUP", "SIGINT"].map((senal) => [
      senal,
      (app) => app.proceso.kill(senal),
      `señal ${senal} del proceso ${process.pid}`,
    ]),
  ];
  for (const [nombre, salir, motivo] of casos)
    test(`${nombre} ends the application with status 0 and says so`, async () => {
      const escritorio = await iniciarEscritorio();
      const app = await iniciar();
      try {
        await salir(app);
        assert.equal((await app.terminado).codigo, 0);
        const lineas = app.salida().split("\n");
        assert.deepEqual(
          lineas.filter((l) => l.includes("se cierra")),
          [`Velquora Games: se cierra (0): ${motivo}`],
        );
        assert.ok(!lineas.some((l) => l.includes("sin que el launcher lo pidiera")), app.salida());
      } finally {
        await app.cerrar();
        escritorio.cerrar();
      }
    });

  test("a close from the window manager with no tray to hide into quits through the page, which has nothing to keep", async () => {
    const pantalla = await iniciarPantalla();
    const app = await iniciar({ entorno: { DISPLAY: pantalla.DISPLAY } });
    try {
      const ventana = await esperar(() =>
        pantalla.correr("xdotool", ["search", "--onlyvisible", "--pid", String(app.proceso.pid)]).trim(),
      );
      pantalla.correr("wmctrl", ["-i", "-c", ventana.split("\n")[0]]);
      assert.equal((await app.terminado).codigo, 0);
      assert.match(app.salida(), /el gestor de ventanas cerró la ventana principal y no hay bandeja donde ocultarla: /);
      assert.match(app.salida(), /se cierra \(0\): la página pidió salir del todo\n/);
    } finally {
      await app.cerrar();
      pantalla.cerrar();
    }
  });
});
