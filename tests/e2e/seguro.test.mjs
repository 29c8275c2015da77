// The secure store in the real launcher against the desktop's keyring: with the keyring unlocked the
// master key lives there alone; with one that cannot give or take a key the launcher still starts, shows
// the sign-in when nothing is saved, or waits for the keyring when a session is, and never writes a key
// file. Signing in with such a keyring keeps the session in memory and says once that it is not kept.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { iniciarPlataforma } from "../../demo/servidor.mjs";
import { casaTemporal, conLlavero, entrar, esperar, iniciar } from "./lib/app.mjs";

const carpetaSeguro = (app) => join(app.casa.entorno.XDG_DATA_HOME, "com.velquoragames.launcher", "seguro");

describe(
  "the secure store and the desktop's keyring",
  { skip: !conLlavero && "gnome-keyring is not installed" },
  () => {
    let app;
    after(async () => app?.cerrar());

    test("with the keyring unlocked, values are kept and the key file is never written", async () => {
      app = await iniciar();
      assert.deepEqual(await app.invocar("seguro_guardar", { nombre: "pase", valor: "en el llavero" }), {
        ok: true,
        valor: null,
      });
      assert.deepEqual(await app.invocar("seguro_leer", { nombre: "pase" }), { ok: true, valor: "en el llavero" });
      assert.deepEqual(await app.invocar("seguro_estado"), { ok: true, valor: { protegido: true } });
      assert.equal(existsSync(join(carpetaSeguro(app), "pase.bin")), true);
      assert.equal(existsSync(join(carpetaSeguro(app), ".clave")), false);
      await app.cerrar();
      app = null;
    });

    test("with a keyring that cannot be unlocked, the sign-in shows, the status waits and no key file appears", async () => {
      app = await iniciar({ llavero: "cerrado" });
      // Nothing is saved yet: there is no session to wait for.
      await app.pagina.waitForSelector('form[data-prueba="ingreso-login"]', { timeout: 60000 });
      assert.deepEqual(await app.invocar("seguro_estado"), { ok: true, valor: { protegido: false, esperando: true } });
      const guardado = await app.invocar("seguro_guardar", { nombre: "pase", valor: "x" });
      assert.deepEqual(guardado, {
        ok: false,
        error: "El llavero del sistema todavía no entregó la clave",
        clase: "espera",
      });
      assert.equal(existsSync(join(carpetaSeguro(app), ".clave")), false);
      assert.equal(existsSync(join(carpetaSeguro(app), "pase.bin")), false);
    });

    test("a saved session behind a locked keyring keeps the wait screen, untouched on disk, and Retry waits", async () => {
      await app?.cerrar();
      const casa = casaTemporal();
      app = await iniciar({ casa });
      const sesion = JSON.stringify({ token: "t", refreshToken: "r", user: { id: "u", username: "ana" } });
      assert.deepEqual(await app.invocar("seguro_guardar", { nombre: "sesion", valor: sesion }), {
        ok: true,
        valor: null,
      });
      const archivo = join(carpetaSeguro(app), "sesion.bin");
      const sellado = readFileSync(archivo);
      app.invocar("salir_del_todo").catch(() => {});
      await app.terminado;
      app.navegador.disconnect();

      app = await iniciar({ casa, llavero: "cerrado" });
      const { pagina } = app;
      const boton = '[data-prueba="espera-reintentar"]';
      await pagina.waitForSelector(boton, { timeout: 30000 });
      // The read gives up on the keyring after its time limit: the wait screen stays, never the sign-in.
      await new Promise((ok) => setTimeout(ok, 25000));
      assert.equal(await pagina.$('form[data-prueba="ingreso-login"]'), null, `el launcher dijo:\n${app.salida()}`);
      assert.equal(await pagina.$eval(boton, (b) => b.disabled), false);
      await pagina.click(boton);
      await esperar(() => pagina.$eval(boton, (b) => b.disabled));
      assert.deepEqual(readFileSync(archivo), sellado);
      assert.equal(existsSync(join(carpetaSeguro(app), ".clave")), false);
    });
  },
);

describe("signing in while the keyring gives no key", { skip: !conLlavero && "gnome-keyring is not installed" }, () => {
  let plataforma;
  let app;
  before(async () => {
    plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
    plataforma.control.crearUsuario({ username: "ana", email: "ana@velquora.test", password: "clave-segura-1" });
  });
  after(async () => {
    try {
      await app?.cerrar();
    } finally {
      await plataforma?.detener();
    }
  });

  test("the session works in memory with one notice, Retry asks again, and no key file appears", async () => {
    // Only the API is given: the real-time address is the shell's to derive, and the page's to reach.
    const direcciones = { api: plataforma.direcciones.api };
    app = await iniciar({ llavero: "cerrado", entorno: { VELQUORA_SERVICIOS: JSON.stringify(direcciones) } });
    const { pagina } = app;
    await entrar(pagina, "ana@velquora.test", "clave-segura-1", 60000);
    // The signed-in frame: the sign-in page has a window bar too.
    await pagina.waitForSelector("[data-prueba=barra-lateral]", { timeout: 30000 });
    const conectada = () => plataforma.control.conexiones("ana@velquora.test").some((c) => c.abierta && c.autenticada);
    await esperar(conectada, 30000);

    const aviso = '[data-prueba="aviso-sesion-sin-guardar"]';
    await pagina.waitForSelector(aviso, { timeout: 60000 });
    assert.equal((await pagina.$$(aviso)).length, 1);
    assert.equal(existsSync(join(carpetaSeguro(app), "sesion.bin")), false);
    assert.equal(existsSync(join(carpetaSeguro(app), ".clave")), false);

    const boton = '[data-prueba="aviso-sesion-reintentar"]';
    await pagina.click(boton);
    await esperar(() => pagina.$eval(boton, (b) => b.disabled));
    await esperar(() => pagina.$eval(boton, (b) => !b.disabled), 60000);
    assert.equal((await pagina.$$(aviso)).length, 1);
    assert.equal(await pagina.$('form[data-prueba="ingreso-login"]'), null);
    assert.equal(existsSync(join(carpetaSeguro(app), ".clave")), false);
    assert.equal(conectada(), true);
  });
});
