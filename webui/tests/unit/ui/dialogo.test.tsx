// The modal dialog's keyboard: where the focus goes when it opens and closes, Tab kept inside the top
// dialog, and a layer that must stay on top (the mandatory update) keeping Escape and the focus.
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PanelActualizacion } from "../../../src/ajustes/PanelActualizacion";
import { apilarCapa } from "../../../src/ui/capas";
import { Dialogo } from "../../../src/ui/Dialogo";
import { desmontar, mostrar } from "../montaje";
import { actualizacionFalsa, versionEnOferta } from "../ajustes/falsosActualizacion";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const activo = () => (document.activeElement as HTMLElement | null)?.dataset.prueba ?? document.activeElement?.tagName;
const tecla = (key: string, mas: KeyboardEventInit = {}) =>
  act(async () => {
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mas }),
    );
  });

/** A page with a button that opens a dialog of two buttons (or a field drawn with autoFocus). */
function Pagina({ conCampo = false, cerrar }: { conCampo?: boolean; cerrar?: () => void }) {
  const [abierto, setAbierto] = useState(false);
  return (
    <>
      <button type="button" data-prueba="abrir" onClick={() => setAbierto(true)}>
        abrir
      </button>
      <button type="button" data-prueba="fuera">
        fuera
      </button>
      {abierto && (
        <Dialogo
          titulo="Título"
          cerrar={() => {
            cerrar?.();
            setAbierto(false);
          }}
          acciones={
            <>
              <button type="button" data-prueba="uno">
                uno
              </button>
              <button type="button" data-prueba="dos">
                dos
              </button>
            </>
          }
        >
          {conCampo && <input data-prueba="campo" autoFocus />}
        </Dialogo>
      )}
    </>
  );
}

async function abrir(conCampo = false, cerrar?: () => void) {
  await mostrar(<Pagina conCampo={conCampo} cerrar={cerrar} />);
  $("abrir")!.focus();
  await act(async () => $("abrir")!.click());
}

afterEach(desmontar);

describe("the modal dialog", () => {
  it("takes the focus when it opens and gives it back to the opener when it closes", async () => {
    await abrir();
    expect(document.activeElement?.getAttribute("role")).toBe("dialog");
    await tecla("Escape");
    expect(document.querySelector("[role=dialog]")).toBeNull();
    expect(activo()).toBe("abrir");
  });

  it("leaves the focus on a field drawn with autoFocus", async () => {
    await abrir(true);
    expect(activo()).toBe("campo");
    await tecla("Escape");
    expect(activo()).toBe("abrir");
  });

  it.each<[string, string, boolean, string]>([
    ["Tab on the last button", "dos", false, "campo"],
    ["Shift+Tab on the first field", "campo", true, "dos"],
    ["Tab from outside", "fuera", false, "campo"],
  ])("keeps Tab inside: %s (from %s, backwards %s) lands on %s", async (_c, desde, atras, hacia) => {
    await abrir(true);
    // Focus that lands outside is brought back at once; a Tab then starts from the box.
    $(desde)!.focus();
    if (desde === "fuera") expect(activo()).not.toBe("fuera");
    await tecla("Tab", { shiftKey: atras });
    expect(activo()).toBe(hacia);
  });
});

describe("a layer that stays on top", () => {
  it("keeps Escape and the focus from a dialog opened after it, and the dialog beneath stays", async () => {
    const cerrado = vi.fn();
    await abrir(false, cerrado);
    const caja = document.createElement("div");
    caja.tabIndex = -1;
    const boton = document.createElement("button");
    boton.dataset.prueba = "actualizar";
    caja.append(boton);
    document.body.append(caja);
    const quitar = apilarCapa(() => {}, { caja: () => caja, encima: true });
    expect(caja.contains(document.activeElement)).toBe(true);

    // Escape stops at the top layer: the dialog beneath is not closed.
    await tecla("Escape");
    expect(cerrado).not.toHaveBeenCalled();
    expect(document.querySelector("[role=dialog]")).not.toBeNull();

    // A dialog that opens later cannot take the keyboard from it.
    $("uno")!.focus();
    expect(caja.contains(document.activeElement)).toBe(true);
    await tecla("Tab");
    expect(activo()).toBe("actualizar");

    quitar();
    await tecla("Escape");
    expect(cerrado).toHaveBeenCalledTimes(1);
  });
});

describe("the mandatory update", () => {
  const obligatoria = versionEnOferta(true);
  const a = actualizacionFalsa();

  it("takes the focus from an open dialog, keeps it, and Escape closes nothing beneath it", async () => {
    const cerrado = vi.fn();
    await abrir(false, cerrado);
    const { createRoot } = await import("react-dom/client");
    const caja = document.createElement("div");
    document.body.append(caja);
    const raiz = createRoot(caja);
    await act(async () => raiz.render(<PanelActualizacion a={a} estado={obligatoria} juegosAbiertos={false} />));
    const dialogo = $("actualizacion-obligatoria")!;
    expect(dialogo.contains(document.activeElement)).toBe(true);
    await tecla("Escape");
    expect(cerrado).not.toHaveBeenCalled();
    $("uno")!.focus();
    expect(dialogo.contains(document.activeElement)).toBe(true);
    await tecla("Tab");
    expect(activo()).toBe("actualizacion-instalar");
    await act(async () => raiz.unmount());
  });
});
