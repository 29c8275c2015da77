// The community's three short sounds, made on the spot (no sound files): the message chime, the activity
// card chime and the achievement chord. Each has its own audio context, closed when it has ended; any
// failure of the audio platform is ignored and nothing plays.

type ConstructorAudio = new () => AudioContext;

interface Nota {
  tipo: OscillatorType;
  /** Start and, when it rises, the pitch it reaches and when. */
  desde: number;
  hasta?: number;
  subida?: number;
  /** Start offset in seconds. */
  empieza: number;
}

interface Sonido {
  notas: Nota[];
  pico: number;
  ataque: number;
  caida: number;
  fin: number;
  /** When the context is closed, in ms after the start. */
  cierre: number;
}

export const SONIDOS = {
  mensaje: {
    notas: [{ tipo: "sine", desde: 880, hasta: 1320, subida: 0.08, empieza: 0 }],
    pico: 0.12,
    ataque: 0.02,
    caida: 0.35,
    fin: 0.4,
    cierre: 500,
  },
  tarjeta: {
    notas: [{ tipo: "triangle", desde: 660, hasta: 990, subida: 0.12, empieza: 0 }],
    pico: 0.08,
    ataque: 0.02,
    caida: 0.3,
    fin: 0.32,
    cierre: 420,
  },
  logro: {
    notas: [523.25, 659.25, 783.99].map((desde, i) => ({ tipo: "triangle", desde, empieza: i * 0.09 })),
    pico: 0.09,
    ataque: 0.03,
    caida: 0.7,
    fin: 0.7,
    cierre: 900,
  },
} satisfies Record<string, Sonido>;

export function crearSonidos(entorno: { Audio?: () => ConstructorAudio | undefined } = {}) {
  const constructor = entorno.Audio ?? (() => (typeof AudioContext === "undefined" ? undefined : AudioContext));

  function tocar(s: Sonido) {
    let ctx: AudioContext | null = null;
    try {
      const Audio = constructor();
      if (!Audio) return;
      ctx = new Audio();
      const t = ctx.currentTime;
      const volumen = ctx.createGain();
      volumen.gain.setValueAtTime(0.0001, t);
      volumen.gain.exponentialRampToValueAtTime(s.pico, t + s.ataque);
      volumen.gain.exponentialRampToValueAtTime(0.0001, t + s.caida);
      volumen.connect(ctx.destination);
      for (const n of s.notas) {
        const osc = ctx.createOscillator();
        osc.type = n.tipo;
        osc.frequency.setValueAtTime(n.desde, t + n.empieza);
        if (n.hasta !== undefined) osc.frequency.exponentialRampToValueAtTime(n.hasta, t + n.empieza + (n.subida ?? 0));
        osc.connect(volumen);
        osc.start(t + n.empieza);
        osc.stop(t + s.fin);
      }
      const cerrar = ctx;
      setTimeout(() => void cerrar.close().catch(() => {}), s.cierre);
    } catch {
      void ctx?.close().catch(() => {});
    }
  }

  return {
    mensaje: () => tocar(SONIDOS.mensaje),
    tarjeta: () => tocar(SONIDOS.tarjeta),
    logro: () => tocar(SONIDOS.logro),
  };
}

export type Sonidos = ReturnType<typeof crearSonidos>;
