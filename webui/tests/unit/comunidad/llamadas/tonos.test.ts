// The ringtones' beeps and schedule, one tone at a time, and the level the speaking meter reads.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { crearAudioCompartido } from "../../../../src/comunidad/llamadas/audioCompartido";
import { cambiosDeHabla, crearAnalizador, nivelRms } from "../../../../src/comunidad/llamadas/medidorVoz";
import { crearTonos, type TipoTono } from "../../../../src/comunidad/llamadas/tonosLlamada";
import type { EstadoLlamadas, RemotoLlamada } from "../../../../src/comunidad/llamadas/tiposLlamada";
import { audioFalso } from "./entornoVozFalso";
import { flujoFalso } from "./falsosLlamada";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function preparar() {
  const audio = audioFalso();
  const tonos = crearTonos(crearAudioCompartido(audio.AudioContext));
  const pitidos = () => audio.contextos.flatMap((c) => c.pitidos);
  return { audio, tonos, pitidos };
}

describe("a beep", () => {
  it.each<[TipoTono, number, number, number, number]>([
    ["entrante", 740, 0.15, 0.4, 0.5],
    ["saliente", 440, 0.06, 1.0, 1.1],
  ])("%s: %d Hz, peak %d held to %d s, faded by %d s, stopped at 1.2 s", (tipo, hz, pico, hasta, fin) => {
    const { tonos, pitidos, audio } = preparar();
    tonos.sonar(tipo);
    expect(pitidos()).toHaveLength(1);
    const t = audio.contextos[0].currentTime;
    const [p] = pitidos();
    expect(p).toMatchObject({ frecuencia: hz, tipo: "sine", empieza: t, alParlante: true });
    expect(p.paradas).toEqual([t + 1.2]);
    expect(p.ganancia).toEqual([
      ["fijar", 0.0001, t],
      ["rampa", pico, t + 0.03],
      ["fijar", pico, t + hasta],
      ["rampa", 0.0001, t + fin],
    ]);
  });
});

