// Runs the end-to-end files side by side, each alone in its world: its own X server, its own D-Bus session (the
// desktop stand-ins and the keyring claim names on it) and, through the launcher, its own home and ports. Each
// file's output is printed whole once it ends. Usage: node tests/e2e/correr.mjs [files...] (all by default).
// E2E_PARALELO sets how many run at once.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const carpeta = dirname(fileURLToPath(import.meta.url));
const pedidos = process.argv.slice(2).map((a) => resolve(a));
const archivos = (
  pedidos.length
    ? pedidos
    : readdirSync(carpeta)
        .filter((n) => n.endsWith(".test.mjs"))
        .map((n) => join(carpeta, n))
)
  // The longest files first, so none is left to run alone at the end: those that wait out the keyring's and the
  // video tool's deadlines, then the rest by size.
  .sort((a, b) => peso(b) - peso(a));
// The files mostly wait (for a launcher to start, a deadline to pass): two at a time kept two cores a third busy,
// three at a time take a fifth less time there. Past three at once, a launcher's start is slow enough to miss the
// tests' deadlines (six at once on six cores failed one).
const aLaVez = Number(process.env.E2E_PARALELO) || 3;

function peso(archivo) {
  const esperan = ["seguro.test.mjs", "capturas.test.mjs", "vertical.test.mjs"];
  return (esperan.includes(basename(archivo)) ? 1e9 : 0) + statSync(archivo).size;
}

/** An X server of its own, on the number it picks itself (no race for a free one). */
function servidorX() {
  const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  return new Promise((ok, mal) => {
    let texto = "";
    let error = "";
    x.stderr.on("data", (d) => (error += d));
    x.stdio[3].on("data", (d) => {
      texto += d;
      if (texto.includes("\n")) ok({ DISPLAY: `:${texto.trim()}`, cerrar: () => x.kill() });
    });
    x.on("exit", () => mal(new Error(`Xvfb terminó: ${error}`)));
  });
}

// Each place in the pool has its own block of ports, below the kernel's range for port 0 (lib/app.mjs), from the
// first block given in E2E_PUERTOS (20000 by default), so runs side by side can be kept apart.
const primerBloque = Number(process.env.E2E_PUERTOS) || 20000;
const bloqueDePuertos = (lugar) => primerBloque + 1000 * lugar;

async function correrArchivo(archivo, lugar) {
  const inicio = Date.now();
  const x = await servidorX();
  // What the bus starts on its own (a keyring the tests' one left behind) keeps its data here, not in the
  // home of whoever runs the tests.
  const datos = mkdtempSync(join(tmpdir(), "velquora-e2e-bus-"));
  const salida = [];
  const codigo = await new Promise((ok) => {
    const p = spawn(
      "dbus-run-session",
      ["--", process.execPath, "--test", "--test-reporter=spec", "--test-timeout=600000", archivo],
      {
        env: { ...process.env, DISPLAY: x.DISPLAY, E2E_PUERTOS: String(bloqueDePuertos(lugar)), XDG_DATA_HOME: datos },
        stdio: ["ignore", "pipe", "pipe"],
      },
    );
    p.stdout.on("data", (d) => salida.push(d));
    p.stderr.on("data", (d) => salida.push(d));
    p.on("exit", (c, senal) => ok(c ?? senal));
  });
  x.cerrar();
  rmSync(datos, { recursive: true, force: true });
  const texto = Buffer.concat(salida).toString();
  // Every test must run: one skipped means the machine lacks what it needs, which setup should have installed.
  const omitidas = Number(/skipped (\d+)/.exec(texto)?.[1] ?? 0);
  const segundos = ((Date.now() - inicio) / 1000).toFixed(0);
  const bien = codigo === 0 && omitidas === 0;
  process.stdout.write(
    `\n---- ${basename(archivo)}: ${bien ? "passed" : "FAILED"} in ${segundos} s` +
      (omitidas ? ` (${omitidas} skipped)` : "") +
      `\n${texto}`,
  );
  return bien;
}

const pendientes = [...archivos];
const fallidos = [];
await Promise.all(
  Array.from({ length: Math.min(aLaVez, archivos.length) }, async (_, lugar) => {
    for (let a = pendientes.shift(); a; a = pendientes.shift()) if (!(await correrArchivo(a, lugar))) fallidos.push(a);
  }),
);
if (fallidos.length) {
  console.error(`\nend-to-end files failed: ${fallidos.map((a) => basename(a)).join(", ")}`);
  process.exit(1);
}
console.log(`\nall ${archivos.length} end-to-end files passed, ${aLaVez} at a time`);
