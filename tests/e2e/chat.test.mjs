// A friend's direct message in the real launcher, signed in against the local platform: while the main
// window sits in the tray it raises the tray's badge and a desktop notification whose click opens the
// chat; while the window shows, the page keeps the alert to itself, and what is being written survives a fold.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { iniciarPlataforma } from "../../demo/servidor.mjs";
import { entrar, esperar, iniciar, pulsar, sel, textoDe } from "./lib/app.mjs";
import { iniciarEscritorio } from "./lib/escritorio.mjs";

const ANA = { username: "ana", email: "ana@velquora.test", password: "clave-segura-1" };
const BETO = { username: "beto", email: "beto@velquora.test", password: "clave-segura-2" };

// The pixel at (24, 24) of the 32×32 picture lies inside the badge; ARGB in network order.
async function conInsignia(escritorio) {
  const de32 = (await escritorio.pixeles()).find((p) => p.ancho === 32);
  const k = (24 * 32 + 24) * 4;
  return [...de32.bytes.subarray(k, k + 4)].join() === [255, 239, 68, 68].join();
}

/** The tray as the desktop sees it: the tooltip's count, and whether the red dot is painted. */
async function esperarBandeja(escritorio, n) {
  const tooltip = n === 0 ? "Velquora Games" : `Velquora Games · ${n} sin leer`;
  await esperar(async () => (await escritorio.tooltip()) === tooltip);
  assert.equal(await conInsignia(escritorio), n > 0);
}

const visible = async (app) => (await app.invocar("plugin:window|is_visible")).valor;
const burbujas = (pagina) =>
  pagina.$$eval(`${sel("chat-mensajes")} ${sel("burbuja-texto")}`, (l) => l.map((e) => e.textContent.trim()));