describe("the schedule", () => {
  it.each<[TipoTono, number]>([
    ["entrante", 1500],
    ["saliente", 3000],
  ])("%s beeps at once, then every %d ms until stopped", async (tipo, cada) => {
    const { tonos, pitidos } = preparar();
    tonos.sonar(tipo);
    await vi.advanceTimersByTimeAsync(cada - 1);
    expect(pitidos()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(pitidos()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(cada * 2);
    expect(pitidos()).toHaveLength(4);
    tonos.parar();
    // The beep under way is cut too.
    expect(pitidos()[3].paradas).toContain(undefined);
    await vi.advanceTimersByTimeAsync(cada * 5);
    expect(pitidos()).toHaveLength(4);
    expect(tonos.sonando()).toBeNull();
  });

  it("a new tone replaces the one ringing; the same tone again does not beep twice", async () => {
    const { tonos, pitidos } = preparar();
    tonos.sonar("entrante");
    tonos.sonar("entrante");
    expect(pitidos()).toHaveLength(1);
    tonos.sonar("saliente");
    expect(tonos.sonando()).toBe("saliente");
    await vi.advanceTimersByTimeAsync(3000);
    expect(pitidos().map((p) => p.frecuencia)).toEqual([740, 440, 440]);
  });

  it("stopping with nothing ringing is harmless, and a tone may start again", () => {
    const { tonos, pitidos } = preparar();
    tonos.parar();
    tonos.sonar("saliente");
    tonos.parar();
    tonos.sonar("saliente");
    expect(pitidos()).toHaveLength(2);
  });

  it("without an audio context nothing plays and nothing throws", async () => {
    const tonos = crearTonos(crearAudioCompartido(null));
    tonos.sonar("entrante");
    expect(tonos.sonando()).toBeNull();
    await vi.advanceTimersByTimeAsync(5000);
  });

  it("a context that cannot be made counts as none, and is tried again later", () => {
    let intentos = 0;
    const audio = audioFalso();
    const Falla = class {
      constructor() {
        if (intentos++ === 0) throw new Error("no audio");
        return new audio.AudioContext();
      }
    } as unknown as new () => AudioContext;
    const compartido = crearAudioCompartido(Falla);
    expect(compartido.contexto()).toBeNull();
    const ctx = compartido.contexto();
    expect(ctx).not.toBeNull();
    expect(compartido.contexto()).toBe(ctx);
  });

  it("a suspended context is resumed when used", () => {
    const audio = audioFalso();
    const compartido = crearAudioCompartido(audio.AudioContext);
    const ctx = compartido.contexto()!;
    (ctx as unknown as { state: string }).state = "suspended";
    compartido.contexto();
    expect(ctx.state).toBe("running");
  });
});

describe("the shared context resting", () => {
  const hacer = () => {
    const audio = audioFalso();
    return { audio, compartido: crearAudioCompartido(audio.AudioContext) };
  };
  const ordenes = (audio: ReturnType<typeof audioFalso>) => audio.contextos[0].ordenes;

  it("is made for playback, not for low latency", () => {
    const { audio, compartido } = hacer();
    compartido.contexto();
    expect(audio.contextos[0].opciones).toEqual({ latencyHint: "playback" });
  });

  it("is never made just to rest or wake", () => {
    const { audio, compartido } = hacer();
    compartido.enUso(false);
    compartido.enUso(true);
    expect(audio.contextos).toHaveLength(0);
  });

  it("rests once when not needed, and wakes when needed or used", () => {
    const { audio, compartido } = hacer();
    const ctx = compartido.contexto()!;
    compartido.enUso(false);
    compartido.enUso(false);
    expect(ctx.state).toBe("suspended");
    expect(ordenes(audio)).toEqual(["suspend"]);
    compartido.enUso(true);
    expect(ctx.state).toBe("running");
    compartido.enUso(false);
    compartido.contexto();
    expect(ordenes(audio)).toEqual(["suspend", "resume", "suspend", "resume"]);
    expect(ctx.state).toBe("running");
  });

  it("needed again before the engine has suspended it: it is woken all the same", () => {
    const { audio, compartido } = hacer();
    const ctx = compartido.contexto()!;
    compartido.enUso(false);
    // The engine has not got round to it: the state still reads running.
    (ctx as unknown as { state: string }).state = "running";
    compartido.enUso(true);
    expect(ordenes(audio)).toEqual(["suspend", "resume"]);
  });
});

describe("the level meter", () => {
  it.each<[string, number[], number]>([
    ["silence", [128, 128, 128, 128], 0],
    ["no samples", [], 0],
    ["full swing", [0, 0], 1],
    ["half swing both ways", [192, 64], 0.5],
    ["a quarter one way", [160, 128, 160, 128], Math.sqrt(0.0625 / 2)],
  ])("%s", (_c, muestras, nivel) => {
    expect(nivelRms(new Uint8Array(muestras))).toBeCloseTo(nivel, 10);
  });

  it("reads the stream through an analyser of 512 that does not reach the speakers", () => {
    const audio = audioFalso();
    const ctx = new audio.AudioContext();
    const flujo = flujoFalso(192);
    const espia = vi.spyOn(ctx, "createAnalyser");
    const a = crearAnalizador(ctx, flujo as unknown as MediaStream)!;
    expect(espia.mock.results[0].value.fftSize).toBe(512);
    expect(a.nivel()).toBeCloseTo(0.5, 10);
    a.soltar();
    expect(audio.contextos[0].fuentesSueltas).toBe(1);
    expect(crearAnalizador(ctx, {} as MediaStream)).toBeNull();
    expect(crearAnalizador(null, flujo as unknown as MediaStream)).toBeNull();
  });

  const remoto = (hablando: boolean): RemotoLlamada => ({
    usuario: "x",
    silenciado: false,
    hablando,
    volumen: 1,
    conectado: true,
  });
  const estado = (
    silenciado: boolean,
    hablandoYo: boolean,
    remotos: Record<string, boolean>,
  ): Pick<EstadoLlamadas, "silenciado" | "hablandoYo" | "remotos"> => ({
    silenciado,
    hablandoYo,
    remotos: Object.fromEntries(Object.entries(remotos).map(([k, v]) => [k, remoto(v)])),
  });

  it.each<[string, ReturnType<typeof estado>, number, [string, number][], null | [boolean, Record<string, boolean>]]>([
    ["all quiet, nothing changes", estado(false, false, { a: false }), 0.01, [["a", 0.02]], null],
    ["the threshold itself is not speech", estado(false, false, { a: false }), 0.04, [["a", 0.04]], null],
    ["I start speaking", estado(false, false, { a: false }), 0.05, [], [true, { a: false }]],
    ["muted, my level does not count", estado(true, false, {}), 0.9, [], null],
    ["muted while flagged: the flag drops", estado(true, true, {}), 0.9, [], [false, {}]],
    [
      "a peer starts and another stops",
      estado(false, false, { a: false, b: true }),
      0,
      [["a", 0.3]],
      [false, { a: true, b: false }],
    ],
    ["a peer without a level is silent", estado(false, false, { a: true }), 0, [], [false, { a: false }]],
  ])("%s", (_c, antes, mio, niveles, esperado) => {
    const r = cambiosDeHabla(antes, mio, new Map(niveles));
    if (esperado === null) {
      expect(r).toBeNull();
      return;
    }
    expect(r?.hablandoYo).toBe(esperado[0]);
    expect(Object.fromEntries(Object.entries(r!.remotos).map(([k, v]) => [k, v.hablando]))).toEqual(esperado[1]);
  });
});
