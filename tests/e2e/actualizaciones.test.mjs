// Game updates in the real launcher against the local platform: an installed game gets a new version
// (mandatory, so Play is blocked until it is in), the tile's dot and the update button show, the update
// fetches only the changed files (the platform's request log says which), the game plays; an update that
// fails leaves the installed version registered and playable; a later version arrives by itself with
// automatic updates on; uninstalling with "delete saves" removes the
// game and its saves, and the registry matches the disk.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { iniciarPlataforma } from "../../demo/servidor.mjs";
import { binario, clicEn, entrar, esperar, iniciar, pulsar as pulsarEn, textoDe } from "./lib/app.mjs";

const JUEGO_PRUEBA = join(dirname(binario), "juego_prueba");

describe("game updates", { skip: !existsSync(JUEGO_PRUEBA) && "the test game is not built" }, () => {
  let plataforma;
  let app;
  let pagina;
  const email = "actualiza@velquora.test";
  const juegos = () => join(app.casa.entorno.XDG_DATA_HOME, "Velquora Games", "Juegos");
  const carpeta = () => join(juegos(), "sendero-helado");
  const informe = () => join(app.casa.casa, "informe.json");
  const texto = (selector) => textoDe(pagina, selector);
  const principal = () => texto("[data-prueba=accion-principal] button").catch(() => null);
  const pulsar = (prueba) => pulsarEn(pagina, prueba);
  const registro = async () => (await app.invocar("get_installed")).valor;
  const ajustes = (cambios) =>
    pagina.evaluate((c) => {
      const a = JSON.parse(localStorage.getItem("velquora.settings") || "{}");
      localStorage.setItem("velquora.settings", JSON.stringify({ ...a, ...c }));
    }, cambios);
  // The page looks for updates once signed in: a reload is a fresh start of the signed-in frame.
  const volverABiblioteca = async () => {
    await pagina.reload();
    await pagina.waitForSelector("[data-prueba=barra-lateral]", { timeout: 30000 });
    await pagina.click('[data-prueba="seccion-biblioteca"]');
    await pagina.click("[data-prueba=tesela-sendero-helado]");
  };
  const almacenPedido = () =>
    plataforma.control
      .registro()
      .filter((r) => r.ruta.startsWith("/almacen/"))
      .map((r) => r.ruta)
      .sort();

  before(async () => {
    plataforma = await iniciarPlataforma({ puerto: 0, juegoPrueba: JUEGO_PRUEBA });
    plataforma.control.crearUsuario({ username: "actualiza", email, password: "clave-segura-2" });
    plataforma.control.poseer(email, "sendero-helado");
    app = await iniciar({ entorno: { VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones) } });
    pagina = app.pagina;
    pagina.setDefaultTimeout(20000);
    plataforma.control.argumentosJuego("sendero-helado", [`informe=${informe()}`, "esperar=1500"]);
  });
  after(async () => {
    await app?.cerrar();
    await plataforma?.detener();
  });

  test("signs in and installs the game", async () => {
    await entrar(pagina, email, "clave-segura-2");
    await pagina.waitForSelector("[data-prueba=barra-lateral]", { timeout: 30000 });
    await ajustes({ autoActualizarJuegos: false });
    await volverABiblioteca();
    await pulsar("accion-instalar");
    await esperar(async () => (await principal()) === "Jugar", 60000);
    assert.deepEqual(
      (await registro()).map((e) => [e.gameId, e.version]),
      [["sendero-helado", "1.0.0"]],
    );
    assert.equal(await pagina.$('[data-prueba="punto-actualizacion"]'), null);
  });

  test("a mandatory new version shows the dot, blocks Play, and updates by fetching only its changed files", async () => {
    plataforma.control.publicarVersion("sendero-helado", {
      version: "1.1.0",
      cambios: { "datos/mapa.txt": "tramo 0: hielo nuevo\n", "datos/extra.txt": "un tramo más\n" },
      obligatoria: true,
    });
    await volverABiblioteca();
    await pagina.waitForSelector("[data-prueba=tesela-sendero-helado] [data-prueba=punto-actualizacion]");
    await esperar(async () => (await principal())?.startsWith("ACTUALIZAR"));
    assert.equal(await texto("[data-prueba=accion-detalle]"), "1.1.0 · 1 KB");
    const obligatoria =
      "La versión 1.1.0 es obligatoria: la instalada (1.0.0) ya no puede jugar online. Actualizá para seguir jugando.";
    assert.equal(await texto("[data-prueba=accion-pista]"), obligatoria);
    // The overview's play button is held too.
    assert.equal(await pagina.$eval("[data-prueba=logros-jugar]", (b) => b.disabled).catch(() => true), true);

    plataforma.control.limpiarRegistro();
    await pulsar("accion-actualizar");
    await esperar(async () => (await principal()) === "Jugar", 60000);
    assert.deepEqual(almacenPedido(), ["/almacen/sendero-helado-v1.1.0-0.raw", "/almacen/sendero-helado-v1.1.0-1.raw"]);
    const plan = plataforma.control.juegos().planes.at(-1);
    assert.deepEqual([plan.motivo, plan.paths], ["actualizacion", ["datos/mapa.txt", "datos/extra.txt"]]);
    assert.equal(readFileSync(join(carpeta(), "datos/mapa.txt"), "utf8"), "tramo 0: hielo nuevo\n");
    assert.equal(readFileSync(join(carpeta(), "datos/extra.txt"), "utf8"), "un tramo más\n");
    assert.deepEqual(
      (await registro()).map((e) => [e.gameId, e.version]),
      [["sendero-helado", "1.1.0"]],
    );
    assert.equal(await pagina.$('[data-prueba="punto-actualizacion"]'), null);
  });

  test("the updated game plays", async () => {
    rmSync(informe(), { force: true });
    await pulsar("accion-jugar");
    await esperar(async () => (await principal()) === "Jugando");
    await esperar(() => existsSync(informe()));
    assert.equal(JSON.parse(readFileSync(informe(), "utf8")).entorno.VELQUORA_GAME_ID, "sendero-helado");
    await esperar(async () => (await principal()) === "Jugar", 20000);
  });

  test("an update that fails leaves the installed version registered, whole and playable", async () => {
    plataforma.control.publicarVersion("sendero-helado", {
      version: "1.2.0",
      cambios: { "LEEME.txt": "Versión 1.2\n" },
    });
    const leeme = readFileSync(join(carpeta(), "LEEME.txt"), "utf8");
    // Every storage address refused: the plan is renewed a few times, then the entry fails.
    plataforma.control.vencerDescargas(50);
    await volverABiblioteca();
    await esperar(async () => (await principal())?.startsWith("ACTUALIZAR"));
    await pulsar("accion-actualizar");
    await esperar(async () => (await principal()) === "Reintentar", 60000);
    plataforma.control.vencerDescargas(0);
    assert.deepEqual(
      (await registro()).map((e) => e.version),
      ["1.1.0"],
    );
    assert.equal(readFileSync(join(carpeta(), "LEEME.txt"), "utf8"), leeme);
    assert.equal(readFileSync(join(carpeta(), "datos/mapa.txt"), "utf8"), "tramo 0: hielo nuevo\n");

    // Cancelling the failed entry keeps the folder; the update is still offered and the game still plays.
    await clicEn(pagina, "[data-prueba=resumen-descargas]");
    await clicEn(pagina, "[data-prueba=fila-descarga-sendero-helado] [data-prueba=descarga-cancelar]");
    await esperar(async () => (await principal())?.startsWith("ACTUALIZAR"), 30000);
    await pagina.keyboard.press("Escape");
    assert.ok(existsSync(join(carpeta(), "bin/sendero")));
    rmSync(informe(), { force: true });
    await clicEn(pagina, "[data-prueba=logros-jugar]");
    await esperar(() => existsSync(informe()));
    await esperar(async () => (await principal())?.startsWith("ACTUALIZAR"), 20000);
  });

  test("with automatic updates on, a later version arrives by itself", async () => {
    plataforma.control.limpiarRegistro();
    await ajustes({ autoActualizarJuegos: true });
    await volverABiblioteca();
    await esperar(async () => (await registro())[0]?.version === "1.2.0", 60000);
    assert.deepEqual(almacenPedido(), ["/almacen/sendero-helado-v1.2.0-0.raw"]);
    assert.equal(readFileSync(join(carpeta(), "LEEME.txt"), "utf8"), "Versión 1.2\n");
    await esperar(async () => (await principal()) === "Jugar");
  });

  test("uninstalling with the saves removes the game and its saves; the registry matches the disk", async () => {
    const [entrada] = await registro();
    assert.ok(entrada.savesDir, "the game declares a saves folder");
    mkdirSync(entrada.savesDir, { recursive: true });
    writeFileSync(join(entrada.savesDir, "ranura1.sav"), "progreso");
    await pagina.click('[data-prueba="opciones-juego"]');
    await pulsar("desinstalar");
    await pulsar("borrar-partidas");
    await pulsar("desinstalar-confirmar");
    await esperar(async () => (await principal()) === "Instalar", 30000);
    assert.equal(existsSync(carpeta()), false);
    assert.equal(existsSync(entrada.savesDir), false);
    const enRegistro = (await registro()).map((e) => e.installDir).sort();
    const enDisco = existsSync(juegos())
      ? readdirSync(juegos())
          .map((n) => join(juegos(), n))
          .sort()
      : [];
    assert.deepEqual(enRegistro, enDisco);
    assert.deepEqual(enRegistro, []);
  });
});
