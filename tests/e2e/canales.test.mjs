// The page's byte channels in the real launcher: the page opens one through its internals object, and
// the loopback entry behind it takes only our page's own connections, made with its window's secret.
import assert from "node:assert/strict";
import { request } from "node:http";
import { after, before, describe, test } from "node:test";
import { esperar, iniciar } from "./lib/app.mjs";

const ORIGEN = "velquora://app";

// A WebSocket handshake by hand, so its Origin (or its absence) is the test's choice. Resolves with the
// open socket and the bytes that came with the answer when upgraded, or null when the entry closed the
// connection without an answer.
function saludo(puerto, camino, origen) {
  return new Promise((ok, mal) => {
    const cabeceras = {
      Connection: "Upgrade",
      Upgrade: "websocket",
      "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
      "Sec-WebSocket-Version": "13",
    };
    if (origen !== undefined) cabeceras.Origin = origen;
    const r = request({ host: "127.0.0.1", port: puerto, path: camino, headers: cabeceras });
    r.on("upgrade", (_res, socket, cabeza) => ok({ socket, cabeza }));
    r.on("response", (res) => mal(new Error("answered " + res.statusCode)));
    r.on("error", () => ok(null));
    r.end();
  });
}

const abrirCanal = (pagina) =>
  pagina.evaluate(() =>
    window.__VELQUORA_INTERNALS__
      .canalBytes(() => {})
      .then(
        (canal) => ({ ok: true, valor: canal.valor, cerrar: typeof canal.cerrar }),
        (error) => ({ ok: false, error }),
      ),
  );

describe("byte channels to the page", () => {
  let app;
  let cdp;
  const creados = [];
  const saludos = [];
  before(async () => {
    app = await iniciar();
    cdp = await app.pagina.createCDPSession();
    await cdp.send("Network.enable");
    cdp.on("Network.webSocketCreated", (e) => creados.push(e.url));
    cdp.on("Network.webSocketWillSendHandshakeRequest", (e) => saludos.push(e.request.headers));
  });
  after(async () => {
    await cdp?.detach().catch(() => {});
    await app?.cerrar();
  });

  test("the page opens a channel with its window's secret and our origin", async () => {
    const r = await abrirCanal(app.pagina);
    assert.equal(r.ok, true, JSON.stringify(r.error));
    assert.match(r.valor, /^__CHANNEL__:[0-9a-f]{32}$/);
    assert.equal(r.cerrar, "function");
    await esperar(() => creados.length > 0 && saludos.length > 0);
    const direccion = new URL(creados.at(-1));
    assert.equal(direccion.hostname, "127.0.0.1");
    assert.equal(direccion.pathname, "/canal");
    assert.equal(direccion.searchParams.get("id"), r.valor.slice("__CHANNEL__:".length));
    assert.match(direccion.searchParams.get("v"), /^[0-9a-f]{64}$/);
    // What the engine sends for our scheme's pages: the one origin the entry takes.
    assert.equal(saludos.at(-1).Origin ?? saludos.at(-1).origin, ORIGEN);
    // The secret is nowhere the page's own code can read it.
    const visible = await app.pagina.evaluate(() => JSON.stringify(window.__VELQUORA_INTERNALS__));
    assert.equal(visible.includes(direccion.searchParams.get("v")), false);
  });

  test("only our origin with the window's secret gets through, once per id", async () => {
    const direccion = new URL(creados[0]);
    const puerto = Number(direccion.port);
    const secreto = direccion.searchParams.get("v");
    const otro = secreto.slice(0, -1) + (secreto.endsWith("0") ? "1" : "0");
    const casos = [
      [`/canal?v=${otro}&id=e2e1`, ORIGEN],
      [`/canal?v=${secreto}&id=e2e2`, "http://127.0.0.1:5173"],
      [`/canal?v=${secreto}&id=e2e3`, "null"],
      [`/canal?v=${secreto}&id=e2e4`, undefined],
      [`/canal?v=${secreto}&id=${direccion.searchParams.get("id")}`, ORIGEN],
    ];
    for (const [camino, origen] of casos)
      assert.equal(await saludo(puerto, camino, origen), null, `${camino} ${origen}`);
    // The same handshake with what the page has is taken: the refusals above are the entry's.
    const propio = await saludo(puerto, `/canal?v=${secreto}&id=e2e5`, ORIGEN);
    assert.notEqual(propio, null);
    let recibido = propio.cabeza.toString("latin1");
    propio.socket.on("data", (d) => (recibido += d.toString("latin1")));
    await esperar(() => recibido.includes("listo"));
    const cerrado = new Promise((ok) => propio.socket.on("close", ok));
    // A new load of the page lets the channels of the load before go; the window's secret stays.
    await app.pagina.reload();
    await cerrado;
    await app.pagina.waitForFunction(() => window.__VELQUORA_INTERNALS__ !== undefined);
    const r = await abrirCanal(app.pagina);
    assert.equal(r.ok, true, JSON.stringify(r.error));
    assert.equal(new URL(creados.at(-1)).searchParams.get("v"), secreto);
  });
});
