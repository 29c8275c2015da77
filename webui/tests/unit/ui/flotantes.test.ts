import { describe, expect, it } from "vitest";
import { alFrente, type Flotante } from "../../../src/ui/flotantes";

/** A floating window standing at x..x+ancho on one row, recording each time it gives way. */
function ventana(x: number, ancho: number, plegadas: string[], nombre: string): Flotante & { quitar?: () => void } {
  return {
    caja: () => DOMRect.fromRect({ x, y: 0, width: ancho, height: 100 }),
    plegar() {
      plegadas.push(nombre);
      this.quitar?.();
    },
  };
}

describe("floating windows", () => {
  it("the one brought forward last stays; only those it overlaps give way, each once", () => {
    const plegadas: string[] = [];
    const chat = ventana(500, 380, plegadas, "chat");
    const visor = ventana(230, 480, plegadas, "visor");
    const lejos = ventana(0, 100, plegadas, "lejos");
    chat.quitar = alFrente(chat);
    lejos.quitar = alFrente(lejos);
    expect(plegadas).toEqual([]);
    // The viewer opens over the chat: the chat folds, the far one stays.
    visor.quitar = alFrente(visor);
    expect(plegadas).toEqual(["chat"]);
    // The chat unfolded again: now the viewer gives way.
    chat.quitar = alFrente(chat);
    expect(plegadas).toEqual(["chat", "visor"]);
    // Gone windows are not asked again; one not drawn yet overlaps nothing.
    chat.quitar();
    lejos.quitar();
    alFrente({ caja: () => null, plegar: () => plegadas.push("sin dibujar") })();
    visor.quitar = alFrente(visor);
    expect(plegadas).toEqual(["chat", "visor"]);
    visor.quitar();
  });

  it("a change of the window's size runs the rule again: the older of two it brings together gives way", () => {
    const plegadas: string[] = [];
    // Side by side in a wide window; the narrow one puts the chat over the viewer.
    let estrecha = false;
    const movil = (x: () => number, nombre: string): Flotante & { quitar?: () => void } => ({
      caja: () => DOMRect.fromRect({ x: x(), y: 0, width: 400, height: 100 }),
      plegar() {
        plegadas.push(nombre);
        this.quitar?.();
      },
    });
    const visor = movil(() => 230, "visor");
    const chat = movil(() => (estrecha ? 500 : 880), "chat");
    const lejos = ventana(2000, 100, plegadas, "lejos");
    visor.quitar = alFrente(visor);
    chat.quitar = alFrente(chat);
    lejos.quitar = alFrente(lejos);
    dispatchEvent(new Event("resize"));
    expect(plegadas).toEqual([]);
    estrecha = true;
    dispatchEvent(new Event("resize"));
    expect(plegadas).toEqual(["visor"]);
    // Once all are gone a resize asks none of them.
    chat.quitar();
    lejos.quitar();
    dispatchEvent(new Event("resize"));
    expect(plegadas).toEqual(["visor"]);
  });

  it.each([
    ["a popover, open for a moment", true, ["chat", "visor", "volvio chat", "volvio visor"]],
    ["a window brought forward", false, ["chat", "visor"]],
  ])("what gave way to %s comes back when it goes: %s", (_, momentaneo, esperado) => {
    const hechos: string[] = [];
    const conVuelta = (x: number, nombre: string) => ({
      ...ventana(x, 380, hechos, nombre),
      volver: () => hechos.push(`volvio ${nombre}`),
    });
    const chat = conVuelta(880, "chat");
    const visor = conVuelta(230, "visor");
    const lejos = { ...ventana(2000, 100, hechos, "lejos"), volver: () => hechos.push("volvio lejos") };
    alFrente(chat);
    alFrente(visor);
    const sinLejos = alFrente(lejos);
    // Over both, not over the far one.
    const quitar = alFrente(
      { caja: () => DOMRect.fromRect({ x: 200, y: 0, width: 1100, height: 100 }), plegar() {} },
      momentaneo,
    );
    quitar();
    sinLejos();
    expect(hechos).toEqual(esperado);
  });
});
