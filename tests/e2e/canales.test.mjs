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

// Opens a channel kept in the page under `nombre`, noting the size of each message it hears.
const abrirNotado = (pagina, nombre) =>
  pagina.evaluate(async (nombre) => {
    window.__oidos ??= {};
    window.__canales ??= {};
    const oidos = (window.__oidos[nombre] = []);
    const canal = await window.__VELQUORA_INTERNALS__.canalBytes((m) => oidos.push(m.byteLength));
    window.__canales[nombre] = canal;
    return canal.valor;
  }, nombre);

// A channel's own socket, out of the closure its `cerrar` keeps: what a debugger reaches, the page's
// scripts never. Put in the page as window.__sockets[nombre].
async function sacarSocket(cdp, nombre) {
  const propiedades = (objectId) => cdp.send("Runtime.getProperties", { objectId, ownProperties: true });
  const { result } = await cdp.send("Runtime.evaluate", {
    expression: `window.__canales[${JSON.stringify(nombre)}].cerrar`,
  });
  const { internalProperties } = await propiedades(result.objectId);
  const ambitos = await propiedades(internalProperties.find((p) => p.name === "[[Scopes]]").value.objectId);
  for (const ambito of ambitos.result) {
    if (!ambito.value?.objectId) continue;
    const socket = (await propiedades(ambito.value.objectId)).result.find((p) => p.name === "socket");
    if (!socket) continue;
    await cdp.send("Runtime.callFunctionOn", {
      objectId: socket.value.objectId,
      functionDeclaration: `function () { (window.__sockets ??= {})[${JSON.stringify(nombre)}] = this; }`,
    });
    return;
  }
  throw new Error("no socket in the closure of " + nombre);
}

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
  });

  test("a page script that wraps what the channel is made with never sees its address", async () => {
    const r = await app.pagina.evaluate(async () => {
      const socketPropio = window.WebSocket;
      const azarPropio = crypto.getRandomValues;
      const vistas = [];
      window.WebSocket = function (...args) {
        vistas.push(String(args[0]));
        return new socketPropio(...args);
      };
      crypto.getRandomValues = function (...args) {
        vistas.push("azar");
        return azarPropio.apply(crypto, args);
      };
      try {
        const canal = await window.__VELQUORA_INTERNALS__.canalBytes(() => {});
        canal.cerrar();
        return { ok: true, vistas };
      } catch (error) {
        return { ok: false, error, vistas };
      } finally {
        window.WebSocket = socketPropio;
        crypto.getRandomValues = azarPropio;
      }
    });
    assert.equal(r.ok, true, JSON.stringify(r.error));
    assert.deepEqual(r.vistas, []);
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
  test("a channel the shell ends tells the page once; one the page closed tells it nothing", async () => {
    const pagina = app.pagina;
    await abrirNotado(pagina, "cortado");
    await sacarSocket(cdp, "cortado");
    // More than a channel takes in: the shell closes it while the page stays.
    await pagina.evaluate(() => window.__sockets.cortado.send(new Uint8Array(4096)));
    await esperar(() => pagina.evaluate(() => window.__oidos.cortado.length > 0));
    assert.deepEqual(await pagina.evaluate(() => window.__oidos.cortado), [0]);

    await abrirNotado(pagina, "propio");
    await sacarSocket(cdp, "propio");
    // Heard after the channel's own close handler, which was set first.
    await pagina.evaluate(
      () =>
        new Promise((ok) => {
          window.__sockets.propio.addEventListener("close", ok);
          window.__canales.propio.cerrar();
        }),
    );
    assert.deepEqual(await pagina.evaluate(() => window.__oidos.propio), []);
  });

  test("a navigation the page refuses leaves its channels open", async () => {
    const pagina = app.pagina;
    const valor = await abrirNotado(pagina, "quieto");
    await sacarSocket(cdp, "quieto");
    const direccion = new URL(creados.at(-1));
    // The refusal comes after the engine reports a load starting; a call made after the navigation
    // returns once the shell has dealt with both.
    await pagina.evaluate(() => {
      location.href = "https://example.invalid/";
      return window.__VELQUORA_INTERNALS__.invoke("sistema_actual").catch(() => null);
    });
    // The channel's id still belongs to the current load: a twin is turned away.
    const id = valor.slice("__CHANNEL__:".length);
    const v = direccion.searchParams.get("v");
    assert.equal(await saludo(Number(direccion.port), `/canal?v=${v}&id=${id}`, ORIGEN), null);
    assert.equal(await pagina.evaluate(() => window.__sockets.quieto.readyState), 1);
    assert.deepEqual(await pagina.evaluate(() => window.__oidos.quieto), []);
    assert.equal(pagina.url().startsWith(ORIGEN), true);
  });
});
