// A request given up after a while. AbortSignal.timeout is newer than the shell's engine (Chromium 102),
// where calling it throws before any request goes out.

/** A signal that aborts after `ms` with a TimeoutError; `soltar` stops the clock once the answer is in. */
export function senalConPlazo(ms: number): { signal: AbortSignal; soltar(): void } {
  const control = new AbortController();
  const plazo = setTimeout(() => control.abort(new DOMException("plazo vencido", "TimeoutError")), ms);
  return { signal: control.signal, soltar: () => clearTimeout(plazo) };
}

/**
 * What `hacer` answers, or a TimeoutError after `ms`. A step that cannot be stopped (the shell's upload) is
 * left behind: its late answer is heard by nobody.
 */
export async function conPlazo<T>(ms: number, hacer: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const { signal, soltar } = senalConPlazo(ms);
  const vencido = new Promise<never>((_, rechazar) =>
    signal.addEventListener("abort", () => rechazar(signal.reason), { once: true }),
  );
  try {
    return await Promise.race([hacer(signal), vencido]);
  } finally {
    soltar();
  }
}

/** The failure of a step given up by its deadline. */
export const esPlazoVencido = (e: unknown): boolean => e instanceof DOMException && e.name === "TimeoutError";
