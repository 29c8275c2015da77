// A private PulseAudio server for one test: silent sinks standing in for speakers and a microphone made from
// one sink's monitor (the engine lists no monitor as a microphone). Programs reach it through PULSE_SERVER.
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { esperar } from "./app.mjs";

export async function iniciarSonido({ altavoces = ["altavoz1", "altavoz2"] } = {}) {
  const carpeta = mkdtempSync(join(tmpdir(), "velquora-pulse-"));
  const run = join(carpeta, "run");
  mkdirSync(run);
  mkdirSync(join(carpeta, "home"));
  const socket = join(run, "native");
  const sumidero = (n) => `load-module module-null-sink sink_name=${n} sink_properties=device.description=${n}\n`;
  writeFileSync(
    join(carpeta, "servidor.pa"),
    `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}\n` +
      sumidero("micro") +
      altavoces.map(sumidero).join("") +
      "load-module module-remap-source master=micro.monitor source_name=microfono source_properties=device.description=microfono\n" +
      `set-default-sink ${altavoces[0]}\nset-default-source microfono\n`,
  );
  // As root the daemon only warns; --system would need the system's own setup.
  const servidor = spawn(
    "pulseaudio",
    [
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--disable-shm=yes",
      "-F",
      join(carpeta, "servidor.pa"),
    ],
    { env: { ...process.env, HOME: join(carpeta, "home"), XDG_RUNTIME_DIR: run }, stdio: "ignore" },
  );
  const PULSE_SERVER = `unix:${socket}`;
  const pactl = (...args) => execFileSync("pactl", args, { env: { ...process.env, PULSE_SERVER }, encoding: "utf8" });
  await esperar(() => pactl("info").includes("Server String"), 10000);
  const lista = (que) => JSON.parse(pactl("-f", "json", "list", que));
  return {
    PULSE_SERVER,
    pactl,
    lista,
    /** The sinks the streams of the given processes play on, by sink name. */
    sumiderosDe(pids) {
      const nombres = new Map(lista("sinks").map((s) => [s.index, s.name]));
      return lista("sink-inputs")
        .filter((e) => pids.includes(Number(e.properties["application.process.id"])))
        .map((e) => nombres.get(e.sink));
    },
    /** Plays a sine tone into a sink until the answer's `parar` (the microphone made from "micro" hears it). */
    tono(sink = "micro", hz = 440) {
      const rate = 48000;
      const muestras = Buffer.alloc(rate * 2 * 30);
      for (let i = 0; i < rate * 30; i++)
        muestras.writeInt16LE(Math.round(16000 * Math.sin((2 * Math.PI * hz * i) / rate)), i * 2);
      const pacat = spawn(
        "pacat",
        ["--playback", `--device=${sink}`, "--format=s16le", `--rate=${rate}`, "--channels=1"],
        {
          env: { ...process.env, PULSE_SERVER },
          stdio: ["pipe", "ignore", "ignore"],
        },
      );
      pacat.stdin.on("error", () => {});
      pacat.stdin.end(muestras);
      return { parar: () => pacat.kill("SIGTERM") };
    },
    cerrar() {
      servidor.kill("SIGTERM");
      rmSync(carpeta, { recursive: true, force: true });
    },
  };
}
