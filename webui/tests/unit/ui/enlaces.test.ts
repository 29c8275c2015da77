import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { enlacePermitido, idVideoYoutube } from "../../../src/ui/enlaces";
import { posicionDentro } from "../../../src/ui/MenuContextual";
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

describe("context menu placement", () => {
  const ventana = { w: 1000, h: 700 };
  it.each([
    [[100, 100], { left: 100, top: 100 }],
    [[990, 100], { left: 1000 - 220 - 8, top: 100 }],
    [[100, 690], { left: 100, top: 700 - 150 - 8 }],
    [[-5, -5], { left: 8, top: 8 }],
  ])("opened at %j", ([x, y], esperado) => {
    expect(posicionDentro(x, y, 220, 150, ventana)).toEqual(esperado);
  });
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
