// A two-person voice call in the launcher against a minimal WebRTC page in the same engine, in the same run.
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/llamada.mjs [build folder]
// Launcher side: two launchers signed in as two friends on the local platform; one calls, the other accepts
// the ring. The caller is the one with the lower id, which makes the offer, as on the minimal page.
// Baseline: two bare Qt WebEngine windows (build/ventana_desnuda) showing bench/llamada/minima.html, which makes the launcher's moves through a WebSocket relay on the loopback: the caller rings with its
// microphone open, the callee's accept opens its microphone and goes through the relay to the caller, which
// only then offers; the answer and the candidates take the relay too (as many hops as the launcher's frames
// through the platform). The page draws the two speaking marks the launcher's call bar must draw, from the
// same meter (that is the goal's baseline: with speech in the call they flip a few times a second, and their
// redraws cost more than the rest of a call's page); each round it also makes a call without them, for
// reference. Both pairs of windows stay up for the whole run and take turns, round by round.
// Measured per call:
// - set-up: the callee's accept click to the arrival of the first audio packet on each side. Each page reads
//   its inbound-rtp stats every 20 ms; the first read with packets gives the last one's arrival time and their
//   count, 20 ms apart (Opus' frame), from which the first one's is worked out. That read itself comes a
//   few ms to a few tens later, more so on a page with a UI to draw: that moment is shown as well ("seen");
// - CPU: utime + stime of each side's process tree (main process and the engine's children) over SEGUNDOS
//   (30 by default) of the connected call, after ASENTAR seconds (3 by default), as a share of one core; and
//   both sides' sum, the whole call's.
// DETALLE=1 prints, per call, each side's steps from the click (microphone, requests, frames sent, SDP, the
// main thread busy) and each engine process's share of the CPU.
// Every engine runs with the fake audio device, fed a voice of its own (see `voz`), and the fake permission
// prompt, so no side waits on a device or on a question.
import { execFileSync, spawn } from "node:child_process";
import {
  copyFileSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";
import { iniciarPlataforma } from "../demo/servidor.mjs";
import { arbol, ticks } from "./lib/cpu.mjs";

const build = resolve(process.argv[2] ?? "build");
process.env.VELQUORA_BINARIO ??= join(build, "velquora");
// After the variable: the helper reads it when loaded.
const { entrar, esperar, iniciar, puertoLibre, puppeteer } =
  await import("../tests/e2e/lib/app.mjs");
const { WebSocketServer } = createRequire(
  resolve(import.meta.dirname, "../webui/package.json"),
)("ws");

const RONDAS = Number(process.env.RONDAS ?? 5);
const SEGUNDOS = Number(process.env.SEGUNDOS ?? 30);
const ASENTAR_MS = Number(process.env.ASENTAR ?? 3) * 1000;
const BANDERAS =
  "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream";

// What each side's microphone hears: 12 s in a voice's rhythm (syllables of 120 to 350 ms, a pause now and
// then), different on each side. The fake device's own sound, a short beep every half second, is hardly ever
// caught by the speaking meter's reading every 200 ms: a call measured with it leaves out the redraws of the
// speaking marks that a real call makes.
function voz(semilla) {
  let azar = semilla;
  const al = () => (azar = (azar * 1103515245 + 12345) >>> 0) / 2 ** 32;
  const tasa = 48000;
  const muestras = new Int16Array(tasa * 12);
  let previa = 0;
  for (let t = 0; t < muestras.length;) {
    const largo = Math.floor(tasa * (0.12 + 0.23 * al()));
    const tono = 100 + 120 * al();
    const fuerza = al() < 0.7 ? 0.15 + 0.25 * al() : 0;
    for (let k = 0; k < largo && t < muestras.length; k++, t++) {
      const x =
        fuerza *
        Math.sin((Math.PI * k) / largo) *
        (0.6 * Math.sin((2 * Math.PI * tono * t) / tasa) +
          0.4 * (2 * al() - 1));
      previa = 0.7 * previa + 0.3 * x;
      muestras[t] = Math.round(previa * 32000);
    }
  }
  const cabecera = Buffer.alloc(44);
  cabecera.write("RIFF", 0);
  cabecera.writeUInt32LE(36 + muestras.byteLength, 4);
  cabecera.write("WAVEfmt ", 8);
  cabecera.writeUInt32LE(16, 16);
  cabecera.writeUInt16LE(1, 20); // PCM
  cabecera.writeUInt16LE(1, 22); // mono
  cabecera.writeUInt32LE(tasa, 24);
  cabecera.writeUInt32LE(tasa * 2, 28);
  cabecera.writeUInt16LE(2, 32);
  cabecera.writeUInt16LE(16, 34);
  cabecera.write("data", 36);
  cabecera.writeUInt32LE(muestras.byteLength, 40);
  return Buffer.concat([cabecera, Buffer.from(muestras.buffer)]);
}
const voces = mkdtempSync(join(tmpdir(), "velquora-voces-"));
for (const lado of [0, 1])
  writeFileSync(join(voces, `voz-${lado}.wav`), voz(lado === 0 ? 11 : 29));
// The engine's switches for the caller (0) or the callee (1).
const banderas = (lado) =>
  `${BANDERAS} --use-file-for-fake-audio-capture=${join(voces, `voz-${lado}.wav`)}`;
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"]).toString());

const sel = (prueba) => `[data-prueba="${prueba}"]`;

// Put into each page before its call: every peer connection that negotiates is kept, and once armed, the
// first click and the first audio bytes received are stamped with the wall clock (both sides share it).
// With `detalle`, the steps in between are stamped too (the microphone, requests, frames sent, SDP).
function sonda(detalle) {
  if (window.__sonda) return;
  const s = { pcs: new Set(), clic: 0, audio: 0, llegada: 0, reloj: null, marcas: [] };
  window.__sonda = s;
  const marcar = detalle ? (que) => s.marcas.push([que, Date.now()]) : () => {};
  // Wraps o[m] so that each call runs antes(this, ...args) first; fin stamps the end of a promised one.
  const envolver = (o, m, antes, fin) => {
    const original = o[m];
    o[m] = function (...a) {
      const nombre = antes(this, ...a);
      const r = original.apply(this, a);
      return fin ? r.finally(() => marcar(`${nombre} done`)) : r;
    };
  };
  for (const m of ["setLocalDescription", "setRemoteDescription"])
    envolver(RTCPeerConnection.prototype, m, (pc, d) => {
      if (!s.pcs.has(pc)) {
        s.pcs.add(pc);
        pc.addEventListener("connectionstatechange", () =>
          marcar(`pc ${pc.connectionState}`),
        );
      }
      marcar(`${m} ${d?.type ?? ""}`);
    });
  if (detalle) {
    for (const m of ["createOffer", "createAnswer"])
      envolver(RTCPeerConnection.prototype, m, () => marcar(m));
    envolver(
      navigator.mediaDevices,
      "getUserMedia",
      () => (marcar("getUserMedia"), "getUserMedia"),
      true,
    );
    envolver(
      window,
      "fetch",
      (_, r) => {
        const ruta = new URL(String(r.url ?? r), location.href).pathname;
        marcar(ruta);
        return ruta;
      },
      true,
    );
    // The page's main thread busy for 50 ms or more, stamped when that began.
    new PerformanceObserver((l) => {
      for (const e of l.getEntries())
        s.marcas.push([
          `busy ${Math.round(e.duration)} ms`,
          Math.round(performance.timeOrigin + e.startTime),
        ]);
    }).observe({ type: "longtask" });
    envolver(WebSocket.prototype, "send", (_, d) =>
      marcar(`sent ${String(d).slice(0, 30)}`),
    );
  }
  document.addEventListener("click", () => (s.clic ||= Date.now()), true);
  s.armar = () => {
    s.clic = 0;
    s.audio = 0;
    s.llegada = 0;
    s.marcas = [];
    for (const pc of s.pcs)
      if (pc.connectionState === "closed") s.pcs.delete(pc);
    let leyendo = false;
    s.reloj = setInterval(async () => {
      if (leyendo) return;
      leyendo = true;
      try {
        for (const pc of s.pcs) {
          const informe = await pc.getStats();
          for (const r of informe.values())
            if (
              r.type === "inbound-rtp" &&
              r.kind === "audio" &&
              r.packetsReceived > 0
            ) {
              s.audio ||= Date.now();
              s.llegada ||=
                (r.lastPacketReceivedTimestamp ?? s.audio) -
                (r.packetsReceived - 1) * 20;
              clearInterval(s.reloj);
            }
        }
      } finally {
        leyendo = false;
      }
    }, 20);
  };
}

const armar = (pagina) => pagina.evaluate(() => window.__sonda.armar());
const leer = (pagina) =>
  pagina.evaluate(() => ({
    clic: window.__sonda.clic,
    audio: window.__sonda.audio,
    llegada: window.__sonda.llegada,
    marcas: window.__sonda.marcas,
  }));

// What a process is, for DETALLE's breakdown: the engine's --type (renderer, gpu-process, utility...) and,
// for a utility, its service.
function clase(pid) {
  try {
    const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
    const de = (p) => args.find((a) => a.startsWith(p))?.slice(p.length);
    const tipo = de("--type=") ?? "main";
    return tipo === "utility"
      ? `utility ${de("--utility-sub-type=") ?? ""}`
      : tipo;
  } catch {
    return "gone";
  }
}

// Share of one core used by each tree over the same SEGUNDOS, in percent.
async function cpu(raices) {
  await dormir(ASENTAR_MS);
  const arboles = raices.map(arbol);
  const t0 = process.hrtime.bigint();
  const a = arboles.map((pids) => pids.map((p) => ticks([p])));
  await dormir(SEGUNDOS * 1000);
  const b = arboles.map((pids) => pids.map((p) => ticks([p])));
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  const parte = (t) => (100 * t) / TICKS / s;
  if (process.env.DETALLE)
    arboles.forEach((pids, i) =>
      console.error(
        `    ${["caller", "callee"][i]} CPU: ${pids
          .map((p, k) => [clase(p), parte(b[i][k] - a[i][k])])
          .filter(([, v]) => v > 0)
          .map(([c, v]) => `${c} ${v.toFixed(1)}`)
          .join(", ")}`,
      ),
    );
  return b.map((v, i) =>
    parte(v.reduce((x, y) => x + y, 0) - a[i].reduce((x, y) => x + y, 0)),
  );
}

// Once the callee's click is stamped, the time to audio on the caller and on the callee.
async function preparacion(llama, atiende) {
  const [a, b] = await esperar(
    async () => {
      const lecturas = [await leer(llama), await leer(atiende)];
      return lecturas.every((l) => l.audio) && lecturas;
    },
    30000,
    // The stamps are the pages' own: this process (which runs the platform and the relay too) only
    // looks now and then.
    200,
  );
  if (!b.clic) throw new Error("the accept click was not seen");
  if (process.env.DETALLE)
    for (const [lado, l] of [
      ["caller", a],
      ["callee", b],
    ])
      console.error(
        `    ${lado}: ${l.marcas.map(([que, t]) => `${que} +${t - b.clic}`).join(", ")}, first packet +${Math.round(l.llegada - b.clic)}, seen +${l.audio - b.clic}`,
      );
  return {
    llegada: [a.llegada - b.clic, b.llegada - b.clic],
    visto: [a.audio - b.clic, b.audio - b.clic],
  };
}

// ---- the launcher ------------------------------------------------------------------------------------

async function abrirLaunchers() {
  const plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
  const cuentas = [
    { username: "ana", email: "ana@bench.test", password: "clave-segura-1" },
    { username: "beto", email: "beto@bench.test", password: "clave-segura-2" },
  ];
  const usuarios = cuentas.map(
    (c) => plataforma.control.crearUsuario(c).usuario,
  );
  // The platform's ids are random and the lower one makes the offer: the caller is the account with the
  // lower id, so it offers once the accept reaches it, as the minimal page's caller does.
  if (usuarios[0].id > usuarios[1].id) {
    cuentas.reverse();
    usuarios.reverse();
  }
  const beto = usuarios[1];
  plataforma.control.hacerAmigos(cuentas[0].email, cuentas[1].email);
  const apps = [];
  for (const [lado, c] of cuentas.entries()) {
    const app = await iniciar({
      entorno: {
        VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones),
        QTWEBENGINE_CHROMIUM_FLAGS: banderas(lado),
      },
    });
    apps.push(app);
    app.pagina.setDefaultTimeout(30000);
    await entrar(app.pagina, c.email, c.password);
    await esperar(
      () =>
        plataforma.control
          .conexiones(c.email)
          .some((x) => x.abierta && x.autenticada),
      30000,
    );
    await app.pagina.evaluate(sonda, Boolean(process.env.DETALLE));
  }
  const [pa, pb] = apps.map((a) => a.pagina);
  return {
    nombre: "launcher",
    async llamada() {
      if (!(await pa.$(sel("boton-llamar")))) {
        await (await pa.waitForSelector(sel("boton-amigos"))).click();
        await (await pa.waitForSelector(sel(`amigo-${beto.id}`))).click();
      }
      await (await pa.waitForSelector(sel("boton-llamar"))).click();
      const llamada = await esperar(() =>
        plataforma.control.llamadas().find((l) => l.sonando.length > 0),
      );
      const atender = await pb.waitForSelector(
        sel(`llamada-atender-${llamada.id}`),
      );
      await armar(pa);
      await armar(pb);
      await atender.click();
      const ms = await preparacion(pa, pb);
      const cpus = await cpu(apps.map((a) => a.proceso.pid));
      await (await pa.waitForSelector(sel("llamada-colgar"))).click();
      for (const p of [pa, pb])
        await esperar(async () => (await p.$(sel("barra-llamada"))) === null);
      return { ms, cpus };
    },
    async cerrar() {
      for (const a of apps) await a.cerrar();
      await plataforma.detener();
    },
  };
}

