// The secure store in the real launcher against the desktop's keyring: with the keyring unlocked the
// master key lives there alone; with one that cannot give or take a key the launcher still starts, shows
// the sign-in, says that it waits, and writes no key file.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { conLlavero, iniciar } from "./lib/app.mjs";

const carpetaSeguro = (app) => join(app.casa.entorno.XDG_DATA_HOME, "com.velquoragames.launcher", "seguro");

describe("the secure store and the desktop's keyring", { skip: !conLlavero && "gnome-keyring is not installed" }, () => {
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
    assert.deepEqual(guardado, { ok: false, error: "El llavero del sistema todavía no entregó la clave" });
    assert.equal(existsSync(join(carpetaSeguro(app), ".clave")), false);
    assert.equal(existsSync(join(carpetaSeguro(app), "pase.bin")), false);
  });
});
