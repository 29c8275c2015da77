// The portal panel: a remote page in its own window, with no way into the shell.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import { casaTemporal, esperar, iniciar } from "./lib/app.mjs";

describe("portal panel", () => {
  let portal;
  let app;
  let origen;
  before(async () => {
    portal = createServer((req, res) => {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end("<!doctype html><title>Portal</title><p>portal</p>");
    });
    await new Promise((ok) => portal.listen(0, "127.0.0.1", ok));
    origen = `http://127.0.0.1:${portal.address().port}`;
    // Fake devices: a refusal then comes from the shell's rule, not from a machine with no microphone.
    app = await iniciar({
      entorno: {
        VELQUORA_SERVICIOS: JSON.stringify({ portal: origen }),
        QTWEBENGINE_CHROMIUM_FLAGS: "--use-fake-device-for-media-stream",
      },
    });
  });
  after(async () => {
    try {
      await app?.cerrar();
    } finally {
      portal?.closeAllConnections();
      portal?.close();
    }
  });

  const codigo = "abcdefghij0123456789_-";

  async function paginaDelPanel() {
    return esperar(async () => {
      for (const p of await app.navegador.pages()) if (p.url().startsWith(origen)) return p;
      return null;
    });
  }

  test("opens the portal with the code in the fragment, and reuses its window", async () => {
    assert.deepEqual(await app.invocar("panel_abrir", { codigo, admin: false }), { ok: true, valor: null });
    const panel = await paginaDelPanel();
    assert.equal(panel.url(), `${origen}/portal#panel=${codigo}`);
    assert.deepEqual(await app.invocar("panel_abrir", { codigo, admin: true, ir: "estadisticas" }), {
      ok: true,
      valor: null,
    });
    await esperar(async () => (await paginaDelPanel()).url().includes("/portal/admin"));
    const abiertas = (await app.navegador.pages()).filter((p) => p.url().startsWith(origen));
    assert.equal(abiertas.length, 1);
    assert.equal(abiertas[0].url(), `${origen}/portal/admin#panel=${codigo}&ir=estadisticas`);
  });

  test("the portal page gets no bridge and cannot leave its site", async () => {
    const panel = await paginaDelPanel();
    assert.equal(
      await panel.evaluate(() => typeof window.__VELQUORA_INTERNALS__ + "," + typeof window.qt),
      "undefined,undefined",
    );
    const antes = panel.url();
    await panel.evaluate(() => {
      window.location.href = "https://example.com/";
    });
    await new Promise((ok) => setTimeout(ok, 500));
    assert.equal(panel.url(), antes);
  });

  test("the portal page is refused the microphone and the camera, and is answered", async () => {
    const panel = await paginaDelPanel();
    for (const pedido of [{ audio: true }, { video: true }]) {
      const r = await panel.evaluate(
        (p) =>
          navigator.mediaDevices.getUserMedia(p).then(
            (s) => (s.getTracks().forEach((t) => t.stop()), "concedido"),
            (e) => e.name,
          ),
        pedido,
      );
      assert.equal(r, "NotAllowedError", JSON.stringify(pedido));
    }
  });

  test("refuses bad codes and sections", async () => {
    assert.deepEqual(await app.invocar("panel_abrir", { codigo: "corto", admin: false }), {
      ok: false,
      error: "código inválido",
      clase: "general",
    });
    assert.deepEqual(await app.invocar("panel_abrir", { codigo, admin: false, ir: "Estadisticas" }), {
      ok: false,
      error: "sección inválida",
      clase: "general",
    });
  });
});

describe("the portal's cookies", () => {
  test("are kept by a quit right after the portal set them", async () => {
    const recibidas = [];
    const portal = createServer((req, res) => {
      if (req.url.startsWith("/portal")) recibidas.push(req.headers.cookie ?? "");
      res.writeHead(200, {
        "content-type": "text/html; charset=utf-8",
        "set-cookie": "sesion=abc123; Max-Age=3600; Path=/",
      });
      res.end("<!doctype html><title>Portal</title><p>portal</p>");
    });
    await new Promise((ok) => portal.listen(0, "127.0.0.1", ok));
    const origen = `http://127.0.0.1:${portal.address().port}`;
    const casa = casaTemporal();
    const entorno = { VELQUORA_SERVICIOS: JSON.stringify({ portal: origen }) };
    const codigo = "abcdefghij0123456789_-";
    const abrirPanel = async (app) => {
      assert.deepEqual(await app.invocar("panel_abrir", { codigo, admin: false }), { ok: true, valor: null });
      return esperar(async () => {
        for (const p of await app.navegador.pages()) if (p.url().startsWith(origen)) return p;
        return null;
      });
    };
    let app = await iniciar({ casa, entorno });
    try {
      const panel = await abrirPanel(app);
      await esperar(() => panel.evaluate(() => document.cookie === "sesion=abc123"));
      app.invocar("salir_del_todo").catch(() => {});
      assert.equal((await app.terminado).codigo, 0);
      app.navegador.disconnect();
      app = await iniciar({ casa, entorno });
      await abrirPanel(app);
      await esperar(() => recibidas.length === 2);
      assert.deepEqual(recibidas, ["", "sesion=abc123"]);
    } finally {
      await app.cerrar();
      portal.closeAllConnections();
      portal.close();
    }
  });
});
