// The share's quality profile: the row a reading asks for, when a change is taken, and what the connections'
// statistics are read as.
import { describe, expect, it, vi } from "vitest";
import {
  CADA_CALIDAD_MS,
  FILA_INICIAL,
  ajustarEmisor,
  decidirCalidad,
  filaPedida,
  leerCalidad,
  perfilesCompartir,
  relojCalidad,
  type EstadoCalidad,
  type LecturaCalidad,
} from "../../../../src/comunidad/llamadas/calidadCompartir";
import { EmisorFalso, PcFalsa } from "./falsosLlamada";

const M = 1_000_000;
const lectura = (mbit: number | null, cpu = false): LecturaCalidad => ({
  bitrate: mbit === null ? null : mbit * M,
  cpu,
});

/** The rows taken over a run of readings from a native share's start. */
function recorrer(lecturas: LecturaCalidad[]): (number | null)[] {
  let estado: EstadoCalidad = { fila: FILA_INICIAL, mejores: 0 };
  return lecturas.map((l) => {
    const paso = decidirCalidad(estado, l);
    estado = paso.estado;
    return paso.tomar;
  });
}

describe("the row a reading asks for", () => {
  it.each([
    [9, false, 0],
    [7, false, 0],
    [6.99, false, 1],
    [4, false, 1],
    [2, false, 2],
    [1.5, false, 3],
    [0, false, 3],
    [9, true, 1],
    [5, true, 1],
    [1, true, 3],
  ])("%s Mbit/s, cpu-limited %s → row %s", (mbit, cpu, fila) => {
    expect(filaPedida({ bitrate: mbit * M, cpu })).toBe(fila);
  });
});

describe("when a change is taken", () => {
  it.each<[string, LecturaCalidad[], (number | null)[]]>([
    ["8, 5, 8 Mbit/s rise to 1080p60 at the third reading", [lectura(8), lectura(5), lectura(8)], [null, null, 0]],
    ["two high readings in a row rise", [lectura(8), lectura(8)], [null, 0]],
    ["1.5 Mbit/s drops to 720p15 at once", [lectura(1.5)], [3]],
    ["no reading changes nothing, nor the count", [lectura(8), lectura(null), lectura(8)], [null, null, 0]],
    ["a drop resets the count", [lectura(8), lectura(3), lectura(8), lectura(8)], [null, 2, null, 0]],
    [
      "cpu-limited at 9 Mbit/s stays at 1080p30",
      [lectura(9, true), lectura(9, true), lectura(9, true)],
      [null, null, null],
    ],
    [
      "after a drop, two better readings climb back one target at a time",
      [lectura(1), lectura(5), lectura(2.5), lectura(5), lectura(5)],
      [3, null, 2, null, 1],
    ],
  ])("%s", (_nombre, lecturas, tomadas) => {
    expect(recorrer(lecturas)).toEqual(tomadas);
  });

  it("the profiles are the four rows from best to worst", () => {
    expect(perfilesCompartir.map((p) => [p.alto, p.fps, p.desde])).toEqual([
      [1080, 60, 7 * M],
      [1080, 30, 4 * M],
      [720, 30, 2 * M],
      [720, 15, 0],
    ]);
  });
});

describe("reading the connections", () => {
  const par = (estadisticas: Record<string, unknown>[] | Error) => {
    const pc = new PcFalsa();
    pc.estadisticas = estadisticas;
    return pc as unknown as RTCPeerConnection;
  };

  it("takes the lowest nominated bitrate and any cpu-limited video encoder; a failing connection adds nothing", async () => {
    const lectura = await leerCalidad([
      par([
        { type: "candidate-pair", nominated: true, availableOutgoingBitrate: 8 * M },
        { type: "candidate-pair", nominated: false, availableOutgoingBitrate: 1 * M },
        { type: "outbound-rtp", kind: "audio", qualityLimitationReason: "cpu" },
      ]),
      par(new Error("cerrada")),
      par([
        { type: "candidate-pair", nominated: true, availableOutgoingBitrate: 5 * M },
        { type: "candidate-pair", nominated: true, availableOutgoingBitrate: "9" },
        { type: "outbound-rtp", kind: "video", qualityLimitationReason: "cpu" },
      ]),
    ]);
    expect(lectura).toEqual({ bitrate: 5 * M, cpu: true });
    expect(
      await leerCalidad([par([{ type: "outbound-rtp", kind: "video", qualityLimitationReason: "bandwidth" }])]),
    ).toEqual({ bitrate: null, cpu: false });
  });

  it("caps the sender's one encoding, keeping its other fields; a refusal is swallowed", async () => {
    const emisor = new EmisorFalso(null);
    emisor.parametros = { transactionId: "t", encodings: [{ active: true, rid: "a" }, { rid: "b" }] };
    await ajustarEmisor(emisor as unknown as RTCRtpSender, perfilesCompartir[2]);
    expect(emisor.parametros).toEqual({
      transactionId: "t",
      encodings: [{ active: true, rid: "a", maxBitrate: 9 * M, maxFramerate: 30 }],
      degradationPreference: "balanced",
    });
    emisor.fallaParametros = new Error("InvalidModificationError");
    await expect(ajustarEmisor(emisor as unknown as RTCRtpSender, perfilesCompartir[0])).resolves.toBeUndefined();
  });
});

describe("the timer", () => {
  it("reads every interval, never two at once, and stops for good", async () => {
    vi.useFakeTimers();
    try {
      const tomadas: number[] = [];
      let soltar: (l: LecturaCalidad) => void = () => {};
      const leer = vi.fn(() => new Promise<LecturaCalidad>((r) => (soltar = r)));
      const reloj = relojCalidad(globalThis, FILA_INICIAL, leer, (f) => tomadas.push(f));
      await vi.advanceTimersByTimeAsync(CADA_CALIDAD_MS - 1);
      expect(leer).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(leer).toHaveBeenCalledTimes(1);
      // Still reading: the next tick does not start another.
      await vi.advanceTimersByTimeAsync(CADA_CALIDAD_MS);
      expect(leer).toHaveBeenCalledTimes(1);
      soltar(lectura(1));
      await vi.advanceTimersByTimeAsync(0);
      expect(tomadas).toEqual([3]);
      await vi.advanceTimersByTimeAsync(CADA_CALIDAD_MS);
      expect(leer).toHaveBeenCalledTimes(2);
      // A reading that lands after the stop is dropped.
      reloj.detener();
      soltar(lectura(1.5));
      await vi.advanceTimersByTimeAsync(CADA_CALIDAD_MS * 3);
      expect(leer).toHaveBeenCalledTimes(2);
      expect(tomadas).toEqual([3]);
    } finally {
      vi.useRealTimers();
    }
  });
});
