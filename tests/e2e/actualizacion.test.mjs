// The real launcher run as an AppImage updating itself: the offer appears at start, a click downloads the
// signed version, puts it in place of the image and starts it once the old launcher let go of its web
// engine, and the old launcher ends. A package whose signature fails never replaces the image, and an
// AppImage environment inherited from another image is not this launcher's.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, realpathSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { firmarPaquete, iniciarPlataforma } from "../platform/servidor.mjs";
import { leerClavePrivada } from "../platform/lib/pase.mjs";
import { binario, casaTemporal, esperar, iniciar } from "./lib/app.mjs";

const VIEJA = "#!/bin/sh\necho imagen-vieja\n";
// A program that writes `linea` into its home, `$n` being how many web-engine processes of this home still ran
// as it started (the old launcher's, if it had not let go yet).
const marcaDeInicio = (linea) => `#!/bin/sh
n=0
for d in /proc/[0-9]*; do
  case "$(cat "$d/comm" 2>/dev/null)" in
  QtWebEngineProc*) tr '\\0' '\\n' < "$d/environ" 2>/dev/null | grep -qx "HOME=$HOME" && n=$((n + 1)) ;;
  esac
done
${linea}
`;
// The new version leaves its version and that count.
const NUEVA = marcaDeInicio('echo "1.28.0 $n" > "$HOME/version-iniciada"');
// The folder the AppImage runtime would have mounted: the one this launcher runs from.
const MONTADA = dirname(realpathSync(binario));

async function arrancar(casa, imagen, entorno, publicar) {
  writeFileSync(imagen, VIEJA, { mode: 0o755 });
  const plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
  publicar(plataforma);
  const servicios = { ...plataforma.direcciones, actualizaciones: plataforma.direcciones.api };
  const app = await iniciar({ casa, entorno: { VELQUORA_SERVICIOS: JSON.stringify(servicios), ...entorno } });
  return { plataforma, app };
}

async function parar(escena) {
  try {
    await escena?.app?.cerrar();
  } finally {
    await escena?.plataforma?.detener();
  }
}

describe("self-update of an AppImage", () => {
  let escena;
  const casa = casaTemporal();
  const imagen = join(casa.casa, "Velquora.AppImage");
  before(async () => {
    escena = await arrancar(casa, imagen, { APPIMAGE: imagen, APPDIR: MONTADA }, (plataforma) =>
      plataforma.control.publicarLauncher({ version: "1.28.0", artefacto: NUEVA, base: plataforma.direcciones.api }),
    );
  });
  after(() => parar(escena));

  test("the offer installs the new image in place and restarts into it once the old one let go", async () => {
    const { app, plataforma } = escena;
    const { pagina } = app;
    await pagina.waitForSelector("[data-prueba=panel-actualizacion]", { timeout: 30000 });
    const versiones = await pagina.$eval("[data-prueba=actualizacion-versiones]", (el) => el.textContent);
    assert.match(versiones, /1\.27\.0 → 1\.28\.0/);
    assert.deepEqual(plataforma.control.pedidosActualizacion()[0], { target: "linux-x86_64", arch: "x86_64" });

    // The launcher may end before the engine answers for the click: only a closed target is forgiven.
    const clic = pagina.click("[data-prueba=actualizacion-instalar]").then(
      () => null,
      (error) => error,
    );
    const fin = await Promise.race([app.terminado, new Promise((ok) => setTimeout(() => ok(null), 30000))]);
    assert.deepEqual(fin, { codigo: 0, senal: null }, app.salida());
    const errorClic = await clic;
    assert.ok(errorClic === null || /Target closed|Session closed/.test(errorClic.message), errorClic?.stack);
    assert.equal(readFileSync(imagen, "utf8"), NUEVA);
    assert.equal(statSync(imagen).mode & 0o777, 0o755);
    const marca = join(casa.casa, "version-iniciada");
    await esperar(() => existsSync(marca), 10000);
    assert.equal(readFileSync(marca, "utf8").trim(), "1.28.0 0");
  });
});

