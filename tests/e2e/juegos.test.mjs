// The main road in the real launcher against the local platform: sign in, the store and a title's page,
// installs from signed plans (progress, pause, resume, cancel, a speed limit, expired addresses renewed),
// the library and the downloads bar, verify and repair, playing the project's test game (its achievement
// through the local channel, play time online, offline and when the platform fails) and uninstalling.
import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { iniciarPlataforma } from "../../demo/servidor.mjs";
import { binario, clicEn, entrar, esperar, iniciar, pulsar as pulsarEn, textoDe } from "./lib/app.mjs";
import { iniciarEscritorio } from "./lib/escritorio.mjs";

const JUEGO_PRUEBA = join(dirname(binario), "juego_prueba");
/** Any game card of the store. */
const TARJETA = "[data-prueba^=tienda-juego-]";

describe("the main road", { skip: !existsSync(JUEGO_PRUEBA) && "the test game is not built" }, () => {
  let plataforma;
  let escritorio;
  let app;
  let pagina;
  const email = "jugadora@velquora.test";
  const juegos = () => join(app.casa.entorno.XDG_DATA_HOME, "Velquora Games", "Juegos");
  const informe = () => join(app.casa.casa, "informe.json");
  const texto = (selector) => textoDe(pagina, selector);
  const textoEs = (selector, valor, ms = 20000) =>
    esperar(async () => (await texto(selector).catch(() => null)) === valor, ms);
  const pulsar = (prueba) => pulsarEn(pagina, prueba);
  const principal = () => texto("[data-prueba=accion-principal] button");
  const seccion = (nombre) => pagina.click(`[data-prueba="seccion-${nombre}"]`);
  const elegirTesela = (id) => pagina.click(`[data-prueba=tesela-${id}]`);
  const opcion = async (t) => {
    await pagina.click("[data-prueba=opciones-juego]");
    await pulsar(t);
  };
  const cola = async () =>
    JSON.parse((await app.invocar("seguro_leer", { nombre: "cola-sin-conexion" })).valor ?? "[]");

  before(async () => {
    plataforma = await iniciarPlataforma({ puerto: 0, juegoPrueba: JUEGO_PRUEBA });
    plataforma.control.crearUsuario({ username: "jugadora", email, password: "clave-segura-1" });
    escritorio = await iniciarEscritorio();
    app = await iniciar({ entorno: { VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones) } });
    pagina = app.pagina;
    pagina.setDefaultTimeout(20000);
  });
  after(async () => {
    await app?.cerrar();
    escritorio?.cerrar();
    await plataforma?.detener();
  });

  test("signs in, finds the test game in the store and adds it from its page", async () => {
    await entrar(pagina, email, "clave-segura-1");
    await pagina.waitForSelector("[data-prueba=barra-lateral]", { timeout: 30000 });
    await seccion("tienda");
    await pagina.waitForSelector(TARJETA);
    // Each card's upright cover (3 : 4) spans the card's width.
    const cubiertas = await pagina.$$eval(TARJETA, (els) =>
      els.map((el) => {
        const caja = el.querySelector("[data-prueba=portada]").getBoundingClientRect();
        return `${Math.round(caja.width - el.clientWidth)} ${Math.round((100 * caja.height) / Math.max(caja.width, 1))}`;
      }),
    );
    assert.deepEqual([...new Set(cubiertas)], ["0 133"]);
    await pagina.type("[data-prueba=tienda-buscar]", "sendero");
    await esperar(async () => (await pagina.$$(TARJETA)).length === 1);
    await pagina.click(TARJETA);
    await textoEs("[data-prueba=ficha-titulo]", "Sendero Helado");
    await pagina.waitForSelector("[data-prueba=ficha-acerca] [data-prueba=markdown]");
    assert.match(await texto("[data-prueba=ficha-acerca] [data-prueba=markdown]"), /juego de prueba de Velquora/);
    await pulsar("agregar-a-biblioteca");
    await pulsar("ir-a-biblioteca");
    await textoEs("[data-prueba=heroe-titulo]", "Sendero Helado");
    assert.equal(await principal(), "Instalar");
  });

  test("installs from a signed plan whose first addresses have expired, and registers the game", async () => {
    plataforma.control.argumentosJuego("sendero-helado", [`informe=${informe()}`, "logro=primer_paso", "esperar=3500"]);
    plataforma.control.vencerDescargas(2);
    await pulsar("accion-instalar");
    await esperar(async () => (await principal()) === "Jugar", 60000);
    const planes = plataforma.control.juegos().planes.filter((p) => p.slug === "sendero-helado");
    assert.ok(planes.length >= 2, "a fresh plan after the expired addresses");
    const carpeta = join(juegos(), "sendero-helado");
    assert.ok(statSync(join(carpeta, "bin/sendero")).mode & 0o100, "the executable got its bit");
    assert.match(readFileSync(join(carpeta, "datos/mapa.txt"), "utf8"), /tramo 399: nieve/);
    const registro = (await app.invocar("get_installed")).valor;
    assert.deepEqual(
      registro.map((e) => [e.gameId, e.version, e.installDir, e.exePath]),
      [["sendero-helado", "1.0.0", carpeta, join(carpeta, "bin/sendero")]],
    );
    await esperar(() => plataforma.control.juegos().informes.some((i) => i.slug === "sendero-helado"));
  });

  test("verifies the files, and repairs only the damaged one", async () => {
    await opcion("verificar-archivos");
    await textoEs("[data-prueba=verificacion-resultado]", "Todos los archivos están bien.");
    await pulsar("cerrar-dialogo");
    const mapa = join(juegos(), "sendero-helado", "datos/mapa.txt");
    writeFileSync(mapa, "roto");
    const antes = plataforma.control.juegos().descargas;
    await opcion("verificar-archivos");
    await textoEs("[data-prueba=verificacion-resultado]", "Listo: se repararon 1 archivo(s).", 30000);
    await pulsar("cerrar-dialogo");
    assert.equal(plataforma.control.juegos().descargas - antes, 1);
    assert.match(readFileSync(mapa, "utf8"), /tramo 0: nieve/);
  });

  test("plays it: the achievement comes through the local channel, is answered 201 and sent; play time is reported", async () => {
    await pulsar("accion-jugar");
    await esperar(async () => (await principal()) === "Jugando");
    await esperar(() => existsSync(informe()));
    const dato = JSON.parse(readFileSync(informe(), "utf8"));
    assert.equal(dato.entorno.VELQUORA_GAME_ID, "sendero-helado");
    assert.match(dato.entorno.VELQUORA_LAUNCH_TOKEN, /^[0-9a-f]{32}$/);
    assert.match(dato.entorno.VELQUORA_LOCAL_URL, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(dato.logro.estado, 201);
    assert.deepEqual(JSON.parse(dato.logro.cuerpo), { ok: true, nuevo: true, encolado: true });
    await esperar(() => plataforma.control.eventosSinConexion(email).logros.includes("sendero-helado:primer_paso"));
    await esperar(async () => (await principal()) === "Jugar", 20000);
    await esperar(() =>
      plataforma.control.juegos().sesiones.some((s) => s.tipo === "fin" && s.slug === "sendero-helado"),
    );
    assert.deepEqual(await cola(), []);
  });

  test("a failing platform at the session's end keeps the play time in the offline queue", async () => {
    plataforma.control.respuestaFinSesion(503);
    await pulsar("accion-jugar");
    await esperar(async () => (await cola()).some((e) => e.tipo === "sesion" && e.juego === "sendero-helado"), 30000);
    plataforma.control.respuestaFinSesion(0);
  });

  test("plays offline, and the session reaches the platform once back online", async () => {
    await esperar(async () => (await principal()) === "Jugar", 20000);
    await pulsar("conexion");
    await pulsar("accion-jugar");
    await esperar(async () => JSON.parse(readFileSync(informe(), "utf8")).entorno.VELQUORA_OFFLINE === "1");
    await esperar(async () => (await cola()).filter((e) => e.tipo === "sesion").length === 2, 30000);
    await pulsar("conexion");
    await esperar(async () => (await cola()).length === 0, 30000);
    assert.ok(plataforma.control.eventosSinConexion(email).segundos >= 6);
  });

  test("downloads show in the bar with progress; a limit holds them back; pause, resume and cancel", async () => {
    plataforma.control.poseer(email, "forja-de-brasas");
    await pagina.evaluate(() => {
      const a = JSON.parse(localStorage.getItem("velquora.settings") || "{}");
      localStorage.setItem("velquora.settings", JSON.stringify({ ...a, speedLimitMBs: 1 }));
    });
    await pagina.reload();
    await pagina.waitForSelector("[data-prueba=barra-lateral]", { timeout: 30000 });
    await seccion("biblioteca");
    await elegirTesela("forja-de-brasas");
    await pulsar("accion-instalar");
    await esperar(async () => /^\d+%$/.test(await principal()));
    await clicEn(pagina, "[data-prueba=resumen-descargas]");
    await textoEs("[data-prueba=fila-descarga-forja-de-brasas] strong", "Forja de Brasas");
    await new Promise((r) => setTimeout(r, 2000));
    const carpeta = join(juegos(), "forja-de-brasas");
    // "2,1 MB / 10,7 MB · 1/4 archivos · 1 MB/s": at 1 MB/s about two megabytes are in after two seconds.
    const [bajados, total] = (
      await pagina.$eval(
        "[data-prueba=fila-descarga-forja-de-brasas] [data-prueba=descarga-detalle]",
        (el) => el.textContent,
      )
    )
      .split(" · ")[0]
      .split(" / ")
      .map((t) => (t.endsWith(" MB") ? Number(t.slice(0, -3).replace(",", ".")) : t.endsWith(" KB") ? 0 : NaN));
    assert.ok(total > 10 && bajados < 5, `${bajados} of ${total} MB`);

    await clicEn(pagina, "[data-prueba=fila-descarga-forja-de-brasas] [data-prueba=descarga-pausar]");
    await textoEs("[data-prueba=descarga-estado]", "En pausa");
    await textoEs("[data-prueba=resumen-velocidad]", "En pausa");
    assert.ok(existsSync(join(carpeta, ".velquora")), "the partial install stays while paused");
    await clicEn(pagina, "[data-prueba=fila-descarga-forja-de-brasas] [data-prueba=descarga-reanudar]");
    await esperar(async () => /^\d+%$/.test(await texto("[data-prueba=descarga-estado]")));
    // What the paused files already held is progress, not speed: the speed shown keeps to the limit.
    const velocidades = [];
    for (const fin = Date.now() + 3000; Date.now() < fin; await new Promise((r) => setTimeout(r, 100))) {
      const t = await texto("[data-prueba=resumen-velocidad]").catch(() => "");
      if (t.endsWith(" MB/s")) velocidades.push(Number(t.slice(0, -5).replace(".", "").replace(",", ".")));
    }
    assert.ok(velocidades.length > 0 && Math.max(...velocidades) <= 1.5, velocidades.join(" "));
    await clicEn(pagina, "[data-prueba=fila-descarga-forja-de-brasas] [data-prueba=descarga-cancelar]");
    await textoEs("[data-prueba=resumen-texto]", "Sin descargas activas", 30000);
    await esperar(() => !existsSync(carpeta), 10000);
    assert.equal(await principal(), "Instalar");
  });

  test("uninstalls the game; it stays in the library", async () => {
    await pagina.keyboard.press("Escape");
    await elegirTesela("sendero-helado");
    await opcion("desinstalar");
    await textoEs("[data-prueba=dialogo-titulo]", "Desinstalar Sendero Helado");
    await pulsar("desinstalar-confirmar");
    await esperar(async () => (await principal()) === "Instalar");
    assert.equal(existsSync(join(juegos(), "sendero-helado")), false);
    assert.deepEqual((await app.invocar("get_installed")).valor, []);
  });
});
