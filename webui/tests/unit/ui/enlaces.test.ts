import { describe, expect, it } from "vitest";
import { enlacePermitido, idVideoYoutube } from "../../../src/ui/enlaces";
import { posicionDentro } from "../../../src/ui/MenuContextual";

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
