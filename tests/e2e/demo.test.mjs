// The local demo as the run command starts it (scripts/arrancar.sh, what scripts/run.sh runs once it has built):
// its own account and titles, on a desktop with a window manager, a compositor and a sound server. A title
// installed from the store opens its window, reports its achievement and plays its sound; the overlay opens over
// it from its shortcut and takes a screenshot, a clip and the last seconds; closing the window ends the game. The
// clip is exported in vertical and uploaded; after a restart of the whole run the user is still signed in and the
// upload is in the game's gallery. The steps' pictures, in both languages, are left in a temporary folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { binario, casaTemporal, entrar, esperar, iniciar, pulsar as pulsarEn, sel, textoDe } from "./lib/app.mjs";
import { iniciarPantalla } from "./lib/pantalla.mjs";
import { iniciarSonido } from "./lib/sonido.mjs";

const ARRANCAR = resolve(dirname(fileURLToPath(import.meta.url)), "../../scripts/arrancar.sh");
const JUEGO_DEMO = join(dirname(binario), "juego_cuadros");
const TITULOS = [
  { slug: "sendero-helado", titulo: "Sendero Helado" },
  { slug: "forja-de-brasas", titulo: "Forja de Brasas" },
  { slug: "paleta-libre", titulo: "Paleta Libre", software: true },
];
// The library's main button once a title is installed: software is opened, a game played.
const listo = (t) => (t.software ? "Abrir" : "Jugar");
const dormir = (ms) => new Promise((ok) => setTimeout(ok, ms));

