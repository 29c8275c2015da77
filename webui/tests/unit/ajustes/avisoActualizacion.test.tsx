// The launcher's update notice stands in the lower right corner, where the toasts' placement keeps clear of it: only
// an optional update's notice stands there.
import { afterEach, describe, expect, it } from "vitest";
import type { EstadoActualizacion } from "../../../src/ajustes/actualizacionLauncher";
import { PanelActualizacion } from "../../../src/ajustes/PanelActualizacion";
import { desmontar, mostrar } from "../montaje";
import { actualizacionFalsa, versionEnOferta } from "./falsosActualizacion";

const estado = versionEnOferta;
const a = actualizacionFalsa();
const enLaEsquina = () => document.querySelector(".actualizacion-aviso") !== null;

afterEach(desmontar);

describe("the update notice's corner", () => {
  it.each<[string, EstadoActualizacion | null, boolean]>([
    ["an optional update's notice", estado(false), true],
    ["the mandatory update's dialog", estado(true), false],
    ["no update", null, false],
  ])("%s stands in the corner: %s", async (_c, e, esperado) => {
    await mostrar(<PanelActualizacion a={a} estado={e} juegosAbiertos={false} />);
    expect(enLaEsquina()).toBe(esperado);
    await desmontar();
    expect(enLaEsquina()).toBe(false);
  });
});
