// The one audio context of the calls: the ringtones and every level meter share it. Made on first need and
// never closed, since a page may only hold a few and each one started costs the sound server a stream.
// A running context renders all the time, heard or not: it rests (suspended) while nothing needs it.

export interface AudioCompartido {
  /** The context, made now if not yet, and running; null when the page cannot make one. */
  contexto(): AudioContext | null;
  /** Whether a ring or a call needs the context now: it is woken, or suspended until it is needed again. */
  enUso(necesario: boolean): void;
}

export type ConstructorAudio = new (opciones?: AudioContextOptions) => AudioContext;

// Beeps and a meter read every 200 ms need no low latency: larger buffers wake the audio thread less often.
const OPCIONES: AudioContextOptions = { latencyHint: "playback" };

export function crearAudioCompartido(Constructor: ConstructorAudio | null): AudioCompartido {
  let ctx: AudioContext | null = null;
  /** Suspended by us: its state reads "running" until the engine has done it, yet it needs waking. */
  let reposando = false;
  const despertar = () => {
    // Made before any click, it may start suspended: nothing would sound and every level would read 0.
    if (ctx && (reposando || ctx.state === "suspended")) ctx.resume().catch(() => {});
    reposando = false;
  };
  return {
    contexto() {
      if (!ctx && Constructor) {
        try {
          ctx = new Constructor(OPCIONES);
        } catch {
          return null;
        }
      }
      despertar();
      return ctx;
    },
    enUso(necesario) {
      if (necesario) despertar();
      else if (ctx && !reposando && ctx.state === "running") {
        reposando = true;
        ctx.suspend().catch(() => {});
      }
    },
  };
}
