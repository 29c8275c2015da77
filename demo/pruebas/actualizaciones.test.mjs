// The launcher's update manifest as the update service serves it: version, notes and per target the
// package's address and signature; the signature verifies, with the key the launcher's configuration
// holds, over the BLAKE2b-512 digest of the package the address serves.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash, createPublicKey, verify } from "node:crypto";
import { readFileSync } from "node:fs";
import { clavePublicaActualizaciones, iniciarPlataforma } from "../servidor.mjs";
import { leerClavePrivada, RUTA_CONFIGURACION } from "../lib/pase.mjs";

let plataforma;
const api = (ruta) => plataforma.direcciones.api + ruta;
const MANIFIESTO = "/launcher/latest.json?target=linux-x86_64&arch=x86_64";

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true, demo: false });
});
after(() => plataforma.detener());

const claveConfigurada = () => JSON.parse(readFileSync(RUTA_CONFIGURACION, "utf8")).claves.actualizacionesDemo;

// The configured key read the way the launcher reads it: base64 of two lines, the second the base64 of
// "Ed", the key id and the key.
function leerClave(texto) {
  const lineas = Buffer.from(texto, "base64").toString("utf8").trimEnd().split("\n");
  assert.equal(lineas.length, 2);
  assert.match(lineas[0], /^untrusted comment: /);
  const bytes = Buffer.from(lineas[1], "base64");
  assert.equal(bytes.subarray(0, 2).toString(), "Ed");
  const x = bytes.subarray(10).toString("base64url");
  return { id: bytes.subarray(2, 10), publica: createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x }, format: "jwk" }) };
}

test("the configured demo key is the demo's signing key in the tool's two-line form", () => {
  assert.equal(claveConfigurada().length, 152);
  assert.equal(claveConfigurada(), clavePublicaActualizaciones(leerClavePrivada()));
});

test("nothing published answers 404, as a manifest without this target", async () => {
  plataforma.control.retirarLauncher();
  assert.equal((await fetch(api(MANIFIESTO))).status, 404);
});

test("a published version names its package, whose signature verifies with the configured key", async () => {
  const imagen = Buffer.from("#!/bin/sh\necho nuevo\n");
  plataforma.control.publicarLauncher({
    version: "1.28.0",
    artefacto: imagen,
    base: plataforma.direcciones.api,
    notas: "Arreglos",
    obligatoriaEn: ["linux-x86_64"],
  });
  const m = await (await fetch(api(MANIFIESTO))).json();
  assert.deepEqual(
    { version: m.version, notes: m.notes, obligatoria: m.obligatoria, obligatoriaEn: m.obligatoriaEn },
    { version: "1.28.0", notes: "Arreglos", obligatoria: false, obligatoriaEn: ["linux-x86_64"] },
  );
  assert.ok(!Number.isNaN(Date.parse(m.pub_date)));
  const { url, signature } = m.platforms["linux-x86_64"];
  const servida = Buffer.from(await (await fetch(url)).arrayBuffer());
  assert.deepEqual(servida, imagen);

  const clave = leerClave(claveConfigurada());
  const lineas = Buffer.from(signature, "base64").toString("utf8").trimEnd().split("\n");
  assert.equal(lineas.length, 4);
  const primera = Buffer.from(lineas[1], "base64");
  assert.equal(primera.subarray(0, 2).toString(), "ED");
  assert.deepEqual(primera.subarray(2, 10), clave.id);
  const firma = primera.subarray(10);
  const digesto = createHash("blake2b512").update(servida).digest();
  assert.equal(verify(null, digesto, clave.publica, firma), true);
  assert.equal(verify(null, createHash("blake2b512").update("otra").digest(), clave.publica, firma), false);
  const comentario = lineas[2].replace(/^trusted comment: /, "");
  assert.match(comentario, /file:Velquora\.AppImage/);
  assert.equal(verify(null, Buffer.concat([firma, Buffer.from(comentario)]), clave.publica, Buffer.from(lineas[3], "base64")), true);

  assert.equal((await fetch(api("/launcher/latest.json?target=windows-x86_64&arch=x86_64"))).status, 404);
});