describe("a friend's message in the real app", () => {
  let plataforma;
  let escritorio;
  let app;
  let ana;
  let beto;
  const notificadas = () => escritorio.notificaciones.mostradas;

  before(async () => {
    plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
    ana = plataforma.control.crearUsuario(ANA).usuario;
    beto = plataforma.control.crearUsuario(BETO).usuario;
    plataforma.control.hacerAmigos(ANA.email, BETO.email);
    escritorio = await iniciarEscritorio();
    app = await iniciar({ entorno: { VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones) } });
    await esperar(() => escritorio.vigia.items.length > 0);
    await entrar(app.pagina, ANA.email, ANA.password);
    await esperar(async () => (await textoDe(app.pagina, sel("seccion-biblioteca"))) === "Biblioteca", 30000);
    // Signed in on the real-time service, with the friend in the list (the alert's title is their name).
    await esperar(() => plataforma.control.conexiones(ANA.email).some((c) => c.abierta && c.autenticada), 30000);
    await pulsar(app.pagina, "boton-amigos");
    await app.pagina.waitForSelector(sel(`amigo-${beto.id}`), { timeout: 20000 });
    await esperarBandeja(escritorio, 0);
  });
  after(async () => {
    try {
      await app?.cerrar();
    } finally {
      escritorio?.cerrar();
      await plataforma?.detener();
    }
  });

  test("hidden in the tray: the badge counts, each message notifies, the click opens the chat and reading clears the badge", async () => {
    await app.invocar("plugin:window|close");
    await esperar(async () => !(await visible(app)));
    // The first hide's own notice shows the page has taken the window as hidden.
    await esperar(() => notificadas().length === 1);
    assert.deepEqual(
      [notificadas()[0].titulo, notificadas()[0].texto],
      ["Velquora sigue abierto", "Velquora sigue abierto en la bandeja; podés cambiarlo en Ajustes."],
    );

    const corto = "¿Jugamos una partida esta noche?";
    // An emoji across the 140th character: the cut keeps it whole.
    const largo = `${"a".repeat(139)}🎮 y sigue`;
    const enviados = [plataforma.control.mandarDirecto(BETO.email, ANA.email, corto)];
    await esperar(() => notificadas().length === 2);
    await esperarBandeja(escritorio, 1);
    enviados.push(plataforma.control.mandarDirecto(BETO.email, ANA.email, largo));
    await esperar(() => notificadas().length === 3);
    await esperarBandeja(escritorio, 2);
    assert.deepEqual(
      notificadas()
        .slice(1)
        .map((n) => [n.app, n.titulo, n.texto]),
      [
        ["Velquora Games", "beto", corto],
        ["Velquora Games", "beto", `${"a".repeat(139)}🎮…`],
      ],
    );
    assert.equal(await visible(app), false);

    // What the platform sent inside each `mensaje` frame: a direct message with the fields of its kind.
    assert.deepEqual(
      enviados.map((m) => [Object.keys(m), m.de, m.para, m.leido, m.adjunto]),
      enviados.map(() => [["id", "de", "para", "texto", "enviado", "leido", "adjunto"], beto.id, ana.id, null, null]),
    );

    // Clicking the older notification shows the window with that chat open, and opening it reads it.
    escritorio.notificaciones.ActionInvoked(notificadas()[1].id, "default");
    await esperar(() => visible(app));
    await app.pagina.waitForSelector(sel(`ventana-chat-${beto.id}`), { timeout: 20000 });
    await esperar(async () => (await burbujas(app.pagina)).length === 2);
    assert.deepEqual(await burbujas(app.pagina), [corto, largo]);
    await esperarBandeja(escritorio, 0);
    await esperar(() => plataforma.control.mensajesDirectos(ANA.email, BETO.email).every((m) => m.leido !== null));
    if (process.env.VELQUORA_CAPTURAS)
      await app.pagina.screenshot({ path: `${process.env.VELQUORA_CAPTURAS}/chat-desde-notificacion.png` });
  });

  test("with the window showing, a message is a toast in the page and no desktop notification", async () => {
    await esperar(() => visible(app));
    await pulsar(app.pagina, "pestana-cerrar");
    await esperar(async () => (await app.pagina.$(sel("franja-chat"))) === null);
    const antes = notificadas().length;

    plataforma.control.mandarDirecto(BETO.email, ANA.email, "¿Estás?");
    await esperar(async () =>
      (await app.pagina.$$eval(sel("aviso-flotante-texto"), (l) => l.map((e) => e.textContent))).some((t) =>
        t.includes("beto: ¿Estás?"),
      ),
    );
    await esperarBandeja(escritorio, 1);
    // A notification asked for after the message was handled arrives after any the message asked for.
    await app.invocar("notificar", { titulo: "marca", texto: "", accion: "" });
    await esperar(() => notificadas().length > antes);
    assert.deepEqual(
      notificadas()
        .slice(antes)
        .map((n) => n.titulo),
      ["marca"],
    );

    await pulsar(app.pagina, "aviso-flotante-accion");
    await app.pagina.waitForSelector(sel(`ventana-chat-${beto.id}`), { timeout: 20000 });
    await esperar(async () => (await burbujas(app.pagina)).length === 3);
    await esperarBandeja(escritorio, 0);
  });

  test("what is written in the chat and not sent is there again after a fold", async () => {
    const borrador = () => app.pagina.$eval(sel("compositor-texto"), (e) => e.value);
    await app.pagina.focus(sel("compositor-texto"));
    await app.pagina.keyboard.type("ya voy, esperame");
    await pulsar(app.pagina, "franja-minimizar");
    await esperar(async () => (await app.pagina.$(sel("compositor-texto"))) === null);
    await pulsar(app.pagina, "franja-minimizar");
    await app.pagina.waitForSelector(sel("compositor-texto"), { timeout: 20000 });
    assert.equal(await borrador(), "ya voy, esperame");
    if (process.env.VELQUORA_CAPTURAS)
      await app.pagina.screenshot({ path: `${process.env.VELQUORA_CAPTURAS}/chat-borrador-tras-plegar.png` });
  });
});
