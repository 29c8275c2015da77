// A request given up after a while. AbortSignal.timeout is newer than the shell's engine (Chromium 102),
// where calling it throws before any request goes out.

/** A signal that aborts after `ms` with a TimeoutError; `soltar` stops the clock once the answer is in. */
export function senalConPlazo(ms: number): { signal: AbortSignal; soltar(): void } {
  const control = new AbortController();
  const plazo = setTimeout(() => control.abort(new DOMException("plazo vencido", "TimeoutError")), ms);
  return { signal: control.signal, soltar: () => clearTimeout(plazo) };
}