describe("a package whose signature fails", () => {
  let escena;
  const casa = casaTemporal();
  const imagen = join(casa.casa, "Velquora.AppImage");
  before(async () => {
    escena = await arrancar(casa, imagen, { APPIMAGE: imagen, APPDIR: MONTADA }, (plataforma) =>
      plataforma.control.publicarLauncher({
        version: "1.28.0",
        artefacto: NUEVA,
        base: plataforma.direcciones.api,
        firma: firmarPaquete("#!/bin/sh\necho otra\n", leerClavePrivada()),
      }),
    );
  });
  after(() => parar(escena));

  test("is refused after download: the old image stays and the launcher keeps running", async () => {
    const { pagina } = escena.app;
    await pagina.waitForSelector("[data-prueba=panel-actualizacion]", { timeout: 30000 });
    await pagina.click("[data-prueba=actualizacion-instalar]");
    await pagina.waitForSelector("[data-prueba=actualizacion-error]", { timeout: 30000 });
    const texto = await pagina.$eval("[data-prueba=actualizacion-error]", (el) => el.textContent);
    assert.match(texto, /la firma del paquete de actualización no es válida/);
    assert.equal(readFileSync(imagen, "utf8"), VIEJA);
    assert.equal(existsSync(join(casa.casa, "version-iniciada")), false);
  });
});

describe("an AppImage environment inherited from another image", () => {
  let escena;
  const casa = casaTemporal();
  const imagen = join(casa.casa, "Otro.AppImage");
  const ajena = mkdtempSync(join(tmpdir(), ".mount_Otro"));
  before(async () => {
    escena = await arrancar(casa, imagen, { APPIMAGE: imagen, APPDIR: ajena }, (plataforma) =>
      plataforma.control.publicarLauncher({ version: "1.28.0", artefacto: NUEVA, base: plataforma.direcciones.api }),
    );
  });
  after(() => parar(escena));

  test("is not this launcher's: the offer sends to the web site and the other image is untouched", async () => {
    const { pagina } = escena.app;
    await pagina.waitForSelector("[data-prueba=panel-actualizacion]", { timeout: 30000 });
    const boton = await pagina.$eval("[data-prueba=actualizacion-instalar]", (el) => el.textContent);
    assert.equal(boton, "Descargá la versión nueva");
    assert.equal(readFileSync(imagen, "utf8"), VIEJA);
  });
});

// The image started again leaves that count and its arguments.
const REINICIO = marcaDeInicio('echo "$n $*" > "$HOME/reinicio"');

describe("a restart asked by the page", () => {
  let escena;
  const casa = casaTemporal();
  const imagen = join(casa.casa, "Velquora.AppImage");
  before(async () => {
    escena = await arrancar(casa, imagen, { APPIMAGE: imagen, APPDIR: MONTADA }, () => {});
    writeFileSync(imagen, REINICIO, { mode: 0o755 });
  });
  after(() => parar(escena));

  test("starts the image again with the same arguments once this launcher has quit and let go", async () => {
    const { app } = escena;
    // The launcher may end before its answer crosses.
    const pedido = app.invocar("plugin:process|restart").catch((error) => ({ ok: true, cerrado: error.message }));
    const fin = await Promise.race([app.terminado, new Promise((ok) => setTimeout(() => ok(null), 30000))]);
    assert.deepEqual(fin, { codigo: 0, senal: null }, app.salida());
    assert.equal((await pedido).ok, true);
    const marca = join(casa.casa, "reinicio");
    await esperar(() => existsSync(marca), 10000);
    assert.equal(readFileSync(marca, "utf8").trim(), `0 --automation ${app.puerto}`);
    assert.match(app.salida(), /Velquora Games: se cierra \(0\): se reinicia en .*Velquora\.AppImage/);
  });
});
