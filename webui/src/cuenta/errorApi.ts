// The error every API call rejects with.

/** Every API failure. status 0: the platform was not reached (offline mode or no answer). */
export class ErrorApi extends Error {
  readonly status: number;
  readonly code?: string;
  readonly data: Record<string, unknown>;

  constructor(status: number, message: string, data: unknown = {}) {
    super(message);
    this.name = "ErrorApi";
    this.status = status;
    const objeto = data && typeof data === "object" && !Array.isArray(data) ? (data as Record<string, unknown>) : {};
    this.data = objeto;
    if (typeof objeto.error === "string") this.code = objeto.error;
  }
}

/** A request the page refused itself (offline mode): it never left, so the platform has nothing of it. */
export const noSalio = (e: unknown): boolean => e instanceof ErrorApi && e.data.sinSalir === true;

/**
 * No answer, a success that could not be read, or the platform's own failure: what was asked may have been done.
 * A request the page refused itself never left.
 */
export const sinSaberSi = (e: unknown): boolean =>
  !noSalio(e) && (!(e instanceof ErrorApi) || e.status === 0 || (e.status >= 200 && e.status < 300) || e.status >= 500);