// ---- the minimal page --------------------------------------------------------------------------------

async function abrirMinimas() {
  const relevo = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((ok) => relevo.on("listening", ok));
  relevo.on("connection", (ws) =>
    ws.on("message", (datos) => {
      for (const otro of relevo.clients)
        if (otro !== ws && otro.readyState === 1) otro.send(String(datos));
    }),
  );
  const direccion = `ws://127.0.0.1:${relevo.address().port}`;
  const raiz = mkdtempSync(join(tmpdir(), "velquora-llamada-"));
  copyFileSync(
    resolve(import.meta.dirname, "llamada/minima.html"),
    join(raiz, "index.html"),
  );
  const ventanas = [];
  for (let i = 0; i < 2; i++) {
    const puerto = await puertoLibre();
    const casa = mkdtempSync(join(tmpdir(), "velquora-llamada-casa-"));
    const env = {
      ...process.env,
      HOME: casa,
      XDG_RUNTIME_DIR: casa,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${puerto}`,
      QTWEBENGINE_CHROMIUM_FLAGS: banderas(i),
      VELQUORA_MEDIR_QUEDARSE: "1",
      // Drawn as the launcher draws where OpenGL runs on the CPU (as under Xvfb): Qt's OpenGL path there
      // costs about ten times as much for each redraw of a speaking mark.
      QT_QUICK_BACKEND: "software",
    };
    if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
    const proceso = spawn(join(build, "ventana_desnuda"), [raiz], {
      env,
      stdio: "ignore",
    });
    const navegador = await esperar(() =>
      puppeteer.connect({
        browserURL: `http://127.0.0.1:${puerto}`,
        defaultViewport: null,
      }),
    );
    const pagina = await esperar(async () => {
      for (const p of await navegador.pages())
        if (
          p.url() === "velquora://app/index.html" &&
          (await p.evaluate(() => document.readyState)) === "complete"
        )
          return p;
      return null;
    });
    pagina.setDefaultTimeout(30000);
    ventanas.push({ proceso, navegador, pagina, casa });
  }
  const [pa, pb] = ventanas.map((v) => v.pagina);
  // The same two windows serve both pages, one call at a time.
  const llamada = (marcas) => async () => {
    for (const p of [pa, pb]) {
      await p.evaluate(sonda, Boolean(process.env.DETALLE));
      await p.evaluate((d, m) => window.iniciar(d, m), direccion, marcas);
    }
    await pa.click("#llamar");
    await pb.waitForSelector("#atender:not([disabled])");
    await armar(pa);
    await armar(pb);
    await pb.click("#atender");
    const ms = await preparacion(pa, pb);
    const cpus = await cpu(ventanas.map((v) => v.proceso.pid));
    // A fresh page for the next round, as a hung-up call leaves nothing behind.
    for (const p of [pa, pb]) {
      await p.evaluate(() => window.colgar());
      await p.reload({ waitUntil: "load" });
    }
    return { ms, cpus };
  };
  const cerrar = async () => {
    for (const v of ventanas) {
      v.navegador.disconnect();
      v.proceso.kill("SIGTERM");
      await new Promise((ok) =>
        v.proceso.exitCode !== null ? ok() : v.proceso.on("exit", ok),
      );
      rmSync(v.casa, { recursive: true, force: true });
    }
    relevo.close();
    rmSync(raiz, { recursive: true, force: true });
  };
  return [
    { nombre: "minimal page", llamada: llamada(true), cerrar },
    {
      nombre: "minimal page without speaking marks",
      llamada: llamada(false),
      cerrar: async () => {},
    },
  ];
}

