import { describe, expect, it } from "vitest";
import type { Esquina } from "../../../src/nucleo/ajustesApp";
import { lugarLibre, type Abierta, type Caja } from "../../../src/ui/lugares";

const caja = (left: number, right: number, top: number, bottom: number): Caja => ({ left, right, top, bottom });

/** The main window's page box at its size (a narrow window's call row pushes it down), inside the margins. */
function pagina(ancho: number, alto: number): Caja {
  const arriba = ancho <= 1000 ? 158 : 104;
  return caja(214 + 16, ancho - 14 - 22, arriba + 120, alto - 60 - 8);
}

// Boxes as the launcher draws them (measured in its window).
const TABS_1280 = { caja: caja(882, 1262, 687, 734) };
const TABS_900 = { caja: caja(502, 882, 587, 634) };
const VISOR_1280 = { caja: caja(230, 710, 367, 678), controles: [caja(231, 709, 368, 408)] };
const VISOR_GRANDE_1280 = { caja: caja(230, 1250, 115, 680), controles: [caja(231, 1249, 116, 156)] };
const VISOR_900 = { caja: caja(230, 710, 267, 578), controles: [caja(231, 709, 268, 308)] };
const AMIGOS_1280 = { caja: caja(918, 1248, 104, 720) };
const dialogo = (ancho: number): Abierta => ({
  caja: caja((ancho - 520) / 2, (ancho + 520) / 2, 150, 720),
  momentanea: true,
});

describe("where a passing thing stands among the open boxes", () => {
  it.each<[string, number, number, Esquina, number, Abierta[], Caja | null]>([
    ["nothing open", 1280, 800, "arriba-derecha", 420, [], caja(824, 1244, 224, 732)],
    [
      "a folded strip is its tab row: the top right stays, the column growing down to the tabs",
      1280,
      800,
      "arriba-derecha",
      420,
      [TABS_1280],
      caja(824, 1244, 224, 677),
    ],
    [
      "beside the small viewer and the tabs",
      1280,
      800,
      "arriba-derecha",
      420,
      [VISOR_1280, TABS_1280],
      caja(824, 1244, 224, 677),
    ],
    // No room clear of the enlarged viewer: over its picture, under its header.
    [
      "over the enlarged viewer's picture",
      1280,
      800,
      "arriba-derecha",
      420,
      [VISOR_GRANDE_1280, TABS_1280],
      caja(824, 1244, 224, 677),
    ],
    ["beside the friends panel", 1280, 800, "arriba-derecha", 420, [AMIGOS_1280], caja(488, 908, 224, 732)],
    // At 900 the small viewer leaves too little on its right: over its picture, below its header's controls.
    [
      "over the small viewer at 900, below its header",
      900,
      700,
      "arriba-derecha",
      420,
      [VISOR_900, TABS_900],
      caja(444, 864, 318, 577),
    ],
    // A column too long for the room beside the panel above the strip's tabs: its newest part, down to the tabs.
    [
      "a long column beside the friends panel and the tabs at 900",
      900,
      700,
      "arriba-derecha",
      420,
      [{ caja: caja(552, 882, 104, 632) }, { caja: caja(230, 542, 587, 634) }],
      caja(230, 542, 278, 577),
    ],
    // Beside a usual dialog, 260 px clear or it waits for the dialog.
    ["beside a dialog at 1100: too narrow, waits", 1100, 800, "arriba-derecha", 420, [dialogo(1100)], null],
    ["beside a dialog at 1111: too narrow, waits", 1111, 800, "arriba-derecha", 420, [dialogo(1111)], null],
    [
      "beside a dialog at 1140: the room right of it",
      1140,
      800,
      "arriba-derecha",
      420,
      [dialogo(1140)],
      caja(840, 1104, 224, 732),
    ],
    [
      "a dialog over the corner, with a viewer beside",
      900,
      700,
      "arriba-derecha",
      420,
      [VISOR_900, dialogo(900)],
      null,
    ],
    // The activity card in each corner, a folded strip at the foot.
    ["card, top left", 1280, 800, "arriba-izquierda", 320, [TABS_1280], caja(230, 550, 224, 732)],
    ["card, bottom left", 1280, 800, "abajo-izquierda", 320, [TABS_1280], caja(230, 550, 224, 732)],
    ["card, bottom right: left of the tab row", 1280, 800, "abajo-derecha", 320, [TABS_1280], caja(552, 872, 224, 732)],
    [
      "card, bottom right at 900: left of the tab row",
      900,
      700,
      "abajo-derecha",
      320,
      [TABS_900],
      caja(230, 492, 278, 632),
    ],
  ])("%s (%ix%i)", (nombre, ancho, alto, esquina, w, abiertas, esperado) => {
    const columna = nombre.startsWith("a long column") ? 400 : 46;
    const lugar = lugarLibre({ area: pagina(ancho, alto), esquina, ancho: w, minimo: 260, alto: columna }, abiertas);
    expect(lugar).toEqual(esperado);
  });

  it("in the overlay, a ringing card at the foot stays off a chat window there and inside the window", () => {
    const chat = { caja: caja(1184, 1563, 464, 963) };
    const area = caja(24, 1576, 24, 976);
    const lugar = lugarLibre({ area, esquina: "abajo-derecha", ancho: 360, minimo: 260, alto: 104 }, [chat])!;
    expect(lugar).toEqual(caja(814, 1174, 24, 976));
  });

  it("clear of a box, it keeps the separation; where nothing lets it show, it takes the corner at least", () => {
    const area = caja(0, 1000, 0, 600);
    const todo = { caja: caja(-10, 1010, -10, 610) };
    expect(lugarLibre({ area, esquina: "arriba-derecha", ancho: 420, minimo: 260, alto: 46 }, [todo])).toEqual(
      caja(580, 1000, 0, 600),
    );
    const derecha = { caja: caja(700, 1000, 0, 600) };
    expect(lugarLibre({ area, esquina: "arriba-derecha", ancho: 420, minimo: 260, alto: 46 }, [derecha])).toEqual(
      caja(270, 690, 0, 600),
    );
  });
});
