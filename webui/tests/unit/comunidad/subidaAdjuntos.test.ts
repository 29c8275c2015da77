import { describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import {
  crearSubidaAdjuntos,
  prepararImagen,
  type Lienzo,
  type MapaBits,
} from "../../../src/comunidad/comun/subidaAdjuntos";
import { clienteFalso } from "../../clienteFalso";

const blob = (bytes: number, type: string) => new Blob([new Uint8Array(bytes)], { type });
const archivo = (nombre: string, type: string, bytes = 100) => new File([new Uint8Array(bytes)], nombre, { type });

/** A canvas whose WebP sizes per quality and own-type answer the test chooses. */
function lienzoFalso(ancho: number, alto: number, webp: (number | null)[], propio: (tipo: string) => Blob | null) {
  const cerrar = vi.fn();
  const codificados: [number, number, string, number | undefined][] = [];
  const lienzo: Lienzo = {
    decodificar: async () => ({ ancho, alto, fuente: {} as CanvasImageSource, cerrar }),
    codificar: async (_m: MapaBits, w, h, tipo, calidad) => {
      codificados.push([w, h, tipo, calidad]);
      if (tipo !== "image/webp") return propio(tipo);
      const n = webp[codificados.filter((c) => c[2] === "image/webp").length - 1];
      return n === null || n === undefined ? null : blob(n, "image/webp");
    },
  };
  return { lienzo, cerrar, codificados };
}

describe("pictures before they are sent", () => {
  it.each([
    ["the first quality that fits", [300_000], 300_000],
    ["down the qualities", [500_000, 400_000, 389_120], 389_120],
    ["none when even the lowest is too large", [500_000, 450_000, 389_121], null],
    ["none when the engine gives nothing", [null, null, null], null],
  ])("thumbnail: %s", async (_caso, tamanos, esperado) => {
    const f = lienzoFalso(1920, 1080, tamanos, (t) => blob(50, t));
    const r = await prepararImagen(archivo("a.jpg", "image/jpeg"), f.lienzo);
    expect(r.miniatura?.size ?? null).toBe(esperado);
    expect(f.codificados.filter((c) => c[2] === "image/webp").map((c) => c[3])).toEqual(
      [0.8, 0.6, 0.4].slice(0, tamanos.length),
    );
    expect(f.codificados[0].slice(0, 2)).toEqual([480, 270]);
  });

  it("an engine that writes PNG when asked for WebP gives no thumbnail", async () => {
    const f = lienzoFalso(100, 100, [], (t) => blob(10, t));
    f.lienzo.codificar = async (_m, _w, _h, tipo) => blob(10, tipo === "image/webp" ? "image/png" : tipo);
    expect((await prepararImagen(archivo("a.png", "image/png"), f.lienzo)).miniatura).toBeNull();
  });

  it.each([
    [4000, 10, [480, 1]],
    [10, 5000, [1, 480]],
    [300, 200, [300, 200]],
  ])("a %ix%i picture's thumbnail is %j", async (ancho, alto, lados) => {
    const f = lienzoFalso(ancho, alto, [10], (t) => blob(10, t));
    await prepararImagen(archivo("a.png", "image/png"), f.lienzo);
    expect(f.codificados[0].slice(0, 2)).toEqual(lados);
  });

  it("a GIF keeps its bytes; others are encoded again in their own type, PNG without a quality", async () => {
    const gif = archivo("a.gif", "image/gif", 77);
    const f = lienzoFalso(64, 32, [10], (t) => blob(5, t));
    const r = await prepararImagen(gif, f.lienzo);
    expect(r).toMatchObject({ cuerpo: gif, ancho: 64, alto: 32 });
    expect(r.miniatura?.size).toBe(10);
    expect(f.codificados.map((c) => c[2])).toEqual(["image/webp"]);

    for (const [tipo, calidad] of [
      ["image/jpeg", 0.92],
      ["image/png", undefined],
      ["image/webp", 0.92],
    ] as const) {
      const g = lienzoFalso(64, 32, [10, 5], (t) => blob(5, t));
      const p = await prepararImagen(archivo("a", tipo), g.lienzo);
      expect(g.codificados[1]).toEqual([64, 32, tipo, calidad]);
      expect(p.cuerpo.size).toBe(5);
      expect(g.cerrar).toHaveBeenCalledOnce();
    }
  });

  it.each([
    ["gives nothing", () => null],
    ["gives another type", () => blob(5, "image/png")],
    ["gives no bytes", () => blob(0, "image/jpeg")],
  ])("when the engine %s the file itself is sent", async (_caso, propio) => {
    const original = archivo("a.jpg", "image/jpeg", 33);
    expect((await prepararImagen(original, lienzoFalso(9, 9, [1], propio).lienzo)).cuerpo).toBe(original);
  });

  it("the picture is released when encoding fails", async () => {
    const f = lienzoFalso(9, 9, [], () => null);
    f.lienzo.codificar = async () => {
      throw new Error("sin memoria");
    };
    await expect(prepararImagen(archivo("a.png", "image/png"), f.lienzo)).rejects.toThrow("sin memoria");
    expect(f.cerrar).toHaveBeenCalledOnce();
  });
});

function subidas(respuestaCreado: unknown, opciones: { falla?: string; ahora?: () => number } = {}) {
  const subido: [string, string, number][] = [];
  const { clienteApi, llamadas } = clienteFalso((ruta) => {
    if (ruta === "/comunidad/adjuntos") return respuestaCreado;
    if (ruta.startsWith("/comunidad/adjuntos/")) return { url: `https://cdn.test/${ruta.split("/").pop()}` };
    throw new Error(`sin respuesta para ${ruta}`);
  });
  const f = lienzoFalso(1000, 500, [1234], (t) => blob(900, t));
  const s = crearSubidaAdjuntos({
    clienteApi,
    lienzo: f.lienzo,
    ahora: opciones.ahora,
    subir: async (url, tipo, cuerpo) => {
      if (opciones.falla === url) throw new Error("El almacenamiento rechazó la subida (403).");
      subido.push([url, tipo, cuerpo.size]);
    },
  });
  return { s, llamadas, subido };
}

const CREADO = {
  id: "adj1",
  subida: { url: "https://almacen.test/a", contentType: "image/png" },
  miniatura: { url: "https://almacen.test/m", contentType: "image/webp" },
};

describe("creating and uploading an attachment", () => {
  it("a picture: the record with its sizes and thumbnail, then the bytes, then the thumbnail", async () => {
    const { s, llamadas, subido } = subidas(CREADO);
    expect(await s.crearYSubir({ para: "u2" }, archivo("x.exe", "image/png", 5000), "yo")).toBe("adj1");
    expect(llamadas.mock.calls[0][1].usuario).toBe("yo");
    expect(JSON.parse(llamadas.mock.calls[0][1].body as string)).toEqual({
      destino: { para: "u2" },
      tipo: "imagen",
      nombre: "x.exe.png",
      mime: "image/png",
      bytes: 900,
      ancho: 1000,
      alto: 500,
      miniaturaBytes: 1234,
    });
    expect(subido).toEqual([
      ["https://almacen.test/a", "image/png", 900],
      ["https://almacen.test/m", "image/webp", 1234],
    ]);
  });

  it("a file without a type goes as bytes, with no picture fields and no thumbnail", async () => {
    const { s, llamadas, subido } = subidas({ ...CREADO, miniatura: null });
    await s.crearYSubir({ grupo: "g1" }, archivo("", "", 42), "yo");
    expect(JSON.parse(llamadas.mock.calls[0][1].body as string)).toEqual({
      destino: { grupo: "g1" },
      tipo: "archivo",
      nombre: "archivo",
      mime: "application/octet-stream",
      bytes: 42,
    });
    expect(subido).toEqual([["https://almacen.test/a", "image/png", 42]]);
  });

  it.each([
    ["an answer without an upload address", { id: "a", subida: null, miniatura: null }, "respuesta_invalida"],
    [
      "an upload address that is not http",
      { id: "a", subida: { url: "file:///x", contentType: "x" } },
      "respuesta_invalida",
    ],
  ])("%s fails the send", async (_caso, respuesta, codigo) => {
    const { s, subido } = subidas(respuesta);
    await expect(s.crearYSubir({ para: "u" }, archivo("a.txt", "text/plain"), "yo")).rejects.toMatchObject({
      code: codigo,
    });
    expect(subido).toEqual([]);
  });

  it("a refused thumbnail upload fails the whole send", async () => {
    const { s } = subidas(CREADO, { falla: "https://almacen.test/m" });
    await expect(s.crearYSubir({ para: "u" }, archivo("a.png", "image/png"), "yo")).rejects.toThrow("(403)");
  });
});

describe("download addresses", () => {
  it("are asked once per ten minutes for each attachment and size, with the id encoded", async () => {
    let t = 0;
    const { s, llamadas } = subidas(CREADO, { ahora: () => t });
    const [a, b] = await Promise.all([s.direccion("a/b", true), s.direccion("a/b", true)]);
    expect(a).toBe(b);
    await s.direccion("a/b", false);
    t = 599_999;
    await s.direccion("a/b", true);
    expect(llamadas.mock.calls.map((c) => c[0])).toEqual([
      "/comunidad/adjuntos/a%2Fb?miniatura=1",
      "/comunidad/adjuntos/a%2Fb",
    ]);
    t = 600_001;
    await s.direccion("a/b", true);
    expect(llamadas).toHaveBeenCalledTimes(3);
  });

  it("a failure is not kept", async () => {
    let falla = true;
    const { clienteApi, llamadas } = clienteFalso(() => {
      if (falla) throw new ErrorApi(404, "no");
      return { url: "https://cdn.test/x" };
    });
    const s = crearSubidaAdjuntos({
      clienteApi,
      lienzo: lienzoFalso(1, 1, [], () => null).lienzo,
      subir: async () => {},
    });
    await expect(s.direccion("x", false)).rejects.toThrow("no");
    falla = false;
    expect(await s.direccion("x", false)).toBe("https://cdn.test/x");
    expect(llamadas).toHaveBeenCalledTimes(2);
  });

  it("the session's end forgets them, one still on its way included", async () => {
    const { s, llamadas } = subidas(CREADO);
    await s.direccion("a", false);
    const enCamino = s.direccion("b", false);
    s.vaciar();
    await enCamino;
    await s.direccion("a", false);
    await s.direccion("b", false);
    expect(llamadas.mock.calls.map((c) => c[0])).toEqual([
      "/comunidad/adjuntos/a",
      "/comunidad/adjuntos/b",
      "/comunidad/adjuntos/a",
      "/comunidad/adjuntos/b",
    ]);
  });
});
