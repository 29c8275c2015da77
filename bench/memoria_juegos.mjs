// Memory the launcher costs while games run: proportional set size (Pss of /proc/<pid>/smaps_rollup) of the
// launcher's process tree and of each game's supervisor, with two games running, against the same launcher
// with none in the same run.
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/memoria_juegos.mjs [build folder]
// The games are the tests' stand-in game (build/juego_prueba), which only sleeps. Between starting them
// and measuring, the page is loaded again a few times, as a launcher kept open beside its games keeps
// working: memory a supervisor shares with the launcher only until the launcher writes to it shows there.
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";
import { arbol } from "./lib/cpu.mjs";

const build = resolve(process.argv[2] ?? "build");
process.env.VELQUORA_BINARIO ??= join(build, "velquora");
// After the variable: the helper reads it when loaded.
const { iniciar } = await import("../tests/e2e/lib/app.mjs");
const ASENTAR_MS = Number(process.env.ASENTAR ?? 10) * 1000;
const RECARGAS = Number(process.env.RECARGAS ?? 3);

// Kilobytes.
function pss(pids) {
  let total = 0;
  for (const p of pids) {
    try {
      total += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, "utf8"))?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return total;
}

const padre = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1]);
const mb = (kb) => (kb / 1024).toFixed(1).padStart(8) + " MB";

const app = await iniciar();
try {
  await dormir(ASENTAR_MS);
  const solo = pss(arbol(app.proceso.pid));

  const juegos = [];
  for (const id of ["memoria-a", "memoria-b"]) {
    const r = await app.invocar("launch_game", {
      gameId: id,
      path: join(build, "juego_prueba"),
      args: ["esperar=600000"],
    });
    if (!r.ok) throw new Error(`launch_game ${id}: ${r.error}`);
    juegos.push(r.valor);
  }
  const supervisores = juegos.map(padre);

  for (let i = 0; i < RECARGAS; i++) {
    await app.pagina.reload();
    await app.pagina.waitForFunction(() => window.__VELQUORA_INTERNALS__ !== undefined);
  }
  await dormir(ASENTAR_MS);

  // A supervisor forked from the launcher may still hang below it; it is counted once, as a supervisor.
  const aparte = new Set([...supervisores, ...juegos]);
  const lanzador = pss(arbol(app.proceso.pid).filter((p) => !aparte.has(p)));
  const deSupervisores = supervisores.map((p) => pss([p]));
  const deJuegos = pss(juegos);
  const conJuegos = lanzador + deSupervisores.reduce((a, b) => a + b, 0);
  console.log(`launcher alone (baseline)          ${mb(solo)}`);
  console.log(`with two games: launcher tree      ${mb(lanzador)}`);
  deSupervisores.forEach((kb, i) => console.log(`                supervisor ${i + 1}       ${mb(kb)}`));
  console.log(`                launcher + supervisors ${mb(conJuegos)}  (${(conJuegos / solo).toFixed(3)}x the baseline)`);
  console.log(`                the games themselves   ${mb(deJuegos)}`);
} finally {
  await app.cerrar();
}