describe(
  "the demo as the run command starts it",
  { skip: !existsSync(JUEGO_DEMO) && "the demo's game is not built" },
  () => {
    const fotos = mkdtempSync(join(tmpdir(), "velquora-demo-"));
    let pantalla;
    let sonido;
    let casa;
    let entorno;
    let app;
    let pagina;
    let clave;
    let clip;
    const tituloSubida = "Cruce del paso";

    // The whole run (demo and launcher), ended as Ctrl+C in its terminal ends it.
    const arrancar = async () => {
      app = await iniciar({ casa, entorno, orden: ["bash", ARRANCAR] });
      pagina = app.pagina;
      pagina.setDefaultTimeout(30000);
    };
    const parar = async () => {
      app.navegador.disconnect();
      process.kill(-app.proceso.pid, "SIGINT");
      const fin = await Promise.race([app.terminado, dormir(20000).then(() => null)]);
      if (!fin) process.kill(-app.proceso.pid, "SIGKILL");
      await app.terminado;
    };
    const pulsar = (prueba, ms) => pulsarEn(pagina, prueba, ms);
    const principal = () => textoDe(pagina, "[data-prueba=accion-principal] button");
    const seccion = (nombre) => pulsar(`seccion-${nombre}`);
    const foto = async (nombre) => {
      const archivo = join(fotos, `${nombre}.png`);
      await pagina.screenshot({ path: archivo });
      console.log(`${nombre}: ${archivo}`);
    };
    const fotoPantalla = (nombre, ventana) => {
      const archivo = join(fotos, `${nombre}.png`);
      const g = pantalla.geometria(ventana);
      // The monitor the window is on, whole.
      pantalla.captura(archivo, { x: g.x < 1280 ? 0 : 1280, y: 0, ancho: 1280, alto: 1024 });
      console.log(`${nombre}: ${archivo}`);
    };
    const capturas = async () => (await app.invocar("capturas_listar")).valor ?? [];
    const estadoOverlay = async () => (await app.invocar("overlay_estado")).valor;
    const vistaOverlay = () =>
      esperar(async () => (await app.navegador.pages()).find((p) => p.url().endsWith("#overlay")));
    const ventanaDe = (titulo) => esperar(() => pantalla.buscar(`^${titulo}$`)[0], 30000);
    // As a user changes it: the settings' chip, which the page and the overlay's follow at once.
    const idioma = async (language) => {
      await seccion("ajustes");
      await pulsar(`idioma-${language}`);
    };
    const abrirOverlay = async (ventana) => {
      pantalla.activar(ventana);
      await esperar(async () => (await estadoOverlay())?.atajo === "Shift+F7");
      await (await vistaOverlay()).waitForSelector(sel("overlay-avisos"));
      pantalla.tecla("shift+F7");
      await esperar(async () => (await estadoOverlay()).abierto);
      const vista = await vistaOverlay();
      await vista.waitForSelector(sel("overlay-panel"));
      return vista;
    };
    const cerrarOverlay = async (vista, ventana) => {
      await vista.click(sel("overlay-volver"));
      await esperar(async () => !(await estadoOverlay()).abierto);
      await esperar(() => pantalla.activa() === ventana);
    };
    const instalar = async (t) => {
      const { slug, titulo, software } = t;
      await seccion("tienda");
      if (software) await pulsar("tienda-tipo-software");
      await pulsar(`tienda-juego-${slug}`);
      await esperar(async () => (await textoDe(pagina, sel("ficha-titulo"))) === titulo);
      await pulsar("agregar-a-biblioteca");
      await pulsar("ir-a-biblioteca");
      await esperar(async () => (await textoDe(pagina, sel("heroe-titulo"))) === titulo);
      await pulsar("accion-instalar");
      await esperar(async () => (await principal()) === listo(t), 90000);
    };

    before(async () => {
      pantalla = await iniciarPantalla({ compositor: true });
      sonido = await iniciarSonido();
      casa = casaTemporal();
      entorno = { DISPLAY: pantalla.DISPLAY, PULSE_SERVER: sonido.PULSE_SERVER, VELQUORA_JUEGO_DEMO: JUEGO_DEMO };
      // The run command's own choices, not the caller's.
      for (const v of [
        "VELQUORA_SERVICIOS",
        "VELQUORA_HERRAMIENTA_VIDEO",
        "VELQUORA_DEMO_CLAVE",
        "VELQUORA_DEMO_CARPETA",
        "VELQUORA_CAPTURAS_DIR",
      ])
        delete casa.entorno[v];
      await arrancar();
    });
    after(async () => {
      try {
        if (app && app.proceso.exitCode === null) await parar();
        await casa?.borrar();
      } finally {
        sonido?.cerrar();
        pantalla?.cerrar();
      }
    });

    test("signs in with the account the demo prints", async () => {
      clave = await esperar(() => /demo@velquora\.test {2}\/ {2}(\S+)/.exec(app.salida())?.[1]);
      await entrar(pagina, "demo@velquora.test", clave);
      await pagina.waitForSelector(sel("barra-lateral"), { timeout: 30000 });
      await foto("01-ingreso-es");
    });

    test("turns the replay buffer on and installs the first title from the store", async () => {
      await seccion("ajustes");
      await pulsar("clips-buffer");
      await instalar(TITULOS[0]);
      await foto("02-biblioteca-es");
    });

    test("the title opens its own window with its sound, reports its achievement and stays until closed", async () => {
      await pulsar("accion-jugar");
      await esperar(async () => (await principal()) === "Jugando");
      const ventana = await ventanaDe("Sendero Helado");
      const pid = Number(/= (\d+)/.exec(pantalla.correr("xprop", ["-id", String(ventana), "_NET_WM_PID"]))[1]);
      // Its sound reaches the desktop's sound server, from the game's own process.
      await esperar(() => sonido.sumiderosDe([pid]).length > 0, 10000);
      await esperar(() => /logro primer_paso: 201/.test(app.salida()), 20000);
      // The launcher's own end of the session comes only with the window's end.
      await dormir(7000);
      assert.equal(await principal(), "Jugando");
      assert.ok(pantalla.buscar("^Sendero Helado$").includes(ventana));
      fotoPantalla("03-juego-es", ventana);
    });

    test("the overlay opens over the game's window from its shortcut, and takes a screenshot, a clip and the last seconds", async () => {
      const ventana = await ventanaDe("Sendero Helado");
      // The buffer starts a few seconds after the game.
      await esperar(async () => (await app.invocar("capturas_estado")).valor?.buffer, 30000);
      const vista = await abrirOverlay(ventana);
      assert.equal(await vista.$eval(sel("overlay-titulo"), (e) => e.textContent), "Sendero Helado");
      await dormir(500);
      fotoPantalla("04-overlay-es", ventana);

      const antes = (await capturas()).length;
      await vista.click(sel("overlay-captura"));
      await esperar(async () => (await capturas()).some((c) => c.tipo === "captura"), 20000);
      await vista.click(sel("overlay-clip"));
      await esperar(() => vista.$eval(sel("overlay-clip"), (e) => e.dataset.grabando === "true"), 20000);
      await dormir(4000);
      await vista.click(sel("overlay-clip"));
      await esperar(async () => (await capturas()).filter((c) => c.tipo === "clip").length === 1, 30000);
      await vista.click(sel("overlay-ultimos"));
      await esperar(async () => (await capturas()).filter((c) => c.tipo === "clip").length === 2, 60000);
      const error = await vista.$eval(sel("overlay-capturas-error"), (e) => e.textContent.trim()).catch(() => "");
      assert.equal(error, "");
      const lista = await capturas();
      assert.equal(lista.length, antes + 3);
      assert.ok(
        lista.every((c) => c.juego === "sendero-helado"),
        JSON.stringify(lista),
      );
      // The pictures are the game's: its window's size, not the launcher's nor the desktop's.
      for (const c of lista) assert.deepEqual([c.ancho, c.alto], [960, 540], JSON.stringify(c));
      clip = lista.filter((c) => c.tipo === "clip").sort((a, b) => a.creado - b.creado)[0];
      await cerrarOverlay(vista, ventana);
    });

    test("closing the game's window ends the game, and the launcher sees it", async () => {
      const ventana = await ventanaDe("Sendero Helado");
      // As a window manager's close button does.
      pantalla.correr("wmctrl", ["-i", "-c", String(ventana)]);
      await esperar(async () => (await principal()) === "Jugar", 20000);
      assert.deepEqual(pantalla.buscar("^Sendero Helado$"), []);
    });

    test("the other two titles open windows of their own, drawn apart", async () => {
      for (const t of TITULOS.slice(1)) {
        await instalar(t);
        await pulsar("accion-jugar");
        const ventana = await ventanaDe(t.titulo);
        await dormir(1000);
        fotoPantalla(`05-${t.slug}-es`, ventana);
        pantalla.correr("wmctrl", ["-i", "-c", String(ventana)]);
        await esperar(async () => (await principal()) === listo(t), 20000);
      }
      // Each title draws in a colour of its own.
      const colores = TITULOS.slice(1).map((t) => {
        const salida = execFileSync(
          "convert",
          [join(fotos, `05-${t.slug}-es.png`), "-resize", "1x1!", "-format", "%[pixel:p{0,0}]", "info:"],
          { encoding: "utf8" },
        );
        return salida.trim();
      });
      assert.notEqual(colores[0], colores[1]);
    });

    test("the clip is exported in vertical and uploaded to the game's community", async () => {
      await seccion("comunidad");
      await pulsar("pestana-capturas");
      const tarjeta = `[data-prueba="captura-${clip.id}"]`;
      await pagina.waitForSelector(tarjeta);
      await foto("06-capturas-es");
      await pagina.click(`${tarjeta} ${sel("captura-vertical")}`);
      await pagina.waitForSelector(sel("editor-vertical"));
      await pulsar("vertical-exportar");
      await pagina.waitForSelector(sel("vertical-listo"), { timeout: 120000 });
      await foto("07-vertical-es");
      await pulsar("vertical-cerrar");

      await pagina.click(`${tarjeta} ${sel("captura-subir")}`);
      await pagina.type(sel("subir-titulo"), tituloSubida);
      await foto("08-subir-es");
      await pulsar("subir-enviar");
      await pagina.waitForSelector(`${tarjeta} ${sel("captura-subida")}`, { timeout: 60000 });
    });

    test("after a restart of the run the user is still signed in and the upload is in the game's gallery", async () => {
      await parar();
      await arrancar();
      await pagina.waitForSelector(sel("barra-lateral"), { timeout: 30000 });
      assert.equal(await pagina.$('form[data-prueba="ingreso-login"]'), null);
      await seccion("comunidad");
      await pulsar("pestana-foros");
      await pulsar("foro-id-sendero-helado");
      await pulsar("pestana-juego-clip");
      await pagina.waitForSelector(sel("galeria-grilla"));
      await esperar(() =>
        pagina.$$eval("[data-prueba^=medio-]", (ms, t) => ms.some((m) => m.textContent.includes(t)), tituloSubida),
      );
      await foto("09-galeria-es");
    });

    test("after the restart the game still opens its overlay", async () => {
      await seccion("biblioteca");
      await pagina.click("[data-prueba=tesela-sendero-helado]");
      await pulsar("accion-jugar");
      const ventana = await ventanaDe("Sendero Helado");
      const vista = await abrirOverlay(ventana);
      await cerrarOverlay(vista, ventana);
      pantalla.correr("wmctrl", ["-i", "-c", String(ventana)]);
      await esperar(async () => (await principal()) === "Jugar", 20000);
    });

    test("the same steps look right in English", async () => {
      await idioma("en");
      await seccion("biblioteca");
      await pagina.click("[data-prueba=tesela-sendero-helado]");
      await foto("10-biblioteca-en");
      await pulsar("accion-jugar");
      const ventana = await ventanaDe("Sendero Helado");
      const vista = await abrirOverlay(ventana);
      await dormir(500);
      fotoPantalla("11-overlay-en", ventana);
      await cerrarOverlay(vista, ventana);
      pantalla.correr("wmctrl", ["-i", "-c", String(ventana)]);
      await esperar(async () => (await principal()) === "Play", 20000);
      await seccion("comunidad");
      await pulsar("pestana-capturas");
      await pagina.waitForSelector(`[data-prueba="captura-${clip.id}"]`);
      await foto("12-capturas-en");
      await pagina.click(`[data-prueba="captura-${clip.id}"] ${sel("captura-vertical")}`);
      await pagina.waitForSelector(sel("editor-vertical"));
      // The run started again serves the same video tool, so the one downloaded before stays.
      assert.equal((await app.invocar("vertical_estado")).valor?.listo, true);
      await pagina.waitForSelector(sel("vertical-exportar"));
      assert.equal(await pagina.$(sel("vertical-primera-vez")), null);
      await foto("13-vertical-en");
      await pulsar("vertical-cerrar");
      // The forums tab comes back to the forum it showed last.
      await pulsar("pestana-foros");
      const enForo = await esperar(async () =>
        (await pagina.$(sel("pestana-juego-clip"))) ? "si" : (await pagina.$(sel("foro-id-sendero-helado"))) && "no",
      );
      if (enForo === "no") await pulsar("foro-id-sendero-helado");
      await pulsar("pestana-juego-clip");
      await pagina.waitForSelector(sel("galeria-grilla"));
      await foto("14-galeria-en");
      assert.ok(readFileSync(join(fotos, "14-galeria-en.png")).length > 0);
    });
  },
);
