import { afterEach, describe, expect, it } from "vitest";
import { apilarCapa, apilarEmergente } from "../../../src/ui/capas";
import { alFrente } from "../../../src/ui/flotantes";

const cajaEn = (x: number, y: number) => {
  const el = document.createElement("div");
  el.getBoundingClientRect = () => DOMRect.fromRect({ x, y, width: 300, height: 300 });
  document.body.append(el);
  return el;
};

describe("popovers among the other layers", () => {
  const quitar: (() => void)[] = [];
  afterEach(() => {
    quitar.splice(0).forEach((q) => q());
    document.body.innerHTML = "";
  });

  it("a dialog opening closes the open popover; a popover opening makes a floating window it covers give way", () => {
    const hechos: string[] = [];
    // A chat window at the lower right, and another far from where the popover hangs.
    quitar.push(
      alFrente({
        caja: () => DOMRect.fromRect({ x: 500, y: 200, width: 380, height: 400 }),
        plegar: () => hechos.push("chat"),
      }),
    );
    quitar.push(
      alFrente({
        caja: () => DOMRect.fromRect({ x: 0, y: 600, width: 100, height: 50 }),
        plegar: () => hechos.push("lejos"),
      }),
    );
    const menu = cajaEn(400, 100);
    quitar.push(
      apilarEmergente(
        () => hechos.push("menu cerrado"),
        () => [menu],
      ),
    );
    expect(hechos).toEqual(["chat"]);
    // A dialog with its box (not a plain layer) comes over it.
    quitar.push(apilarCapa(() => {}));
    expect(hechos).toEqual(["chat"]);
    const dialogo = cajaEn(300, 300);
    dialogo.tabIndex = -1;
    quitar.push(apilarCapa(() => {}, { caja: () => dialogo }));
    expect(hechos).toEqual(["chat", "menu cerrado"]);
  });

  it("a menu opened inside a floating window leaves that window in place", () => {
    const hechos: string[] = [];
    quitar.push(
      alFrente({
        caja: () => DOMRect.fromRect({ x: 500, y: 200, width: 380, height: 400 }),
        plegar: () => hechos.push("chat"),
      }),
    );
    const menu = cajaEn(600, 400);
    quitar.push(
      apilarEmergente(
        () => hechos.push("menu cerrado"),
        () => [menu],
        { x: 620, y: 420 },
      ),
    );
    expect(hechos).toEqual([]);
  });
});
