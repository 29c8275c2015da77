// The platform client of unit tests: every request goes to the test's answer, which may throw an
// ErrorApi as the real client does; the calls are recorded.
import { vi } from "vitest";
import type { ClienteApi, OpcionesPedido } from "../src/cuenta/clienteApi";

export function clienteFalso(responder: (ruta: string, opciones: OpcionesPedido) => unknown) {
  const llamadas = vi.fn(responder);
  // The answer is whatever the test scripted for that request.
  const clienteApi: ClienteApi = async <T>(ruta: string, opciones: OpcionesPedido = {}) =>
    (await llamadas(ruta, opciones)) as T;
  return { clienteApi, llamadas };
}
