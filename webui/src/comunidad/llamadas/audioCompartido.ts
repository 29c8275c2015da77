// The one audio context of the calls: the ringtones and every level meter share it. Made on first need and
// never closed, since a page may only hold a few and each one started costs the sound server a stream.

export interface AudioCompartido {
  /** The context, made now if not yet; null when the page cannot make one. */
  contexto(): AudioContext | null;
}

export function crearAudioCompartido(Constructor: (new () => AudioContext) | null): AudioCompartido {
  let ctx: AudioContext | null = null;
  return {
    contexto() {
      if (!ctx && Constructor) {
        try {
          ctx = new Constructor();
        } catch {
          return null;
        }
      }
      // Made before any click, it may start suspended: nothing would sound and every level would read 0.
      if (ctx?.state === "suspended") ctx.resume().catch(() => {});
      return ctx;
    },
  };
}
