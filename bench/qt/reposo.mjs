// Idle CPU of the launcher per screen against a bare Qt WebEngine window showing the same built page.
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/qt/reposo.mjs [build folder]
// The launcher is driven through its automation endpoint against the local platform. On each screen, once
// settled (ASENTAR seconds, 20 by default: a page's first seconds carry its one-time start work, parsing,
// the first collections, the engine compressing idle strings, which a window open for hours pays once),
// the CPU time of its whole process tree is read over SEGUNDOS (15 by default). The page as it
// stands on that screen (its document, the focused field, every step of the store's rotating banner) is
// then shown by the bare window (build/ventana_desnuda) from the same built files, with the same motion,
// and measured the same way in the same run.
// GUARDAR=file keeps the launcher's screens and figures; CARGAR=file takes them from there and measures
// only the bare window (another build's page, say).
import { spawn, execFileSync } from "node:child_process";
import {
  cpSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";
import { iniciarPlataforma } from "../../demo/servidor.mjs";
import { iniciarEscritorio } from "../../tests/e2e/lib/escritorio.mjs";
import { arbol, ticks } from "../lib/cpu.mjs";

const build = resolve(process.argv[2] ?? "build");
process.env.VELQUORA_BINARIO ??= join(build, "velquora");
// After the variable: the helper reads it when loaded.
const { esperar, iniciar, puertoLibre, puppeteer } =
  await import("../../tests/e2e/lib/app.mjs");
const SEGUNDOS = Number(process.env.SEGUNDOS ?? 15);
const ASENTAR_MS = Number(process.env.ASENTAR ?? 20) * 1000;
// The store page's own period (ROTACION_DESTACADOS_MS).
const ROTACION_MS = Number(process.env.ROTACION_MS ?? 6000);
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"]).toString());

// Share of one core used by the tree over SEGUNDOS, in percent.
async function medir(raiz) {
  await dormir(ASENTAR_MS);
  const pids = arbol(raiz);
  const t0 = process.hrtime.bigint();
  const a = ticks(pids);
  await dormir(SEGUNDOS * 1000);
  const b = ticks(pids);
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  return (100 * (b - a)) / TICKS / s;
}

const instantanea = (pagina) =>
  pagina.evaluate(() => {
    const activo = document.activeElement;
    let foco = null;
    if (activo && activo !== document.body) {
      activo.setAttribute("data-foco-reposo", "");
      foco = "[data-foco-reposo]";
    }
    const html = "<!doctype html>" + document.documentElement.outerHTML;
    activo?.removeAttribute?.("data-foco-reposo");
    return { html, foco };
  });

// Every step of the rotating banner, as the page draws them.
async function pasosDelBanner(pagina) {
  const pasos = [];
  const limite = Date.now() + 60000;
  while (Date.now() < limite) {
    const p = await pagina.$eval(".destacados", (el) => el.outerHTML);
    if (pasos.length && p === pasos[0] && pasos.length > 1) break;
    if (!pasos.includes(p)) pasos.push(p);
    await dormir(200);
  }
  return pasos;
}

const pantallas = [];
async function pantalla(nombre, app, extra = {}) {
  const cpu = await medir(app.proceso.pid);
  const foto = extra.oculta ? null : await instantanea(app.pagina);
  const animaciones = extra.oculta
    ? []
    : await app.pagina.evaluate(() =>
        document
          .getAnimations()
          .map(
            (a) =>
              `${a.animationName ?? a.transitionProperty} on .${a.effect?.target?.className}`,
          ),
      );
  pantallas.push({ nombre, cpu, foto, ...extra });
  console.error(
    `  launcher, ${nombre}: ${cpu.toFixed(2)} %${animaciones.length ? ` (running: ${animaciones.join(", ")})` : ""}`,
  );
}

async function recorrerLauncher() {
  const email = "reposo@velquora.test";
  const plataforma = await iniciarPlataforma({
    puerto: 0,
    almacenBps: 64 * 1024,
    juegoPrueba: join(build, "juego_prueba"),
  });
  plataforma.control.crearUsuario({
    username: "reposo",
    email,
    password: "clave-segura-1",
  });
  plataforma.control.poseer(email, "forja-de-brasas");
  // A friend, so the friends panel has a row and a chat window can open.
  const amiga = plataforma.control.crearUsuario({
    username: "amiga",
    email: "amiga@velquora.test",
    password: "clave-segura-1",
  }).usuario;
  plataforma.control.hacerAmigos(email, "amiga@velquora.test");
  const escritorio = await iniciarEscritorio();
  const app = await iniciar({
    entorno: { VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones) },
  });
  const pagina = app.pagina;
  pagina.setDefaultTimeout(30000);
  const quitarFoco = () =>
    pagina.evaluate(() => document.activeElement?.blur?.());
  const seccion = (s) => pagina.click(`[data-prueba="seccion-${s}"]`);
  const clicEn = (sel) =>
    esperar(() =>
      pagina.evaluate((s) => {
        const b = document.querySelector(s);
        b?.click();
        return Boolean(b);
      }, sel),
    );
  try {
    await pagina.waitForSelector('form[data-prueba="ingreso-login"]', {
      timeout: 30000,
    });
    await quitarFoco();
    await pantalla("sign-in, nothing focused", app);
    await pagina.focus('input[name="email"]');
    await pantalla("sign-in, e-mail field focused", app);
    await pagina.type('input[name="email"]', email);
    await pagina.type('input[name="password"]', "clave-segura-1");
    await pagina.click(
      'form[data-prueba="ingreso-login"] button[type="submit"]',
    );
    await pagina.waitForSelector(".sidebar", { timeout: 30000 });
    await quitarFoco();
    await pagina.mouse.move(1, 1);
    await pantalla("signed in, landing, nothing focused", app);
    await seccion("tienda");
    await pagina.waitForSelector(".destacados");
    await quitarFoco();
    const banner = await pasosDelBanner(pagina);
    await pantalla("store, rotating featured banner", app, { banner });
    await seccion("biblioteca");
    await pagina.click('.tesela[title="Forja de Brasas"]');
    await quitarFoco();
    await pantalla("library", app);
    await pagina.click('[data-prueba="accion-instalar"]');
    await clicEn(".barra-descargas-resumen");
    await clicEn(".descarga-botones [data-prueba=descarga-pausar]");
    await esperar(
      async () =>
        (await pagina
          .$eval(".resumen-velocidad", (e) => e.textContent)
          .catch(() => "")) === "En pausa",
    );
    await clicEn(".barra-descargas-resumen");
    await esperar(async () => !(await pagina.$(".panel-descargas")));
    await quitarFoco();
    await pantalla("downloads bar, paused download", app);
    // The friends panel and a chat window open, the caret in the composer.
    await seccion("biblioteca");
    await clicEn('[data-prueba="boton-amigos"]');
    await pagina.waitForSelector('[data-prueba="panel-amigos"]');
    await clicEn(`[data-prueba="amigo-${amiga.id}"]`);
    await pagina.waitForSelector(`[data-prueba="ventana-chat-${amiga.id}"]`);
    await pagina.focus('[data-prueba="compositor-texto"]');
    await pagina.mouse.move(1, 1);
    await pantalla("friends panel and a chat window, composer focused", app);
    await clicEn('[data-prueba="boton-amigos"]');
    await clicEn(
      `[data-prueba="pestana-chat-${amiga.id}"] [data-prueba="pestana-cerrar"]`,
    );
    await seccion("ajustes");
    await pagina.click('[data-prueba="borrar-cuenta"]');
    await pagina.focus('[data-prueba="borrar-cuenta-clave"]');
    await pantalla("dialog, its field focused", app);
    await pagina.keyboard.press("Escape");
    await app.invocar("plugin:window|close");
    await pantalla("window hidden to the tray", app, { oculta: true });
  } finally {
    await app.cerrar();
    escritorio.cerrar();
    await plataforma.detener();
  }
}

