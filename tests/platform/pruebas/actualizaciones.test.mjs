// The launcher's update manifest as the launcher checks it: the envelope verifies with the configured demo
// key over the exact payload bytes, and the artefact it names has the length and digest it states.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash, createPublicKey, verify } from "node:crypto";
import { clavePublicaConfigurada, iniciarPlataforma } from "../servidor.mjs";

let plataforma;
const api = (ruta) => plataforma.direcciones.api + ruta;
const MANIFIESTO = "/launcher/latest.json?target=linux-x86_64&arch=x86_64";

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true, demo: false });
});
after(() => plataforma.detener());

function clavePublica() {
  const x = Buffer.from(clavePublicaConfigurada(), "base64").toString("base64url");
  return createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x }, format: "jwk" });
}

test("nothing published answers 404, as a manifest without this target", async () => {
  plataforma.control.retirarLauncher();
  assert.equal((await fetch(api(MANIFIESTO))).status, 404);
});

test("a published version is signed over the payload's bytes and names its artefact truly", async () => {
  const imagen = Buffer.from("#!/bin/sh\necho nuevo\n");
  plataforma.control.publicarLauncher({
    version: "1.28.0",
    artefacto: imagen,
    base: plataforma.direcciones.api,
    obligatoriaEn: ["linux-x86_64"],
  });
  const sobre = await (await fetch(api(MANIFIESTO))).json();
  const bytes = Buffer.from(sobre.manifiesto, "base64");
  assert.equal(verify(null, bytes, clavePublica(), Buffer.from(sobre.firma, "base64")), true);
  const carga = JSON.parse(bytes.toString("utf8"));
  assert.deepEqual(
    { v: carga.v, version: carga.version, obligatoria: carga.obligatoria, obligatoriaEn: carga.obligatoriaEn },
    { v: 1, version: "1.28.0", obligatoria: false, obligatoriaEn: ["linux-x86_64"] },
  );
  const artefacto = carga.artefactos["linux-x86_64"];
  const servida = Buffer.from(await (await fetch(artefacto.url)).arrayBuffer());
  assert.equal(servida.length, artefacto.tamano);
  assert.equal(createHash("sha256").update(servida).digest("hex"), artefacto.sha256);
  assert.equal((await fetch(api("/launcher/latest.json?target=windows-x86_64&arch=x86_64"))).status, 404);
});
