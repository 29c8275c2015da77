// What the December dress costs while nothing happens: the built page in Debian's Chromium drawing in software
// (--disable-gpu), signed in on the games store over the local platform, left idle for SEGUNDOS (60 by
// default). Four cases in the same run, each in a browser of its own so each process tree is measured alone:
//   - the event off (the baseline);
//   - the event running, the window shown (snow layer, tree, mark, the hero with its falling snow);
//   - the event running, the window hidden (another tab in front: the page's document is hidden);
//   - the event's window over (outside the dates).
//   (cd webui && npx vite build) && node bench/navidad.mjs
// Goals: running and shown at most 2 % of a core above the baseline; hidden and outside the dates no more
// than the baseline (within MARGEN, the noise of two idle runs).
import { execFileSync } from "node:child_process";
import { setTimeout as dormir } from "node:timers/promises";
import { iniciarPlataforma } from "../demo/servidor.mjs";
import { arbol, ticks } from "./lib/cpu.mjs";
import { abrirChromium, abrirPagina, iniciarSesion, servirPagina, serviciosDe } from "./lib/paginaChromium.mjs";

const SEGUNDOS = Number(process.env.SEGUNDOS ?? 60);
const MARGEN = Number(process.env.MARGEN ?? 0.5);
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"]).toString());
const DIA = 86_400_000;

/** An event around now with every day up to today open; `fuera`: its window ended an hour ago. */
function evento({ fuera = false } = {}) {
  const ahora = Date.now();
  const hoy = new Date(ahora - 3 * 3_600_000).getUTCDate();
  return {
    activo: true,
    desde: new Date(ahora - 10 * DIA).toISOString(),
    hasta: new Date(fuera ? ahora - 3_600_000 : ahora + 10 * DIA).toISOString(),
    calendario: Array.from({ length: 24 }, (_, i) => ({
      dia: i + 1,
      abierto: i + 1 <= hoy,
      juego: { slug: "sendero-helado", titulo: "Sendero Helado", genero: "Aventura" },
    })),
  };
}

const plataforma = await iniciarPlataforma({ pruebas: true });
plataforma.control.crearUsuario({ username: "bench", email: "bench@bench.test", password: "clave-bench-1" });
const servidor = await servirPagina();
const url = `http://127.0.0.1:${servidor.address().port}/`;
const servicios = serviciosDe(plataforma);

async function medir(nombre, respuesta, { oculta = false } = {}) {
  plataforma.control.navidadFijar(respuesta);
  const { navegador, cerrar } = await abrirChromium(["--disable-background-networking"]);
  try {
    const sesion = await iniciarSesion(plataforma, "bench@bench.test", "clave-bench-1");
    const p = await abrirPagina(navegador, url, sesion, servicios);
    await p.waitForSelector('[data-prueba="seccion-tienda"]', { timeout: 30_000 });
    await p.click('[data-prueba="seccion-tienda"]');
    await p.waitForSelector('[data-prueba="tienda-tipo-juego"]', { timeout: 30_000 });
    const conHero = respuesta.activo === true && !nombre.includes("outside");
    if (conHero) await p.waitForSelector('[data-prueba="nv-hero"]', { timeout: 30_000 });
    if (oculta) {
      const delante = await navegador.newPage();
      await delante.bringToFront();
      await p.waitForFunction(() => document.hidden, { timeout: 10_000 });
    }
    // The start's own work (catalogue, covers, fonts) settles first.
    await dormir(5_000);
    const pids = arbol(navegador.process().pid);
    const antes = ticks(pids);
    await dormir(SEGUNDOS * 1000);
    const uso = (100 * (ticks(arbol(navegador.process().pid)) - antes)) / TICKS / SEGUNDOS;
    console.log(`${nombre}: ${uso.toFixed(2)} % of a core over ${SEGUNDOS} s`);
    return uso;
  } finally {
    await cerrar();
  }
}

try {
  const base = await medir("event off (baseline)", { activo: false });
  const visible = await medir("event running, shown", evento());
  const oculta = await medir("event running, hidden", evento(), { oculta: true });
  const fuera = await medir("event outside its dates", evento({ fuera: true }));
  const sobre = (x) => x - base;
  console.log(`shown: +${sobre(visible).toFixed(2)} % (goal at most +2): ${sobre(visible) <= 2 ? "met" : "NOT met"}`);
  for (const [nombre, x] of [
    ["hidden", oculta],
    ["outside the dates", fuera],
  ]) {
    const ok = sobre(x) <= MARGEN;
    console.log(`${nombre}: ${sobre(x) >= 0 ? "+" : ""}${sobre(x).toFixed(2)} % (goal 0, within ${MARGEN}): ${ok ? "met" : "NOT met"}`);
  }
} finally {
  servidor.close();
  await plataforma.detener();
}
