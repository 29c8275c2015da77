// A new launcher version on offer, and an update store that does nothing, for the pieces that show the offer.
import { vi } from "vitest";
import type { ActualizacionLauncher, EstadoActualizacion } from "../../../src/ajustes/actualizacionLauncher";

export const versionEnOferta = (obligatoria: boolean): EstadoActualizacion => ({
  fase: "disponible",
  version: "1.28.0",
  actual: "1.27.0",
  notas: "",
  obligatoria,
  deb: false,
  bajado: 0,
  total: 0,
});

export const actualizacionFalsa = () =>
  ({
    buscar: vi.fn(async () => "ultima"),
    instalar: vi.fn(),
    masTarde: vi.fn(),
  }) as unknown as ActualizacionLauncher;
