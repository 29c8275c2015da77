// Screen share, capture to page, in the real launcher: how long a game's frame takes from being drawn to being
// decoded in the page, at 720p30 and at 1080p60.
//   xvfb-run -a -s "-screen 0 2560x1440x24" dbus-run-session -- node bench/compartir_pagina.mjs [build folder]
// The test game (build/juego_cuadros --tiempos) writes each frame's number into its picture and prints the wall
// clock at which it sent that frame to the X server. The launcher shares its window into a byte channel of its
// own page at the game's size and rate. The page, as the launcher's own page does, decodes one frame at a time
// (createImageBitmap), a frame arriving meanwhile waiting as the newest only; it notes the wall clock at each
// arrival and decoding (performance.timeOrigin + performance.now()) and reads the game's number from the pixels.
// Latency = decoded - sent, per frame decoded (and arrived - sent): the X server's drawing, the damage notice,
// the capture's copy, the pacing wait, the JPEG encoding, the loopback WebSocket and the page's receipt and
// decoding; not the page's drawing of the frame nor the call's video encoding. Both clocks are this machine's.
// A game drawing at exactly the share's rate loses some frames to the share's pacing, which lets a frame through
// only once the interval less 2 ms has passed since the last: frames per second fall below the rate.
// Also reported: frames arrived and decoded per second, and the launcher's CPU over the measured SEGUNDOS (10 by
// default, after ASENTAR seconds, 2 by default) as a share of one core: its main process alone, and with the
// engine's processes (renderer, GPU) that receive and decode. The load average is printed: compare runs alike.
import { execFileSync } from "node:child_process";
import { loadavg } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";
import { arbol, ticks } from "./lib/cpu.mjs";

const build = resolve(process.argv[2] ?? "build");
process.env.VELQUORA_BINARIO ??= join(build, "velquora");
// After the variable: the helpers read it when loaded.
const { esperar, iniciar } = await import("../tests/e2e/lib/app.mjs");
const { JUEGO_CUADROS, receptorCompartir, ventanaDePrueba } = await import("../tests/e2e/lib/compartir.mjs");

const SEGUNDOS = Number(process.env.SEGUNDOS ?? 10);
const ASENTAR_MS = Number(process.env.ASENTAR ?? 2) * 1000;
const CASOS = [
  { nombre: "720p30", ancho: 1280, alto: 720, fps: 30 },
  { nombre: "1080p60", ancho: 1920, alto: 1080, fps: 60 },
];
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

const percentil = (ordenados, p) => ordenados[Math.min(ordenados.length - 1, Math.floor((p / 100) * ordenados.length))];

async function medir(app, receptor, caso) {
  // The game's numbers are 16 bits: its frame n shows n mod 65536, far more than a run draws.
  const enviados = new Map();
  const juego = await ventanaDePrueba(
    JUEGO_CUADROS,
    [String(caso.ancho), String(caso.alto), "--fps", String(caso.fps), "--tiempos"],
    {
      alLinea: (linea) => {
        const m = /^cuadro (\d+) ([\d.]+)$/.exec(linea);
        if (m) enviados.set(Number(m[1]) % 65536, Number(m[2]));
      },
    },
  );
  try {
    // The pointer is drawn into shares; kept off the numbered cells.
    execFileSync("xdotool", ["mousemove", String(caso.ancho - 20), String(caso.alto - 20)]);
    const canal = await receptor.abrir(true);
    const r = await receptor.iniciar(
      { tipo: "ventana", id: String(juego.id), altoMax: caso.alto, fps: caso.fps },
      canal.valor,
    );
    if (!r.ok) throw new Error(r.error);
    await esperar(async () => (await receptor.leer(canal.clave)).cuadros.length > 0, 30000);
    await dormir(ASENTAR_MS);
    const pids = () => arbol(app.proceso.pid);
    const t0 = Date.now();
    const [principal0, todo0] = [ticks([app.proceso.pid]), ticks(pids())];
    await dormir(SEGUNDOS * 1000);
    const [principal1, todo1] = [ticks([app.proceso.pid]), ticks(pids())];
    const t1 = Date.now();
    await app.invocar("pantalla_detener");
    await esperar(async () => (await receptor.leer(canal.clave)).fines.length > 0, 20000);
    const recibido = await receptor.leer(canal.clave);
    const llegadas = new Map(recibido.mensajes.map((m) => [m.numero, m.llegada]));
    const enVentana = recibido.cuadros.filter((c) => c.decodificado >= t0 && c.decodificado < t1);
    const medidos = enVentana.filter((c) => c.pintado !== null && enviados.has(c.pintado));
    const ordenadas = (f) => medidos.map(f).sort((a, b) => a - b);
    const alDecodificar = ordenadas((c) => c.decodificado - enviados.get(c.pintado));
    const aLaLlegada = ordenadas((c) => llegadas.get(c.numero) - enviados.get(c.pintado));
    const segundos = (t1 - t0) / 1000;
    const cpu = (a, b) => ((100 * (b - a)) / TICKS / segundos).toFixed(0);
    const ms = (v, p) => (v.length ? percentil(v, p).toFixed(1) : "-");
    const llegados = recibido.mensajes.filter((m) => m.llegada >= t0 && m.llegada < t1).length;
    return {
      caso: caso.nombre,
      "llegados/s": (llegados / segundos).toFixed(1),
      "decodificados/s": (enVentana.length / segundos).toFixed(1),
      "sin número": enVentana.length - medidos.length,
      "llegada med ms": ms(aLaLlegada, 50),
      "llegada p95 ms": ms(aLaLlegada, 95),
      "decodificado med ms": ms(alDecodificar, 50),
      "decodificado p95 ms": ms(alDecodificar, 95),
      tamaño: `${recibido.cuadros.at(-1)?.ancho}x${recibido.cuadros.at(-1)?.alto}`,
      "CPU principal %": cpu(principal0, principal1),
      "CPU con motor %": cpu(todo0, todo1),
    };
  } finally {
    await juego.cerrar();
  }
}

const app = await iniciar();
try {
  const receptor = await receptorCompartir(app);
  const filas = [];
  for (const caso of CASOS) filas.push(await medir(app, receptor, caso));
  console.table(filas);
  console.log(
    `carga media (1, 5, 15 min): ${loadavg()
      .map((v) => v.toFixed(2))
      .join(" ")}`,
  );
} finally {
  await app.cerrar();
}
