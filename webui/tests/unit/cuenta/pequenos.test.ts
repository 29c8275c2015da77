import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { direccionMedio, direccionTiempoReal } from "../../../src/cuenta/direcciones";
import { formatoMonedas } from "../../../src/cuenta/monedas";
import { plataformaPorAgente } from "../../../src/cuenta/plataforma";

describe("direccionTiempoReal", () => {
  it.each([
    ["the shell's wss address", "wss://rt.velquoragames.com/ws", "https://api.x", "wss://rt.velquoragames.com/ws"],
    ["derived from an https API base", "", "https://api.velquoragames.com", "wss://api.velquoragames.com/comunidad/ws"],
    [
      "plain ws on the loopback (local demo)",
      "ws://127.0.0.1:4100/comunidad/ws",
      "",
      "ws://127.0.0.1:4100/comunidad/ws",
    ],
    ["derived from a loopback http base", "", "http://[::1]:4100", "ws://[::1]:4100/comunidad/ws"],
    ["plain ws to a remote host", "ws://rt.velquoragames.com/ws", "", null],
    ["derived from a remote http base", "", "http://api.velquoragames.com", null],
    ["not a websocket address", "https://rt.velquoragames.com/ws", "", null],
  ])("%s", (_n, servicio, base, esperado) => {
    expect(direccionTiempoReal(servicio, base)).toBe(esperado);
  });
});

describe("direccionMedio", () => {
  it.each([
    ["https://cdn.example/a.webp", true],
    ["http://127.0.0.1:8787/almacen/a.png", true],
    ["http://localhost/a.png", true],
    ["http://[::1]:9/a.png", true],
    ["http://cdn.example/a.png", false],
    ["http://127.0.0.1.cdn.example/a.png", false],
    ["javascript:alert(1)", false],
    ["data:image/png;base64,AAAA", false],
    ["//cdn.example/a.png", false],
    ["/almacen/a.png", false],
    ["", false],
    [null, false],
    [7, false],
  ])("%j kept: %s", (texto, guardada) => {
    expect(direccionMedio(texto)).toBe(guardada ? texto : undefined);
  });
});

describe("the build's own addresses", () => {
  it("set no real-time address of their own: it follows the API, wherever the API is moved", () => {
    // Tests run from webui/, beside the configuration's folder.
    const ruta = join(process.cwd(), "..", "config", "velquora.json");
    const { servicios } = JSON.parse(readFileSync(ruta, "utf8")) as { servicios: Record<string, string | undefined> };
    expect(direccionTiempoReal(servicios.tiempoReal, servicios.api)).toBe("wss://api.velquoragames.com/comunidad/ws");
    expect(direccionTiempoReal(servicios.tiempoReal, "http://127.0.0.1:4100")).toBe("ws://127.0.0.1:4100/comunidad/ws");
  });
});

describe("formatoMonedas", () => {
  it.each([
    ["12.9", "es", "12 VC"],
    ["", "es", "0 VC"],
    ["abc", "en", "0 VC"],
    [1234, "es", "1.234 VC"],
    [1234, "en", "1,234 VC"],
    [-0.5, "es", "0 VC"],
  ])("%s in %s", (cantidad, idioma, esperado) => {
    expect(formatoMonedas(cantidad, idioma)).toBe(esperado);
  });
});

describe("plataformaPorAgente", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "macos-arm64"],
    ["Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2", "linux-x64"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
  ])("%s", (agente, esperado) => expect(plataformaPorAgente(agente)).toBe(esperado));
});
