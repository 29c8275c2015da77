// The real launcher run as an AppImage updating itself: the offer appears at start, a click downloads the
// signed version, puts it in place of the image and starts it, and the old launcher ends.
import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { iniciarPlataforma } from "../platform/servidor.mjs";
import { casaTemporal, esperar, iniciar } from "./lib/app.mjs";

const VIEJA = "#!/bin/sh\necho imagen-vieja\n";
// The new version only leaves a mark of its start, with its version.
const NUEVA = '#!/bin/sh\necho 1.28.0 > "$HOME/version-iniciada"\n';

describe("self-update of an AppImage", () => {
  let plataforma;
  let app;
  const casa = casaTemporal();
  const imagen = join(casa.casa, "Velquora.AppImage");
  before(async () => {
    writeFileSync(imagen, VIEJA, { mode: 0o755 });
    plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
    plataforma.control.publicarLauncher({ version: "1.28.0", artefacto: NUEVA, base: plataforma.direcciones.api });
    const servicios = { ...plataforma.direcciones, actualizaciones: plataforma.direcciones.api };
    app = await iniciar({ casa, entorno: { VELQUORA_SERVICIOS: JSON.stringify(servicios), APPIMAGE: imagen } });
  });
  after(async () => {
    try {
      await app?.cerrar();
    } finally {
      await plataforma?.detener();
    }
  });

  test("the offer installs the new image in place and restarts into it", async () => {
    const { pagina } = app;
    await pagina.waitForSelector("[data-prueba=panel-actualizacion]", { timeout: 30000 });
    const versiones = await pagina.$eval("[data-prueba=actualizacion-versiones]", (el) => el.textContent);
    assert.match(versiones, /1\.27\.0 → 1\.28\.0/);
    assert.deepEqual(plataforma.control.pedidosActualizacion()[0], { target: "linux-x86_64", arch: "x86_64" });

    await pagina.click("[data-prueba=actualizacion-instalar]");
    const fin = await Promise.race([app.terminado, new Promise((ok) => setTimeout(() => ok(null), 30000))]);
    assert.deepEqual(fin, { codigo: 0, senal: null }, app.salida());
    assert.equal(readFileSync(imagen, "utf8"), NUEVA);
    assert.equal(statSync(imagen).mode & 0o777, 0o755);
    const marca = join(casa.casa, "version-iniciada");
    await esperar(() => existsSync(marca), 10000);
    assert.equal(readFileSync(marca, "utf8").trim(), "1.28.0");
  });
});
