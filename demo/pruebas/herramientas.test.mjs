// The video tool's archive on the media host: served whole with its length when the platform is given one,
// 404 otherwise; only then is the platform the media host too.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { iniciarPlataforma } from "../servidor.mjs";
import { RUTA_HERRAMIENTA_VIDEO } from "../lib/herramientas.mjs";

// Whole at any storage speed, and read at each request, so a test can put another archive in its place.
test("the archive given is served at the tool's path, and the platform is the media host", async (t) => {
  const carpeta = mkdtempSync(join(tmpdir(), "herramienta-"));
  t.after(() => rmSync(carpeta, { recursive: true, force: true }));
  const archivo = join(carpeta, "ffmpeg.zip");
  for (const almacenBps of [0, 512 * 1024]) {
    const plataforma = await iniciarPlataforma({ demo: false, herramientaVideo: archivo, almacenBps });
    t.after(() => plataforma.detener());
    assert.equal(plataforma.direcciones.medios, plataforma.direcciones.api);
    for (const largo of [70000, 150001]) {
      const bytes = Buffer.from(Array.from({ length: largo }, (_, i) => (i * 7 + largo) % 251));
      writeFileSync(archivo, bytes);
      const r = await fetch(plataforma.direcciones.medios + RUTA_HERRAMIENTA_VIDEO);
      assert.equal(r.status, 200);
      assert.equal(r.headers.get("content-length"), String(bytes.length));
      assert.deepEqual(Buffer.from(await r.arrayBuffer()), bytes, `${almacenBps} B/s, ${largo} bytes`);
    }
  }
});

test("without an archive the path answers 404 and no media host is named", async (t) => {
  const plataforma = await iniciarPlataforma({ demo: false });
  t.after(() => plataforma.detener());
  assert.equal(plataforma.direcciones.medios, undefined);
  const r = await fetch(plataforma.direcciones.api + RUTA_HERRAMIENTA_VIDEO);
  assert.equal(r.status, 404);
});