// The bare window: same built files, each screen's document as a page of its own.
async function recorrerDesnuda() {
  const raiz = mkdtempSync(join(tmpdir(), "velquora-reposo-"));
  cpSync(join(build, "pagina"), raiz, { recursive: true });
  const puerto = await puertoLibre();
  const casa = mkdtempSync(join(tmpdir(), "velquora-reposo-casa-"));
  const env = {
    ...process.env,
    HOME: casa,
    XDG_RUNTIME_DIR: casa,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${puerto}`,
    VELQUORA_MEDIR_QUEDARSE: "1",
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  const proceso = spawn(join(build, "ventana_desnuda"), [raiz], {
    env,
    stdio: "ignore",
  });
  try {
    const navegador = await esperar(() =>
      puppeteer.connect({
        browserURL: `http://127.0.0.1:${puerto}`,
        defaultViewport: null,
      }),
    );
    // A navigation may move the page to a new renderer: find it by its address each time.
    const abrir = async (direccion) => {
      const actual = await esperar(async () => (await navegador.pages())[0]);
      await actual
        .evaluate((d) => (location.href = d), direccion)
        .catch(() => {}); // its context goes with it
      return esperar(async () => {
        for (const q of await navegador.pages())
          if (
            q.url() === direccion &&
            (await q.evaluate(() => document.readyState)) === "complete"
          )
            return q;
        return null;
      });
    };
    const xdotool = (...orden) =>
      execFileSync("xdotool", [
        "search",
        "--sync",
        "--onlyvisible",
        "--classname",
        "ventana_desnuda",
        ...orden,
      ]);
    let i = 0;
    for (const p of pantallas) {
      if (p.oculta) {
        xdotool("windowunmap", "--sync");
      } else {
        // Scripts stay out: the document is shown as the page left it; motion is replayed below.
        const html = p.foto.html.replace(
          /<script\b[^>]*>[\s\S]*?<\/script>/gi,
          "",
        );
        writeFileSync(join(raiz, `reposo-${++i}.html`), html);
        const pagina = await abrir(`velquora://app/reposo-${i}.html`);
        // The launcher raises and focuses its window; a caret blinks only in the focused window.
        xdotool("windowfocus", "--sync");
        if (p.foto.foco) await pagina.focus(p.foto.foco);
        if (p.banner)
          await pagina.evaluate(
            (pasos, periodo) => {
              // Only what differs is touched, as the page's own renderer does: nodes stay, their
              // attributes and texts change, a node of another kind is replaced.
              const igualar = (viejo, nuevo) => {
                if (
                  viejo.nodeType !== nuevo.nodeType ||
                  viejo.nodeName !== nuevo.nodeName
                ) {
                  viejo.replaceWith(nuevo.cloneNode(true));
                  return;
                }
                if (viejo.nodeType === Node.TEXT_NODE) {
                  if (viejo.data !== nuevo.data) viejo.data = nuevo.data;
                  return;
                }
                if (viejo.nodeType !== Node.ELEMENT_NODE) return;
                for (const a of [...viejo.attributes])
                  if (!nuevo.hasAttribute(a.name))
                    viejo.removeAttribute(a.name);
                for (const a of [...nuevo.attributes])
                  if (viejo.getAttribute(a.name) !== a.value)
                    viejo.setAttribute(a.name, a.value);
                const a = [...viejo.childNodes];
                const b = [...nuevo.childNodes];
                for (let j = 0; j < b.length; j++)
                  if (j < a.length) igualar(a[j], b[j]);
                  else viejo.appendChild(b[j].cloneNode(true));
                for (let j = b.length; j < a.length; j++) a[j].remove();
              };
              const molde = document.createElement("template");
              let k = 0;
              setInterval(() => {
                k = (k + 1) % pasos.length;
                molde.innerHTML = pasos[k];
                igualar(
                  document.querySelector(".destacados"),
                  molde.content.firstElementChild,
                );
              }, periodo);
            },
            p.banner,
            ROTACION_MS,
          );
      }
      p.base = await medir(proceso.pid);
      console.error(`  bare window, ${p.nombre}: ${p.base.toFixed(2)} %`);
    }
    navegador.disconnect();
  } finally {
    proceso.kill("SIGTERM");
    await new Promise((ok) => proceso.on("exit", ok));
    rmSync(raiz, { recursive: true, force: true });
    rmSync(casa, { recursive: true, force: true });
  }
}

if (process.env.CARGAR)
  pantallas.push(...JSON.parse(readFileSync(process.env.CARGAR, "utf8")));
else await recorrerLauncher();
if (process.env.GUARDAR)
  writeFileSync(process.env.GUARDAR, JSON.stringify(pantallas));
await recorrerDesnuda();
console.log(
  `idle CPU over ${SEGUNDOS} s, share of one core (goal: <= 2 % with motion, <= 0.5 % still, <= 1.2x bare)`,
);
console.log("| screen | launcher % | bare window % | ratio |");
console.log("|---|---|---|---|");
for (const p of pantallas) {
  const r =
    p.base > 0 ? (p.cpu / p.base).toFixed(2) : p.cpu > 0 ? "inf" : "1.00";
  console.log(
    `| ${p.nombre} | ${p.cpu.toFixed(2)} | ${p.base.toFixed(2)} | ${r} |`,
  );
}
process.exit(0);
