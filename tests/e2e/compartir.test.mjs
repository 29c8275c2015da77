// Screen share in the real launcher, signed in on the local platform: the sources the page is offered, and a
// window's share streamed into a byte channel of the page, read back there as the page reads it (each frame's
// number from its first bytes, its picture decoded, and the number the test game wrote into that picture).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { iniciarPlataforma } from "../../demo/servidor.mjs";
import { entrar, esperar, iniciar } from "./lib/app.mjs";
import { JUEGO_CUADROS, VENTANA_PRUEBA, receptorCompartir, ventanaDePrueba } from "./lib/compartir.mjs";

const xdotool = (...args) => {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8" }).trim().split("\n").filter(Boolean).map(Number);
  } catch {
    return []; // it fails when it finds nothing
  }
};

/** A picture's size once encoded at most `altoMax` high and 16:9 wide, never enlarged, each side even. */
function encajado({ ancho, alto }, altoMax) {
  const escala = Math.min(altoMax / alto, Math.floor((altoMax * 16) / 9) / ancho, 1);
  const par = (v) => (v < 3 ? 2 : v & ~1);
  return `${par(Math.round(ancho * escala))}x${par(Math.round(alto * escala))}`;
}

const PEDIDO = { tipo: "ventana", altoMax: 720, fps: 30 };
// Frames go through the capture, two encoders, the loopback socket and the page's decoder: under a loaded CI
// machine a few frames a second is what is sure to come, so the waits count frames with room to spare.
const MS_CUADROS = 60000;
// The end comes once the share's threads have wound down, which a busy machine may delay by seconds.
const MS_FIN = 20000;

