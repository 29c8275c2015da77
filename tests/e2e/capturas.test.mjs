// Uploads from the real launcher: a chat attachment the page hands over as raw bytes travels to the
// shell in bulk and goes out as one PUT to the storage's address.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { iniciar } from "./lib/app.mjs";
import { cuerpoDePrueba, cuerpoEsperado, receptor } from "./lib/receptor.mjs";

const crudo = (app, nombre, n, cabeceras) =>
  app.pagina.evaluate(
    (nombre, n, cabeceras, fabricar) => {
      const cuerpo = new Function(`return (${fabricar})`)()(n);
      return window.__VELQUORA_INTERNALS__.invokeRaw(nombre, cuerpo, cabeceras).then(
        (valor) => ({ ok: true, valor }),
        (error) => ({
          ok: false,
          error: error.texto,
          clase: error.clase,
          ...(error.codigo === undefined ? {} : { codigo: error.codigo }),
        }),
      );
    },
    nombre,
    n,
    cabeceras,
    cuerpoDePrueba.toString(),
  );

describe("uploads of raw bodies", () => {
  let app;
  let almacen;
  before(async () => {
    app = await iniciar();
    almacen = await receptor();
  });
  after(async () => {
    await almacen?.cerrar();
    await app?.cerrar();
  });

  test("a 50 MB attachment reaches the storage whole, with its type", async () => {
    const n = 50 * 1024 * 1024;
    const r = await crudo(app, "subir_adjunto", n, {
      "x-url": almacen.url("/adjunto?firma=1"),
      "x-tipo": "application/zip",
    });
    assert.deepEqual(r, { ok: true, valor: null });
    const vista = almacen.vistas.at(-1);
    assert.equal(vista.metodo, "PUT");
    assert.equal(vista.ruta, "/adjunto?firma=1");
    assert.equal(vista.cabeceras["content-type"], "application/zip");
    assert.equal(vista.bytes, n);
    assert.equal(vista.sha256, cuerpoEsperado(n));
  });

  test("the attachment's checks answer through the same path", async () => {
    const antes = almacen.vistas.length;
    const casos = [
      [{}, 10, "Falta la URL de subida"],
      [{ "x-url": "http://otro.example/a" }, 10, "Solo se sube por https"],
      [{ "x-url": almacen.url("/a") }, 60 * 1024 * 1024 + 1, "El archivo pesa demasiado"],
    ];
    for (const [cabeceras, n, error] of casos)
      assert.deepEqual(await crudo(app, "subir_adjunto", n, cabeceras), { ok: false, error, clase: "general" }, error);
    assert.equal(almacen.vistas.length, antes);
    assert.deepEqual(await app.invocar("subir_adjunto", { "x-url": almacen.url("/a") }), {
      ok: false,
      error: "Faltan los datos del archivo",
      clase: "general",
    });
  });

  // The page's post cannot see the entry's refusal, so the call must learn it from the shell: a body past
  // what the entry reads ends its call with the attachment's own refusal, not the text of a call whose
  // body never came.
  test("a body the entry refuses ends its call with the refusal's text", async () => {
    const antes = almacen.vistas.length;
    const r = await crudo(app, "subir_adjunto", 128 * 1024 * 1024 + 1, { "x-url": almacen.url("/a") });
    assert.deepEqual(r, { ok: false, error: "El archivo pesa demasiado", clase: "general" });
    assert.equal(almacen.vistas.length, antes);
  });

  test("only a command that takes a raw body is offered one", async () => {
    const casos = [
      ["no_existe", "Command no_existe not found", "no_encontrado"],
      ["pedido_jugar", "command pedido_jugar takes JSON arguments, not a raw body", "sin_cuerpo"],
    ];
    for (const [nombre, error, clase] of casos)
      assert.deepEqual(await crudo(app, nombre, 10, {}), { ok: false, error, clase }, nombre);
    // The refusals left nothing waiting: a good call still goes through.
    assert.deepEqual(await crudo(app, "subir_adjunto", 10, { "x-url": almacen.url("/despues") }), {
      ok: true,
      valor: null,
    });
  });
});
