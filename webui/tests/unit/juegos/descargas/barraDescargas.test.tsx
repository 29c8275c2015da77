// The downloads panel is a layer: Escape closes whatever was opened over it first.
import { act, useState, type ReactElement } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { PanelActualizacion } from "../../../../src/ajustes/PanelActualizacion";
import { BarraDescargas } from "../../../../src/juegos/descargas/BarraDescargas";
import { vistaJuegos } from "../../../../src/juegos/vistaJuegos";
import { Dialogo } from "../../../../src/ui/Dialogo";
import { desmontar, mostrar } from "../../montaje";
import { actualizacionFalsa, versionEnOferta } from "../../ajustes/falsosActualizacion";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const escape = () =>
  act(async () => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  });

const obligatoria = versionEnOferta(true);
const a = actualizacionFalsa();

function DialogoComun() {
  const [abierto, setAbierto] = useState(true);
  return abierto ? (
    <Dialogo titulo="x" cerrar={() => setAbierto(false)}>
      <span data-prueba="dialogo-comun" />
    </Dialogo>
  ) : null;
}

afterEach(async () => {
  await desmontar();
  vistaJuegos.cerrarDescargas();
});

describe("the downloads panel under a dialog", () => {
  it.each<[string, () => ReactElement, string, boolean]>([
    ["a dialog", () => <DialogoComun />, "dialogo-comun", true],
    [
      "the mandatory update",
      () => <PanelActualizacion a={a} estado={obligatoria} juegosAbiertos={false} />,
      "actualizacion-obligatoria",
      false,
    ],
  ])("Escape with %s open over the open panel leaves the panel open", async (_c, dialogo, prueba, seCierra) => {
    await act(async () => vistaJuegos.alternarDescargas());
    await mostrar(
      <>
        <BarraDescargas />
        {dialogo()}
      </>,
    );
    expect($("panel-descargas")).not.toBeNull();
    const abierto = () => $(prueba);
    expect(abierto()).not.toBeNull();
    await escape();
    expect(abierto() === null).toBe(seCierra);
    expect($("panel-descargas")).not.toBeNull();
  });

  it("Escape with nothing over it closes the panel", async () => {
    await act(async () => vistaJuegos.alternarDescargas());
    await mostrar(<BarraDescargas />);
    expect($("panel-descargas")).not.toBeNull();
    await escape();
    expect($("panel-descargas")).toBeNull();
  });
});
