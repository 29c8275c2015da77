// The in-game overlay: how long from the shortcut's press to the overlay's first painted frame, and what the
// launcher costs while a game runs with the overlay closed.
//   dbus-run-session -- node bench/overlay.mjs [build folder]
// Runs on a private X display (Xvfb, openbox, xcompmgr, two monitors) of its own.
// Latency: the press is sent with the XTEST extension by one xdotool reading its commands from a pipe (so no
// program start is counted), from the moment the command is written; the round trip of a command nobody answers
// (a press of a key no one holds, then a sync with the server) is measured the same way in the same run, as the
// floor. The frame is the first animation frame after the panel is in the page, read in the page with the same
// clock. The first opening (the window's first paint) is reported apart.
// CPU: the launcher's whole process tree over SEGUNDOS (10 by default), with the made-up game recorded and the
// overlay closed, against the same launcher with no game and no overlay window, in the same run.
import { execFileSync, spawn } from "node:child_process";
import { join, resolve } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";
import { arbol, ticks } from "./lib/cpu.mjs";

const build = resolve(process.argv[2] ?? "build");
process.env.VELQUORA_BINARIO ??= join(build, "velquora");
const { esperar, iniciar } = await import("../tests/e2e/lib/app.mjs");
const { iniciarPantalla, MONITOR_2 } = await import("../tests/e2e/lib/pantalla.mjs");
const SEGUNDOS = Number(process.env.SEGUNDOS ?? 10);
const VECES = Number(process.env.VECES ?? 15);
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"]).toString());

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

async function cpu(proceso) {
  await dormir(3000);
  const pids = arbol(proceso.pid);
  const a = ticks(pids);
  await dormir(SEGUNDOS * 1000);
  return (100 * (ticks(pids) - a)) / TICKS / SEGUNDOS;
}

const pantalla = await iniciarPantalla({ compositor: true });
const entorno = { ...process.env, DISPLAY: pantalla.DISPLAY };
const ahora = () => performance.timeOrigin + performance.now();
// One xdotool for the whole run; each command is a line. "getmouselocation" answers on stdout once the
// commands before it are done.
const xdo = spawn("xdotool", ["-"], { env: entorno, stdio: ["pipe", "pipe", "ignore"] });
let respuesta = null;
xdo.stdout.on("data", () => respuesta?.());
const xdotool = (linea) => {
  const t0 = ahora();
  xdo.stdin.write(linea + "\n");
  return t0;
};
const idaYVuelta = () =>
  new Promise((ok) => {
    const t0 = xdotool("key shift+F11\ngetmouselocation");
    respuesta = () => ok(ahora() - t0);
  });
try {
  // Without a game.
  let app = await iniciar({ entorno: { DISPLAY: pantalla.DISPLAY } });
  const sinJuego = await cpu(app.proceso);
  await app.cerrar();

  // With the made-up game and its overlay window, closed.
  app = await iniciar({ entorno: { DISPLAY: pantalla.DISPLAY, VELQUORA_PRUEBA_OVERLAY: "1" } });
  const juego = await pantalla.ventanaDeJuego("Juego", MONITOR_2);
  pantalla.activar(juego);
  await esperar(async () => (await app.invocar("overlay_estado")).valor?.atajo === "Shift+F7");
  const vista = await esperar(async () => (await app.navegador.pages()).find((p) => p.url().endsWith("#overlay")));
  await vista.waitForSelector("[data-prueba=overlay-avisos]");
  const conJuego = await cpu(app.proceso);

  const latencias = [];
  const suelos = [];
  for (let i = 0; i < VECES; i++) {
    await vista.evaluate(() => {
      window.__pintado = new Promise((ok) => {
        const mirar = new MutationObserver(() => {
          if (!document.querySelector("[data-prueba=overlay-panel]")) return;
          mirar.disconnect();
          requestAnimationFrame(() => ok(performance.timeOrigin + performance.now()));
        });
        mirar.observe(document.body, { childList: true, subtree: true });
      });
    });
    pantalla.activar(juego);
    const enviado = xdotool("key shift+F7");
    const pintado = await vista.evaluate(() => window.__pintado);
    latencias.push(pintado - enviado);
    xdotool("key shift+F7");
    await esperar(async () => !(await app.invocar("overlay_estado")).valor.abierto);
    suelos.push(await idaYVuelta());
    await dormir(200);
  }
  await app.cerrar();

  const [primera, ...resto] = latencias;
  console.log(`shortcut press to first overlay frame: median ${ms(mediana(resto))}, worst ${ms(Math.max(...resto))} (${resto.length} presses); first opening ${ms(primera)}`);
  console.log(`  floor, a command's round trip through xdotool and the X server: median ${ms(mediana(suelos))}`);
  console.log(`launcher CPU over ${SEGUNDOS} s: ${conJuego.toFixed(2)} % of a core with a game and the overlay closed, ${sinJuego.toFixed(2)} % with no game`);
} finally {
  xdo.stdin.end();
  pantalla.cerrar();
}
