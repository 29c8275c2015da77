// The ringtones: short sine beeps repeated, one tone at a time, on the calls' shared audio context.
import type { AudioCompartido } from "./audioCompartido";

export type TipoTono = "entrante" | "saliente";

export interface Tono {
  frecuencia: number;
  pico: number;
  /** Seconds from the beep's start: the peak is held until `hasta`, has faded by `desvanece`. */
  hasta: number;
  desvanece: number;
  cadaMs: number;
}

export const TONOS: Readonly<Record<TipoTono, Tono>> = {
  entrante: { frecuencia: 740, pico: 0.15, hasta: 0.4, desvanece: 0.5, cadaMs: 1500 },
  saliente: { frecuencia: 440, pico: 0.06, hasta: 1.0, desvanece: 1.1, cadaMs: 3000 },
};

/** An exponential ramp cannot start or end at 0: this is the silence it starts from and falls to. */
export const GANANCIA_MINIMA = 0.0001;
const SUBIDA_S = 0.03;
const PARADA_S = 1.2;

export interface TonosLlamada {
  sonar(tipo: TipoTono): void;
  parar(): void;
  /** The tone playing now, if any. */
  sonando(): TipoTono | null;
}

type Temporizadores = Pick<typeof globalThis, "setInterval" | "clearInterval">;

export function crearTonos(audio: AudioCompartido, temporizadores: Temporizadores = globalThis): TonosLlamada {
  let tipoActual: TipoTono | null = null;
  let repeticion: ReturnType<typeof setInterval> | null = null;
  let ultimo: OscillatorNode | null = null;

  function pitido(ctx: AudioContext, tono: Tono) {
    const osc = ctx.createOscillator();
    const ganancia = ctx.createGain();
    const t = ctx.currentTime;
    osc.type = "sine";
    osc.frequency.value = tono.frecuencia;
    ganancia.gain.setValueAtTime(GANANCIA_MINIMA, t);
    ganancia.gain.exponentialRampToValueAtTime(tono.pico, t + SUBIDA_S);
    ganancia.gain.setValueAtTime(tono.pico, t + tono.hasta);
    ganancia.gain.exponentialRampToValueAtTime(GANANCIA_MINIMA, t + tono.desvanece);
    osc.connect(ganancia);
    ganancia.connect(ctx.destination);
    osc.start(t);
    osc.stop(t + PARADA_S);
    ultimo = osc;
  }

  function parar() {
    if (repeticion !== null) temporizadores.clearInterval(repeticion);
    repeticion = null;
    tipoActual = null;
    try {
      ultimo?.stop();
    } catch {
      // already stopped by its own schedule
    }
    ultimo = null;
  }

  return {
    sonar(tipo) {
      // Asked again while it rings (a second incoming call), it goes on rather than beeping twice.
      if (tipoActual === tipo) return;
      parar();
      const ctx = audio.contexto();
      if (!ctx) return;
      const tono = TONOS[tipo];
      tipoActual = tipo;
      const beep = () => {
        try {
          pitido(ctx, tono);
        } catch {
          // a closed or broken context: the call goes on without its tone
        }
      };
      beep();
      repeticion = temporizadores.setInterval(beep, tono.cadaMs);
    },
    parar,
    sonando: () => tipoActual,
  };
}
