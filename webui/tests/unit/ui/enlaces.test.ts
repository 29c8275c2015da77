import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { enlacePermitido, idVideoYoutube } from "../../../src/ui/enlaces";
import { colocarMenu } from "../../../src/ui/MenuContextual";
import { crearShellFalso, vaciar } from "../../shellFalso";

describe("links that may leave the launcher", () => {
  it.each([
    ["https://velquoragames.com/juego/x", "https://velquoragames.com/juego/x"],
    ["http://velquoragames.com/", null],
    ["ftp://a.b/", null],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["no es una dirección", null],
    ["mailto:soporte@velquoragames.com", "mailto:soporte@velquoragames.com"],
    [
      "mailto:soporte@velquoragames.com?subject=Hola%20equipo",
      "mailto:soporte@velquoragames.com?subject=Hola%20equipo",
    ],
    ["mailto:otro@velquoragames.com", null],
    ["mailto:soporte@velquoragames.com.evil.com", null],
  ])("%s", (direccion, esperado) => {
    expect(enlacePermitido(direccion)).toBe(esperado);
  });
});

describe("trailer video id", () => {
  it.each([
    ["https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://m.youtube.com/watch?v=dQw4w9WgXcQ&t=3", "dQw4w9WgXcQ"],
    ["https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://www.youtube.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://youtube.com/shorts/dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://youtu.be/dQw4w9WgXc", null],
    ["https://www.youtube.com/watch?v=dQw4w9WgXcQ!", null],
    ["https://vimeo.com/dQw4w9WgXcQ", null],
    ["https://www.youtube.com/channel/dQw4w9WgXcQ", null],
    ["", null],
    ["nada", null],
  ])("%j", (direccion, esperado) => {
    expect(idVideoYoutube(direccion)).toBe(esperado);
  });
});

describe("menu placement", () => {
  // The rounded app box inside a 14 px see-through margin of a 1000x700 window; menus of 220x150.
  const caja = { left: 14, right: 986, top: 14, bottom: 686 };
  const punto = (x: number, y: number) => ({ left: x, right: x, top: y, bottom: y });
  const boton = { left: 900, right: 940, top: 640, bottom: 676 };
  it.each([
    ["a point with room", punto(100, 100), {}, { left: 100, top: 100 }],
    // Flipped to open leftwards or upwards from the point where the other side lacks room.
    ["a point near the right edge", punto(900, 100), {}, { left: 900 - 220, top: 100 }],
    ["a point near the bottom edge", punto(100, 600), {}, { left: 100, top: 600 - 150 }],
    // Shifted where neither side has room, and never into the margin the window shows through.
    ["a point in the corner outside the box", punto(5, 5), {}, { left: 22, top: 22 }],
    ["a point where neither side has room", punto(100, 140), { alto: 600 }, { left: 100, top: 686 - 8 - 600 }],
    // A button's menu: below it with a gap, above it near the bottom, ending at its right edge where the window ends
    // or when asked, shifted where that side lacks room.
    ["under a button", { ...boton, top: 100, bottom: 136 }, { separacion: 6 }, { left: 940 - 220, top: 142 }],
    ["over a button at the bottom", boton, { separacion: 6 }, { left: 940 - 220, top: 640 - 6 - 150 }],
    [
      "a button's menu from its right edge",
      { ...boton, left: 500, right: 540 },
      { separacion: 6, desdeFin: true },
      { left: 540 - 220, top: 640 - 6 - 150 },
    ],
    [
      "from the right edge with no room left of it",
      { ...boton, left: 20, right: 60, top: 100, bottom: 136 },
      { desdeFin: true },
      { left: 22, top: 136 },
    ],
  ] as const)(
    "%s",
    (_, ancla, { alto = 150, ...opciones }: { alto?: number; separacion?: number; desdeFin?: boolean }, esperado) => {
      expect(colocarMenu(ancla, 220, alto, caja, opciones)).toEqual(esperado);
    },
  );
});

describe("abrirEnlace", () => {
  // Each test loads the bridge anew, with or without the shell's object; a tab
  // the test did not expect is never really opened.
  let abrir: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.resetModules();
    abrir = vi.spyOn(window, "open").mockReturnValue(null);
  });
  afterEach(() => {
    delete window.__VELQUORA_INTERNALS__;
    vi.restoreAllMocks();
  });

  it("in the shell hands allowed addresses to the desktop and drops the rest", async () => {
    const falso = crearShellFalso({ "plugin:opener|open_url": () => null });
    window.__VELQUORA_INTERNALS__ = falso.internos;
    const { abrirEnlace } = await import("../../../src/ui/enlaces");
    for (const d of [
      "https://velquoragames.com/x",
      "http://velquoragames.com/",
      "javascript:alert(1)",
      "mailto:soporte@velquoragames.com?subject=Hola",
    ]) {
      abrirEnlace(d);
    }
    await vaciar();
    expect(abrir).not.toHaveBeenCalled();
    expect(falso.llamadas.map((l) => l.args.url)).toEqual([
      "https://velquoragames.com/x",
      "mailto:soporte@velquoragames.com?subject=Hola",
    ]);
  });

  it("in a plain browser opens a new tab without opener or referrer", async () => {
    const { abrirEnlace } = await import("../../../src/ui/enlaces");
    abrirEnlace("https://velquoragames.com/");
    abrirEnlace("ftp://velquoragames.com/");
    expect(abrir.mock.calls).toEqual([["https://velquoragames.com/", "_blank", "noopener,noreferrer"]]);
  });
});
