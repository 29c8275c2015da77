// A saved capture's record as the shell lists it, for the tests of the captures page and the overlay.
import type { ItemCaptura } from "../../../src/nucleo/contrato";

export const itemCaptura = (id: string, juego = "juego-a", extra: Partial<ItemCaptura> = {}): ItemCaptura => ({
  id,
  juego,
  tipo: "captura",
  archivo: `${id}.jpg`,
  miniatura: `${id}-mini.jpg`,
  ancho: 1920,
  alto: 1080,
  duracionMs: null,
  bytes: 2048,
  miniaturaBytes: 100,
  creado: 1_750_000_000_000,
  subido: null,
  ...extra,
});