// ---- the run -----------------------------------------------------------------------------------------

const mediana = (xs) => {
  const o = [...xs].sort((a, b) => a - b);
  const m = o.length >> 1;
  return o.length % 2 ? o[m] : (o[m - 1] + o[m]) / 2;
};

const cargaAntes = loadavg();
const lados = [await abrirLaunchers(), ...(await abrirMinimas())];
const datos = new Map(lados.map((l) => [l, []]));
try {
  // One call each, not counted: the first call of a process brings its code and devices up.
  for (const l of lados) await l.llamada();
  for (let r = 1; r <= RONDAS; r++)
    for (const l of lados) {
      const d = await l.llamada();
      datos.get(l).push(d);
      console.error(
        `  round ${r}, ${l.nombre}: set-up ${d.ms.llegada.map(Math.round).join(" / ")} ms (seen ${d.ms.visto.join(" / ")}), CPU ${d.cpus.map((c) => c.toFixed(1)).join(" / ")} %`,
      );
    }
} finally {
  for (const l of lados) await l.cerrar();
  rmSync(voces, { recursive: true, force: true });
}
const cargaDespues = loadavg();

const filas = [
  ["set-up, caller (ms)", (d) => d.ms.llegada[0]],
  ["set-up, callee (ms)", (d) => d.ms.llegada[1]],
  ["set-up, both flowing (ms)", (d) => Math.max(...d.ms.llegada)],
  ["audio seen by the page, caller (ms)", (d) => d.ms.visto[0]],
  ["audio seen by the page, callee (ms)", (d) => d.ms.visto[1]],
  ["CPU, caller (% of a core)", (d) => d.cpus[0]],
  ["CPU, callee (% of a core)", (d) => d.cpus[1]],
  // With the same beep on both sides, the engine's microphone thread (its capture and echo cancelling) weighed
  // about 10 points more on one side of a call than on the other, the side changing from call to call on
  // either page: the whole call's CPU does not swing with such a shift.
  ["CPU, whole call (% of a core)", (d) => d.cpus[0] + d.cpus[1]],
];
const launcher = datos.get(lados[0]);
const cifra = (v) => (v >= 100 ? v.toFixed(0) : v.toFixed(1));
console.log(
  `voice call, ${RONDAS} interleaved rounds, CPU over ${SEGUNDOS} s (goal: each set-up and CPU ratio against the minimal page <= 1.2; "seen" and the page without speaking marks are for reference); ` +
    `load average ${cargaAntes.map((c) => c.toFixed(2)).join(" ")} before, ` +
    `${cargaDespues.map((c) => c.toFixed(2)).join(" ")} after`,
);
// A round's calls run back to back, so a slow spell of the machine's tends to reach them all: the median of
// each round's own ratio is steadier than the ratio of the medians.
const razon = (a, b) => (b > 0 ? (a / b).toFixed(2) : "inf");
for (const base of lados.slice(1)) {
  console.log(
    `\n| measure | launcher median (min) | ${base.nombre} median (min) | ratio of medians | median of the rounds' ratios |`,
  );
  console.log("|---|---|---|---|---|");
  for (const [nombre, de] of filas) {
    const a = launcher.map(de);
    const b = datos.get(base).map(de);
    const porRonda = mediana(a.map((x, i) => x / b[i]));
    console.log(
      `| ${nombre} | ${cifra(mediana(a))} (${cifra(Math.min(...a))}) | ${cifra(mediana(b))} (${cifra(Math.min(...b))}) | ${razon(mediana(a), mediana(b))} | ${porRonda.toFixed(2)} |`,
    );
  }
}
process.exit(0);
