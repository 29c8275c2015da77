// The launcher's update notice shares the lower right corner with the toasts: it marks the document while it shows.
import { afterEach, describe, expect, it } from "vitest";
import type { EstadoActualizacion } from "../../../src/ajustes/actualizacionLauncher";
import { CLASE_CON_AVISO, PanelActualizacion } from "../../../src/ajustes/PanelActualizacion";
import { desmontar, mostrar } from "../montaje";
import { actualizacionFalsa, versionEnOferta } from "./falsosActualizacion";

const estado = versionEnOferta;
const a = actualizacionFalsa();
const marcado = () => document.documentElement.classList.contains(CLASE_CON_AVISO);

afterEach(desmontar);

describe("the update notice's corner", () => {
  it.each<[string, EstadoActualizacion | null, boolean]>([
    ["an optional update's notice", estado(false), true],
    ["the mandatory update's dialog", estado(true), false],
    ["no update", null, false],
  ])("%s marks the document: %s", async (_c, e, esperado) => {
    await mostrar(<PanelActualizacion a={a} estado={e} juegosAbiertos={false} />);
    expect(marcado()).toBe(esperado);
    await desmontar();
    expect(marcado()).toBe(false);
    expect(document.documentElement.style.getPropertyValue("--alto-aviso-actualizacion")).toBe("");
  });
});
