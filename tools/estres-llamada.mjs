// Two launchers in a call on the local platform, under load (busy loops on other cores), round after round: the
// caller opens the share's source picker, closes it with Escape while its previews may still be coming, its window
// is resized to 900x700 (and back at the next round), and a few seconds later both launchers must still run and the
// call still be up. A launcher that ended stops the run with its exit and what it printed; the results folder keeps
// the launchers' output either way.
// Usage: node tools/estres-llamada.mjs [rounds=50] [busy loops=2]. Needs what the end-to-end tests need (Xvfb,
// openbox, xdotool, dbus-run-session) and the tests' build. E2E_PUERTOS sets the block of ports (default 33000).
// Not part of the test command: run it by hand when a launcher was seen to end by itself.
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";
import { fileURLToPath } from "node:url";

const [rondas = 50, ocupados = 2] = process.argv.slice(2).map(Number);

if (!process.env.ESTRES_LLAMADA_DENTRO) {
  // The launchers and the keyring claim names on the session bus: the run gets a bus of its own.
  const cargas = Array.from({ length: ocupados }, () =>
    spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }),
  );
  const p = spawn(
    "dbus-run-session",
    ["--", process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    {
      env: { ...process.env, ESTRES_LLAMADA_DENTRO: "1", E2E_PUERTOS: process.env.E2E_PUERTOS || "33000" },
      stdio: "inherit",
    },
  );
  p.on("exit", (codigo) => {
    for (const c of cargas) c.kill();
    process.exit(codigo ?? 1);
  });
} else {
  await correrRondas();
}

async function correrRondas() {
  const { iniciarPantalla } = await import("../tests/e2e/lib/pantalla.mjs");
  const pantalla = await iniciarPantalla();
  process.env.DISPLAY = pantalla.DISPLAY;
  const { esperar, pulsar, sel } = await import("../tests/e2e/lib/app.mjs");
  const { DISPOSITIVOS_FALSOS, amigos, entrarTodos, llamarYAtender } = await import("../tests/e2e/lib/llamadas.mjs");
  const { iniciarPlataforma } = await import("../demo/servidor.mjs");
  const resultados = mkdtempSync(join(tmpdir(), "velquora-estres-llamada-"));
  const plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
  const cuentas = [
    { username: "ana", email: "ana@velquora.test", password: "clave-segura-1" },
    { username: "beto", email: "beto@velquora.test", password: "clave-segura-2" },
  ];
  const [ana, beto] = amigos(plataforma, cuentas);
  const apps = [];
  // A source to list besides the monitors, with a preview to take.
  await pantalla.ventanaDeJuego("fuente", { x: 1280, y: 0 });
  let hechas = 0;
  let teclasEnPagina = 0;
  let fallo = null;
  try {
    await entrarTodos(plataforma, cuentas, [DISPOSITIVOS_FALSOS, DISPOSITIVOS_FALSOS], apps);
    const [pa, pb] = apps.map((a) => a.pagina);
    await llamarYAtender(plataforma, [pa, ana], [pb, beto]);
    const ventana = await esperar(
      () =>
        pantalla
          .correr("xdotool", ["search", "--onlyvisible", "--pid", String(apps[0].proceso.pid)])
          .trim()
          .split("\n")[0],
    );
    const vivos = () => apps.every((a) => a.proceso.exitCode === null && a.proceso.signalCode === null);
    const redimensionar = async (ancho, alto) => {
      pantalla.correr("xdotool", ["windowsize", ventana, String(ancho), String(alto)]);
      await esperar(() => {
        const g = pantalla.geometria(ventana);
        return g.ancho === ancho && g.alto === alto;
      }, 10000);
    };
    for (let n = 1; n <= rondas && vivos(); n++) {
      await redimensionar(1280, 800);
      await pulsar(pa, "llamada-compartir");
      await pulsar(pa, "compartir-app");
      await pa.waitForSelector(sel("selector-fuente-dialogo"));
      // Closed at once, or while the previews are being taken.
      await dormir(Math.random() * 1500);
      pantalla.activar(ventana);
      pantalla.tecla("Escape");
      const dialogo = () => pa.waitForSelector(sel("selector-fuente-dialogo"), { hidden: true, timeout: 5000 });
      // A key the window manager kept (focus still moving) is pressed again in the page.
      const cerrado = await dialogo().then(
        () => true,
        () => false,
      );
      if (!cerrado) {
        teclasEnPagina++;
        await pa.keyboard.press("Escape");
        await dialogo();
      }
      await redimensionar(900, 700);
      await dormir(3000 + Math.random() * 2000);
      if (!vivos()) break;
      for (const p of [pa, pb]) if (!(await p.$(sel("barra-llamada")))) throw new Error(`round ${n}: the call is gone`);
      hechas = n;
      process.stdout.write(`round ${n} ok\n`);
    }
    for (const [i, a] of apps.entries()) {
      if (a.proceso.exitCode === null && a.proceso.signalCode === null) continue;
      fallo = `${fallo ?? ""}launcher ${i + 1} ended (${a.proceso.exitCode ?? a.proceso.signalCode}); it said last:\n`;
      fallo += a.salida().split("\n").slice(-20).join("\n");
    }
  } catch (e) {
    fallo = e.stack;
  } finally {
    for (const [i, a] of apps.entries()) writeFileSync(join(resultados, `launcher-${i + 1}.txt`), a.salida());
    for (const a of apps) await a.cerrar().catch(() => {});
    await plataforma.detener();
    pantalla.cerrar();
  }
  process.stdout.write(
    `${hechas} of ${rondas} rounds passed (Escape pressed in the page ${teclasEnPagina} times)` +
      `${fallo ? `; stopped: ${fallo}` : ""}\noutput kept in ${resultados}\n`,
  );
  process.exit(fallo ? 1 : 0);
}
