import { describe, expect, it } from "vitest";
import {
  cortarTexto,
  esEnlaceSeguro,
  fecha,
  fechaHora,
  formatoTamano,
  formatoVelocidad,
  haceCuanto,
  horaCorta,
  horaDelIdioma,
  hostDeEnlace,
  textoUltimaConexion,
  trocearEnlaces,
} from "../../../src/textos/formato";

const AHORA = Date.parse("2026-03-10T12:00:00Z");
const hace = (ms: number) => new Date(AHORA - ms).toISOString();
const MIN = 60_000;
const DIA = 24 * 60 * MIN;

describe("haceCuanto", () => {
  it.each([
    [59_000, "hace un momento", "just now"],
    [-5 * MIN, "hace un momento", "just now"],
    [MIN, "hace 1 min", "1 min ago"],
    [59 * MIN, "hace 59 min", "59 min ago"],
    [60 * MIN, "hace 1 h", "1 h ago"],
    [DIA, "hace 1 día", "1 day ago"],
    [29 * DIA, "hace 29 días", "29 days ago"],
    [30 * DIA, "hace 1 mes", "1 month ago"],
    [364 * DIA, "hace 12 meses", "12 months ago"],
    [365 * DIA, "hace 1 año", "1 year ago"],
    [800 * DIA, "hace 2 años", "2 years ago"],
  ])("%i ms ago", (ms, es, en) => {
    expect(haceCuanto(hace(ms), false, AHORA)).toBe(es);
    expect(haceCuanto(hace(ms), true, AHORA)).toBe(en);
  });

  it("last seen in both languages", () => {
    expect(textoUltimaConexion(hace(3 * MIN), false, AHORA)).toBe("Última conexión: hace 3 min");
    expect(textoUltimaConexion(hace(3 * MIN), true, AHORA)).toBe("Last seen 3 min ago");
  });
});

describe("clock and date", () => {
  const momento = new Date(2026, 2, 5, 9, 5);
  it("24-hour clock with two digits", () => {
    expect(horaCorta(momento)).toBe("09:05");
    expect(horaCorta(new Date(2026, 2, 5, 21, 30), "en-US")).toBe("21:30");
  });
  it.each([
    [21, "9:30\u202fPM"],
    [0, "12:30\u202fAM"],
  ])("English on its own clock (hour %i)", (hora, texto) => {
    expect(horaDelIdioma(new Date(2026, 2, 5, hora, 30), true).replace(" ", "\u202f")).toBe(texto);
  });
  it("the same options on the 24-hour clock and on the language's own never share a formatter", () => {
    const t = new Date(2026, 2, 5, 21, 30);
    const propio = horaDelIdioma(t, true);
    expect(fecha(t, true, { hour: "numeric", minute: "2-digit" })).toBe("21:30");
    expect(horaDelIdioma(t, true)).toBe(propio);
    expect(propio).toMatch(/PM$/);
  });
  it("day and month order by language", () => {
    expect(fechaHora(momento, false)).toMatch(/^05\/03\/2026,? 09:05$/);
    expect(fechaHora(momento, true)).toMatch(/^03\/05\/2026,? 09:05$/);
  });
  it("an unreadable time gives no text", () => {
    expect(fechaHora("ayer", false)).toBe("");
  });
});

describe("trocearEnlaces", () => {
  it("keeps closing punctuation out of the link", () => {
    expect(trocearEnlaces("(ver https://a.b/c).")).toEqual([
      { tipo: "texto", valor: "(ver " },
      { tipo: "link", valor: "https://a.b/c", url: "https://a.b/c" },
      { tipo: "texto", valor: ")." },
    ]);
  });

  it.each([
    ["http is never a link", "mirá http://a.b/c"],
    ["a user name", "https://yo@a.b/c"],
    ["a password", "https://yo:clave@a.b/"],
    ["a host without a dot", "https://intranet/x"],
    ["glued to a word", "xhttps://a.b/c"],
    ["a look-alike Unicode host", "https://аpple.com/"],
  ])("%s stays text", (_caso, texto) => {
    expect(trocearEnlaces(texto).every((s) => s.tipo === "texto")).toBe(true);
    expect(
      trocearEnlaces(texto)
        .map((s) => s.valor)
        .join(""),
    ).toBe(texto);
  });

  it("finds several links, upper-case scheme included, up to a quote", () => {
    const partes = trocearEnlaces('HTTPS://x.y/a y "https://z.w/b"!');
    expect(partes.filter((s) => s.tipo === "link").map((s) => s.valor)).toEqual(["HTTPS://x.y/a", "https://z.w/b"]);
  });
});

describe("link checks", () => {
  it.each([
    ["https://velquoragames.com/juego", true],
    ["https://192.168.0.1/", true],
    ["https://localhost/", false],
    ["ftp://a.b/", false],
    ["no es un link", false],
  ])("esEnlaceSeguro(%s)", (texto, esperado) => {
    expect(esEnlaceSeguro(texto)).toBe(esperado);
  });
  it("host of a link, or the text itself", () => {
    expect(hostDeEnlace("https://www.a.com/x?y")).toBe("www.a.com");
    expect(hostDeEnlace("nada")).toBe("nada");
  });
});

describe("sizes", () => {
  it.each([
    [0, "—"],
    [undefined, "—"],
    [512, "1 KB"],
    [1536 * 1024, "1,5 MB"],
    [5 * 1024 ** 3 + 0.256 * 1024 ** 3, "5,26 GB"],
    [12.25 * 1024 ** 3, "12,3 GB"],
    [2 * 1024 ** 3, "2 GB"],
  ])("%s bytes", (bytes, texto) => {
    expect(formatoTamano(bytes)).toBe(texto);
  });
  it("speed in MB/s with one decimal", () => {
    expect(formatoVelocidad(2.5 * 1024 * 1024)).toBe("2,5 MB/s");
  });
});

describe("cortarTexto", () => {
  const a = (n: number) => "a".repeat(n);
  it.each([
    ["short enough", a(5), 5, a(5)],
    ["one past the limit", a(6), 5, `${a(5)}…`],
    ["an emoji straddling the cut stays whole", `${a(4)}🎮🎮`, 5, `${a(4)}🎮…`],
    ["emojis count one each, not two", "🎮🎮🎮", 3, "🎮🎮🎮"],
    ["empty", "", 5, ""],
  ])("%s", (_caso, texto, n, esperado) => {
    const cortado = cortarTexto(texto, n);
    expect(cortado).toBe(esperado);
    // No half of a surrogate pair is left behind: encoding would throw on one.
    expect(() => encodeURIComponent(cortado)).not.toThrow();
  });
});