describe("screen share", { skip: !existsSync(JUEGO_CUADROS) && "the test programs are not built" }, () => {
  let plataforma;
  let app;
  let receptor;
  let juego;
  const email = "comparte@velquora.test";

  const cuadros = async (clave, n, filtro = () => true) =>
    esperar(async () => {
      const r = await receptor.leer(clave);
      return r.cuadros.filter(filtro).length >= n && r;
    }, MS_CUADROS);
  const fin = (clave) =>
    esperar(async () => ((await receptor.leer(clave)).fines.length > 0 ? receptor.leer(clave) : null), MS_FIN);
  /** A share of the window on a new channel, with `n` of its frames decoded in the page. */
  async function compartir(id, n = 1, pedido = PEDIDO) {
    const canal = await receptor.abrir();
    const r = await receptor.iniciar({ ...pedido, id: String(id) }, canal.valor);
    assert.equal(r.ok, true, r.error);
    await cuadros(canal.clave, n);
    return { ...canal, titulo: r.valor };
  }
  /** The frame numbers a channel received: each once, and numbered from 1. */
  function numeros(r) {
    const vistos = r.mensajes.map((m) => m.numero).sort((a, b) => a - b);
    assert.deepEqual([...new Set(vistos)], vistos, "a number came twice");
    assert.equal(vistos[0], 1);
    assert.ok(
      r.mensajes.every((m) => m.jpeg),
      "every frame is one whole JPEG",
    );
    assert.deepEqual(r.errores, []);
    return vistos;
  }

  before(async () => {
    plataforma = await iniciarPlataforma({ puerto: 0 });
    plataforma.control.crearUsuario({ username: "comparte", email, password: "clave-segura-1" });
    app = await iniciar({ entorno: { VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones) } });
    await entrar(app.pagina, email, "clave-segura-1");
    await app.pagina.waitForSelector("[data-prueba=barra-lateral]", { timeout: 30000 });
    receptor = await receptorCompartir(app);
    juego = await ventanaDePrueba(JUEGO_CUADROS, ["1280", "720", "--fps", "30"]);
    // The pointer is drawn into shares; kept off the picture's numbered cells.
    execFileSync("xdotool", ["mousemove", "1500", "950"]);
  });
  after(async () => {
    await juego?.cerrar();
    await app?.cerrar();
    await plataforma?.detener();
  });

  test("the sources hold the game window and the monitors, never the launcher's windows, with previews", async () => {
    const fuentes = await app.invocar("pantalla_fuentes");
    assert.equal(fuentes.ok, true, fuentes.error);
    const ventana = fuentes.valor.find((f) => f.id === String(juego.id));
    assert.deepEqual(ventana, {
      tipo: "ventana",
      id: String(juego.id),
      titulo: "juego_cuadros",
      proceso: "juego_cuadros",
      juego: false,
      ancho: 1280,
      alto: 720,
    });
    const monitores = fuentes.valor.filter((f) => f.tipo === "monitor");
    assert.ok(monitores.length >= 1);
    assert.deepEqual(
      monitores.map((m) => [m.id, m.titulo]),
      monitores.map((_, i) => [String(i + 1), `Monitor ${i + 1}`]),
    );
    // Windows first, then the monitors.
    assert.deepEqual(
      fuentes.valor.map((f) => f.tipo),
      [...fuentes.valor.filter((f) => f.tipo === "ventana"), ...monitores].map((f) => f.tipo),
    );
    const propias = xdotool("search", "--pid", String(app.proceso.pid));
    assert.ok(propias.length > 0, "the launcher's windows are found");
    assert.deepEqual(
      fuentes.valor.filter((f) => propias.includes(Number(f.id)) && f.tipo === "ventana"),
      [],
    );

    const vista = await app.invocar("pantalla_vista", { tipo: "ventana", id: String(juego.id) });
    assert.equal(vista.ok, true, vista.error);
    assert.match(vista.valor, /^[A-Za-z0-9+/]+=*$/);
    const bytes = Buffer.from(vista.valor, "base64");
    assert.deepEqual([...bytes.subarray(0, 2), ...bytes.subarray(-2)], [0xff, 0xd8, 0xff, 0xd9]);
    const imagen = await receptor.vista(vista.valor);
    assert.deepEqual([imagen.ancho, imagen.alto], [320, 180]);
    assert.equal(typeof imagen.pintado, "number", "the game's number reads back from the preview");
  });

  test("a window's frames come numbered at the asked height, follow a profile change and end once on stop", async () => {
    const canal = await compartir(juego.id, 20);
    assert.equal(canal.titulo, "juego_cuadros");
    const hasta = Math.max(...(await receptor.leer(canal.clave)).mensajes.map((m) => m.numero));
    assert.deepEqual(await app.invocar("pantalla_perfil", { altoMax: 360, fps: 15 }), { ok: true, valor: null });
    await cuadros(canal.clave, 10, (c) => c.alto === 360);
    assert.deepEqual(await app.invocar("pantalla_detener"), { ok: true, valor: null });
    const r = await fin(canal.clave);
    assert.equal(r.fines.length, 1);

    numeros(r);
    await esperar(async () => (await receptor.leer(canal.clave)).cuadros.length === r.mensajes.length);
    const decodificados = (await receptor.leer(canal.clave)).cuadros.sort((a, b) => a.numero - b.numero);
    const tamanos = new Set(decodificados.map((c) => `${c.ancho}x${c.alto}`));
    assert.deepEqual([...tamanos].sort(), ["1280x720", "640x360"]);
    // Each frame follows the profile read when it was encoded: the frames sent before the change was asked
    // are all 720 high, and past the change only a frame whose encoder read the profile just before it may be.
    assert.ok(decodificados.filter((c) => c.numero <= hasta).every((c) => c.alto === 720));
    const primero360 = decodificados.find((c) => c.alto === 360).numero;
    assert.ok(decodificados.filter((c) => c.numero > primero360 && c.alto === 720).length <= 1);
    // The game's own numbers in the pictures never go back (two shares of one drawn frame may repeat one).
    const pintados = decodificados.map((c) => c.pintado);
    assert.ok(
      pintados.every((p) => typeof p === "number"),
      "every picture holds the game's number",
    );
    for (let i = 1; i < pintados.length; ++i) assert.ok(pintados[i] >= pintados[i - 1], `${pintados}`);
    assert.ok(pintados.at(-1) > pintados[0]);

    // Nothing after the end, while the game goes on drawing: another share's frames show that time passed.
    const otro = await compartir(juego.id, 10);
    assert.deepEqual(await app.invocar("pantalla_detener"), { ok: true, valor: null });
    await fin(otro.clave);
    const despues = await receptor.leer(canal.clave);
    assert.equal(despues.fines.length, 1);
    assert.equal(despues.despues, 0);
    assert.equal(despues.mensajes.length, r.mensajes.length);
  });

  test("a window that drew once ends its share on stop without a new frame", async () => {
    const quieta = await ventanaDePrueba(VENTANA_PRUEBA, ["640", "360", "patron"]);
    try {
      const canal = await compartir(quieta.id, 1);
      assert.equal(canal.titulo, "");
      assert.deepEqual(await app.invocar("pantalla_detener"), { ok: true, valor: null });
      const r = await fin(canal.clave);
      assert.equal(r.fines.length, 1);
      assert.deepEqual(
        r.mensajes.map((m) => m.numero),
        [1],
        "the window drew nothing new",
      );
      assert.deepEqual(
        r.cuadros.map((c) => [c.ancho, c.alto]),
        [[640, 360]],
      );
    } finally {
      await quieta.cerrar();
    }
  });

  test("a new share ends the running one, and the new one counts from 1", async () => {
    const primero = await compartir(juego.id, 5);
    const segundo = await compartir(juego.id, 10);
    const r = await fin(primero.clave);
    assert.equal(r.fines.length, 1);
    assert.equal(numeros(await receptor.leer(segundo.clave))[0], 1);
    // The first channel heard nothing after its end while the second one streamed.
    await cuadros(segundo.clave, 20);
    const despues = await receptor.leer(primero.clave);
    assert.equal(despues.despues, 0);
    assert.equal((await receptor.leer(segundo.clave)).fines.length, 0);
    assert.deepEqual(await app.invocar("pantalla_detener"), { ok: true, valor: null });
    await fin(segundo.clave);
  });

  test("the page's refusals: a channel it never opened leaves the share running, a bad source stops it", async () => {
    const corriendo = await compartir(juego.id, 3);
    const ajeno = await receptor.iniciar({ ...PEDIDO, id: String(juego.id) }, "__CHANNEL__:" + "0".repeat(32));
    assert.equal(ajeno.ok, false);
    assert.match(ajeno.error, /^invalid args `canal` for command `pantalla_iniciar`/);
    const antes = (await receptor.leer(corriendo.clave)).mensajes.length;
    await esperar(async () => (await receptor.leer(corriendo.clave)).mensajes.length >= antes + 5, MS_CUADROS);
    assert.equal((await receptor.leer(corriendo.clave)).fines.length, 0);

    const casos = [
      [{ tipo: "monitor", id: "0" }, "No se encontró ese monitor"],
      [{ tipo: "monitor", id: "1x" }, "Monitor inválido"],
      [{ tipo: "juego" }, "No hay ningún juego abierto desde Velquora (o está minimizado)."],
      [{ tipo: "ventana" }, "Falta la ventana"],
      [{ tipo: "ventana", id: null }, "Falta la ventana"],
      [{ tipo: "ventana", id: "abc" }, "Ventana inválida"],
    ];
    for (const [pedido, error] of casos) {
      const canal = await receptor.abrir();
      const r = await receptor.iniciar({ altoMax: 720, fps: 30, ...pedido }, canal.valor);
      assert.deepEqual([r.ok, r.error], [false, error], JSON.stringify(pedido));
    }
    // A failed start has stopped the share before it.
    assert.equal((await fin(corriendo.clave)).fines.length, 1);

    // The launcher's own window is never offered, but named by the page it is shared like any other.
    const propia = xdotool("search", "--onlyvisible", "--pid", String(app.proceso.pid))[0];
    assert.ok(propia, "the launcher's window is found");
    const canal = await receptor.abrir();
    const r = await receptor.iniciar({ ...PEDIDO, id: String(propia) }, canal.valor);
    assert.equal(r.ok, true, r.error);
    await cuadros(canal.clave, 1);
    assert.deepEqual(await app.invocar("pantalla_detener"), { ok: true, valor: null });
    await fin(canal.clave);
  });

  test("a monitor's share: the first one when the page names none, framed within 16:9 at the asked height", async () => {
    const canal = await receptor.abrir();
    const r = await receptor.iniciar({ tipo: "monitor", id: null, altoMax: 720, fps: 30 }, canal.valor);
    assert.deepEqual([r.ok, r.valor], [true, "Monitor 1"], r.error);
    const { cuadros: vistos } = await cuadros(canal.clave, 3);
    const monitor = (await app.invocar("pantalla_fuentes")).valor.find((f) => f.tipo === "monitor" && f.id === "1");
    assert.deepEqual([...new Set(vistos.map((c) => `${c.ancho}x${c.alto}`))], [encajado(monitor, 720)]);
    assert.deepEqual(await app.invocar("pantalla_detener"), { ok: true, valor: null });
    numeros(await fin(canal.clave));
  });

  test("closing the shared window ends the share", async () => {
    const otro = await ventanaDePrueba(JUEGO_CUADROS, ["640", "360", "--fps", "30"]);
    const canal = await compartir(otro.id, 5);
    await otro.cerrar();
    const r = await fin(canal.clave);
    assert.equal(r.fines.length, 1);
    numeros(r);
    // The page's stop after an end that came by itself answers as always.
    assert.deepEqual(await app.invocar("pantalla_detener"), { ok: true, valor: null });
  });
});
