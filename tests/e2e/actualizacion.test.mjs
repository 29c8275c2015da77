// The real launcher run as an AppImage updating itself: the offer appears at start, a click downloads the
// signed version, puts it in place of the image and starts it once the old launcher let go of its web
// engine, and the old launcher ends. A package whose signature fails never replaces the image, and an
// AppImage environment inherited from another image is not this launcher's.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, realpathSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { firmarPaquete, iniciarPlataforma } from "../../demo/servidor.mjs";
import { leerClavePrivada } from "../../demo/lib/pase.mjs";
import { binario, casaTemporal, correr, esperar, iniciar, puppeteer } from "./lib/app.mjs";

const VIEJA = "#!/bin/sh\necho imagen-vieja\n";
// A program that writes `linea` into its home as it starts. Whether the old engine's helpers are gone by then is
// checked with the launcher itself as the successor (below), which waits for the old launcher's end.
const marcaDeInicio = (linea) => `#!/bin/sh
${linea}
`;

// The processes under `raiz`, taken now: each with its start time, so a number the system hands out again later is
// not taken for it, and its command line.
function arbol(raiz) {
  const procesos = [];
  for (const nombre of readdirSync("/proc")) {
    if (!/^\d+$/.test(nombre)) continue;
    try {
      const stat = readFileSync(`/proc/${nombre}/stat`, "utf8");
      const resto = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const orden = readFileSync(`/proc/${nombre}/cmdline`, "utf8").split("\0");
      procesos.push({
        pid: Number(nombre),
        padre: Number(resto[1]),
        inicio: resto[19],
        orden,
      });
    } catch {
      // ended meanwhile
    }
  }
  const bajo = [];
  for (let nuevos = [raiz]; nuevos.length;) {
    const hijos = procesos.filter((p) => nuevos.includes(p.padre));
    bajo.push(...hijos);
    nuevos = hijos.map((p) => p.pid);
  }
  return bajo;
}

const sigueVivo = ({ pid, inicio }) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const resto = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return resto[19] === inicio && resto[0] !== "Z";
  } catch {
    return false;
  }
};

// The new version leaves its version.
const NUEVA = marcaDeInicio('echo "1.28.0" > "$HOME/version-iniciada"');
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
    assert.equal(readFileSync(marca, "utf8").trim(), "1.28.0");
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

// The image started again leaves its arguments.
const REINICIO = marcaDeInicio('echo "$*" > "$HOME/reinicio"');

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
    assert.equal(readFileSync(marca, "utf8").trim(), `--automation ${app.puerto}`);
    assert.match(app.salida(), /Velquora Games: se cierra \(0\): se reinicia en .*Velquora\.AppImage/);
  });
});

// The launcher started again by a restart: its own process, found by its program and its home.
function sucesorEn(casa, viejo) {
  const programa = realpathSync(binario);
  for (const nombre of readdirSync("/proc")) {
    if (!/^\d+$/.test(nombre) || Number(nombre) === viejo) continue;
    try {
      if (realpathSync(`/proc/${nombre}/exe`) !== programa) continue;
      const entorno = readFileSync(`/proc/${nombre}/environ`, "utf8").split("\0");
      if (entorno.includes(`HOME=${casa}`)) return Number(nombre);
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return 0;
}

describe("a restart into the launcher itself", () => {
  const casa = casaTemporal();
  let app;
  let sucesor = 0;
  let arranque = 0;
  before(async () => {
    const inicio = Date.now();
    app = await iniciar({ casa, llavero: null });
    arranque = Date.now() - inicio;
  });
  after(async () => {
    // The successor runs in a session of its own: it is ended here, before its home goes.
    sucesor ||= sucesorEn(casa.casa, app?.proceso.pid);
    if (sucesor) {
      process.kill(sucesor, "SIGTERM");
      await esperar(() => !existsSync(`/proc/${sucesor}`), 15000).catch(() => process.kill(sucesor, "SIGKILL"));
    }
    await app?.cerrar();
  });

  test("hands its place over with no gap: a start meanwhile reaches the successor, which shows soon", async () => {
    const ayudantes = arbol(app.proceso.pid);
    assert.ok(ayudantes.length > 0, "the engine runs helpers");
    const pedidoEn = Date.now();
    const pedido = app.invocar("plugin:process|restart").catch((error) => ({ ok: true, cerrado: error.message }));

    // Second starts, one after another, through the whole hand-over: each hands its play request over and ends;
    // one that became the first launcher would stay.
    let listo = false;
    const segundos = (async () => {
      const vistos = [];
      while (!listo) vistos.push(await correr(["--jugar", "juego-uno"], casa.entorno, 40000));
      return vistos;
    })();
    const fin = await Promise.race([app.terminado, new Promise((ok) => setTimeout(() => ok(null), 30000))]);
    assert.deepEqual(fin, { codigo: 0, senal: null }, app.salida());
    assert.equal((await pedido).ok, true);

    const navegador = await esperar(
      () =>
        puppeteer.connect({
          browserURL: `http://127.0.0.1:${app.puerto}`,
          defaultViewport: null,
        }),
      60000,
    );
    let pagina;
    try {
      pagina = await esperar(async () => {
        for (const p of await navegador.pages())
          if (p.url().startsWith("velquora://app/index.html") && !p.url().endsWith("#overlay")) return p;
        return null;
      }, 60000);
      await pagina.waitForFunction(() => window.__VELQUORA_INTERNALS__ !== undefined, { timeout: 60000 });
      const hueco = Date.now() - pedidoEn;
      listo = true;
      console.log(`reinicio: ${hueco} ms hasta la ventana del sucesor (un arranque: ${arranque} ms)`);
      sucesor = sucesorEn(casa.casa, app.proceso.pid);
      assert.ok(sucesor > 0, "the successor runs");
      // What writes the old profile, and every other helper of the old engine, is gone by the time it shows.
      assert.deepEqual(ayudantes.filter(sigueVivo), []);
      const vistos = await segundos;
      assert.ok(vistos.length > 0);
      for (const visto of vistos) assert.equal(visto.codigo, 0, visto.err);
      // The request came through the hand-over to the successor, which keeps it for its page.
      const jugar = await pagina.evaluate(() => window.__VELQUORA_INTERNALS__.invoke("pedido_jugar", {}));
      assert.equal(jugar, "juego-uno");
      // From the request to the successor's page, against this run's own start of a launcher: no fixed wait.
      assert.ok(hueco < arranque + 5000, `${hueco} ms, un arranque ${arranque} ms`);
    } finally {
      listo = true;
      navegador.disconnect();
    }
  });
});
