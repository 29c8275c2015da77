import { describe, expect, it, vi } from "vitest";
import { clienteFalso } from "../../clienteFalso";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import { crearPuente } from "../../../src/nucleo/puente";
import { crearShellFalso, nulos } from "../../shellFalso";
import { textosAvatares } from "../../../src/comunidad/comun/textosAvatares";
import { ponerTitulosJuegos } from "../../../src/textos/titulosJuegos";
import { revisarGaleria, type Requisito } from "../../../src/comunidad/avatares/formasAvatares";
import {
  claveVistos,
  crearGaleriaAvatares,
  rechazoArchivo,
  subirFotoPropia,
  type EntornoAvatares,
} from "../../../src/comunidad/avatares/galeriaAvatares";
import {
  centrada,
  dibujoEnSalida,
  limitarPosicion,
  limitarZoom,
  medidasEnMarco,
  zoomConRueda,
} from "../../../src/comunidad/avatares/recorte";
import { fraccionProgreso, textoProgreso, textoRequisito } from "../../../src/comunidad/avatares/requisitos";

describe("crop geometry", () => {
  it("a 1000x500 image at zoom 1 is 600x300, centred, and moves only sideways between -300 and 0", () => {
    const m = medidasEnMarco({ ancho: 1000, alto: 500 }, 1);
    expect(m).toEqual({ ancho: 600, alto: 300 });
    expect(centrada(m)).toEqual({ x: -150, y: 0 });
    expect(limitarPosicion({ x: 50, y: 40 }, m)).toEqual({ x: 0, y: 0 });
    expect(limitarPosicion({ x: -900, y: -40 }, m)).toEqual({ x: -300, y: 0 });
    expect(limitarPosicion({ x: -120, y: 10 }, m)).toEqual({ x: -120, y: 0 });
  });

  it("a tall image fits its width and moves only up and down; zoom 2 doubles it", () => {
    const m = medidasEnMarco({ ancho: 400, alto: 800 }, 2);
    expect(m).toEqual({ ancho: 600, alto: 1200 });
    expect(limitarPosicion({ x: -1000, y: -1000 }, m)).toEqual({ x: -300, y: -900 });
  });

  it.each([
    [1, -600, 2],
    [1, 300, 1],
    [3.9, -600, 4],
    [2, 120, 1.8],
    [1, Number.NaN, 1],
  ])("zoom %s with a wheel delta of %s becomes %s", (zoom, delta, despues) => {
    expect(zoomConRueda(zoom, delta)).toBeCloseTo(despues, 10);
  });

  it.each([
    [0.2, 1],
    [9, 4],
    [2.5, 2.5],
  ])("the zoom control's %s is kept at %s", (v, r) => expect(limitarZoom(v)).toBe(r));

  it("the frame's placement is scaled to the 512 px square", () => {
    expect(dibujoEnSalida({ x: -150, y: 0 }, { ancho: 600, alto: 300 })).toEqual({
      x: -256,
      y: 0,
      ancho: 1024,
      alto: 512,
    });
  });
});

const req = (r: Partial<Requisito>): Requisito => ({
  tipo: "horas",
  horas: 1,
  horasJugadas: 0,
  texto: "del servidor",
  ...r,
});

describe("requirement and progress texts", () => {
  it.each([
    [
      req({ juego: "Sendero", horas: 1, horasJugadas: 0.25 }),
      "Jugá 1 hora a Sendero",
      "Play Sendero for 1 hour",
      "0,3 de 1 hora",
      "0.3 of 1 hour",
    ],
    [
      req({ juego: "Sendero", horas: 1.5, horasJugadas: 3 }),
      "Jugá 1,5 horas a Sendero",
      "Play Sendero for 1.5 hours",
      "1,5 de 1,5 horas",
      "1.5 of 1.5 hours",
    ],
    [
      req({ juego: "Sendero", horas: 10, horasJugadas: 2 }),
      "Jugá 10 horas a Sendero",
      "Play Sendero for 10 hours",
      "2 de 10 horas",
      "2 of 10 hours",
    ],
    [
      req({ tipo: "biblioteca", juego: "Sendero" }),
      "Tené Sendero en tu biblioteca",
      "Have Sendero in your library",
      null,
      null,
    ],
    [req({ horas: 2 }), "del servidor", "del servidor", "0 de 2 horas", "0 of 2 hours"],
    [req({ tipo: "evento", juego: "Sendero" }), "del servidor", "del servidor", null, null],
  ])("%o", (r, es, en, progresoEs, progresoEn) => {
    expect(textoRequisito(r, textosAvatares.es, false)).toBe(es);
    expect(textoRequisito(r, textosAvatares.en, true)).toBe(en);
    expect(textoProgreso(r, textosAvatares.es, false)).toBe(progresoEs);
    expect(textoProgreso(r, textosAvatares.en, true)).toBe(progresoEn);
  });

  it("a requirement naming a game of the gallery reads with the catalogue's title for that game's slug", () => {
    const bloqueado = (id: string, juego: string) => ({
      id,
      nombre: id,
      desbloqueado: false,
      requisito: { tipo: "biblioteca", juego, horas: 0, horasJugadas: 0, texto: "" },
    });
    const g = revisarGaleria({
      velquora: [bloqueado("a", "Sendero Helado"), bloqueado("b", "Otro Juego")],
      juegos: [{ juego: { slug: "sendero-helado", nombre: "Sendero Helado" }, avatares: [] }],
      actual: { tipo: "predeterminado" },
    });
    ponerTitulosJuegos({
      titulo: (slug) => (slug === "sendero-helado" ? "Icy Trail" : undefined),
      slugDeId: () => undefined,
      slugDeTitulo: () => undefined,
    });
    try {
      expect(g.velquora.map((a) => textoRequisito(a.requisito!, textosAvatares.en, true))).toEqual([
        "Have Icy Trail in your library",
        "Have Otro Juego in your library",
      ]);
    } finally {
      ponerTitulosJuegos({ titulo: () => undefined, slugDeId: () => undefined, slugDeTitulo: () => undefined });
    }
  });

  it.each([
    [req({ horas: 4, horasJugadas: 1 }), 25],
    [req({ horas: 4, horasJugadas: 9 }), 100],
    [req({ horas: 0, horasJugadas: 0.5 }), 50],
  ])("bar of %o is %s percent", (r, p) => expect(fraccionProgreso(r)).toBe(p));
});

describe("file choice", () => {
  it.each([
    [{ type: "image/gif", size: 10 }, "notImage"],
    [{ type: "", size: 10 }, "notImage"],
    [{ type: "image/png", size: 6 * 1024 * 1024 }, "tooBig"],
    [{ type: "image/jpeg", size: 5_242_880 }, null],
    [{ type: "image/webp", size: 5_242_881 }, "tooBig"],
  ])("%o", (archivo, rechazo) => expect(rechazoArchivo(archivo)).toBe(rechazo));
});

const avatar = (id: string, desbloqueado: boolean) => ({
  id,
  nombre: `Avatar ${id}`,
  url: "https://img/x.webp",
  desbloqueado,
});

function galeriaCon(desbloqueados: string[], bloqueados: string[] = []) {
  return {
    velquora: desbloqueados.slice(0, 1).map((id) => avatar(id, true)),
    juegos: [
      {
        juego: { slug: "s", nombre: "Sendero" },
        avatares: [
          ...desbloqueados.slice(1).map((id) => avatar(id, true)),
          ...bloqueados.map((id) => avatar(id, false)),
        ],
      },
    ],
    actual: { tipo: "predeterminado" },
    personalizado: null,
    cambiosRestantes: 5,
  };
}

function montar(inicial: { usuario?: string | null; galeria?: unknown } = {}) {
  const datos = new Map<string, unknown>();
  const m = {
    usuario: inicial.usuario === undefined ? "u1" : inicial.usuario,
    galeria: inicial.galeria ?? galeriaCon(["a"]),
    ingles: false,
  };
  const { clienteApi, llamadas } = clienteFalso((ruta) => {
    if (ruta === "/avatares") {
      if (m.galeria instanceof Error) throw m.galeria;
      return m.galeria;
    }
    if (ruta === "/avatar/personalizado/subida")
      return { url: "https://almacen/subida/1", headers: { "x-firma": "f" }, subidaId: "sub-1" };
    return {};
  });
  const entorno = {
    clienteApi,
    almacen: {
      get: <T>(k: string, d: T) => (datos.has(k) ? (JSON.parse(datos.get(k) as string) as T) : d),
      set: (k: string, v: unknown) => (datos.set(k, JSON.stringify(v)), true),
    },
    usuarioId: () => m.usuario,
    refrescarUsuario: vi.fn(async () => {}),
    agregarLocal: vi.fn(),
    avisar: vi.fn(),
    textos: () => textosAvatares[m.ingles ? "en" : "es"],
    subirArchivo: vi.fn(async () => {}),
  } satisfies EntornoAvatares;
  return { m, datos, llamadas, entorno, tienda: crearGaleriaAvatares(entorno) };
}

const textosDeAvisos = (f: ReturnType<typeof vi.fn>) => f.mock.calls.map((c) => c[0]);

describe("unlock announcements", () => {
  it("first look remembers silently; one new unlock is announced once, with a way to the dialog", async () => {
    const x = montar();
    await x.tienda.revisarDesbloqueos();
    expect(x.entorno.avisar).not.toHaveBeenCalled();
    expect(JSON.parse(x.datos.get(claveVistos("u1")) as string)).toEqual(["a"]);

    x.m.galeria = galeriaCon(["a", "b"], ["c"]);
    x.m.ingles = true;
    await x.tienda.revisarDesbloqueos();
    await x.tienda.revisarDesbloqueos();
    expect(textosDeAvisos(x.entorno.avisar)).toEqual(["New avatar unlocked! “Avatar b”"]);
    expect(x.entorno.agregarLocal.mock.calls).toEqual([
      ["avatar", "¡Nuevo avatar desbloqueado! «Avatar b»", { nombre: "Avatar b" }, "avatar:b"],
    ]);
    const accion = x.entorno.avisar.mock.calls[0][2] as { texto: string; hacer(): void };
    expect(accion.texto).toBe("View");
    expect(x.tienda.abierta()).toBe(false);
    accion.hacer();
    expect(x.tienda.abierta()).toBe(true);
  });

  it("two avatars from an end of play: two toasts and two entries, never again on the next check", async () => {
    const x = montar();
    await x.tienda.revisarDesbloqueos();
    await x.tienda.avataresNuevos([
      { id: "b", nombre: "Beta" },
      { id: "c", nombre: "Gama" },
      { id: "a", nombre: "Alfa" },
      "basura",
    ]);
    expect(textosDeAvisos(x.entorno.avisar)).toEqual([
      "¡Nuevo avatar desbloqueado! «Beta»",
      "¡Nuevo avatar desbloqueado! «Gama»",
    ]);
    expect(x.entorno.agregarLocal.mock.calls.map((c) => c[3])).toEqual(["avatar:b", "avatar:c"]);
    x.m.galeria = galeriaCon(["a", "b", "c"]);
    await x.tienda.revisarDesbloqueos();
    expect(x.entorno.avisar).toHaveBeenCalledTimes(2);
  });

  it("an end of play and a check started together announce each avatar once", async () => {
    const x = montar();
    await x.tienda.revisarDesbloqueos();
    x.m.galeria = galeriaCon(["a", "b"]);
    await Promise.all([x.tienda.avataresNuevos([{ id: "b", nombre: "Beta" }]), x.tienda.revisarDesbloqueos()]);
    expect(textosDeAvisos(x.entorno.avisar)).toEqual(["¡Nuevo avatar desbloqueado! «Beta»"]);
  });

  it("each player has their own list: another player's first look is silent and leaves the first list alone", async () => {
    const x = montar();
    await x.tienda.revisarDesbloqueos();
    x.m.usuario = "u2";
    x.m.galeria = galeriaCon(["a", "b", "c"]);
    await x.tienda.revisarDesbloqueos();
    expect(x.entorno.avisar).not.toHaveBeenCalled();
    expect(JSON.parse(x.datos.get(claveVistos("u1")) as string)).toEqual(["a"]);
    x.m.usuario = "u1";
    await x.tienda.revisarDesbloqueos();
    expect(textosDeAvisos(x.entorno.avisar)).toEqual([
      "¡Nuevo avatar desbloqueado! «Avatar b»",
      "¡Nuevo avatar desbloqueado! «Avatar c»",
    ]);
  });

  it("a gallery that arrives after the player changed is nobody's: nothing stored, nothing announced", async () => {
    const x = montar();
    await x.tienda.revisarDesbloqueos();
    x.llamadas.mockImplementationOnce(() => {
      x.m.usuario = "u2";
      return galeriaCon(["a", "b"]);
    });
    await x.tienda.revisarDesbloqueos();
    expect(x.datos.has(claveVistos("u2"))).toBe(false);
    expect(x.entorno.avisar).not.toHaveBeenCalled();
  });

  it.each([
    ["a failing gallery", new ErrorApi(500, "caído", {}), "u1"],
    ["a broken gallery", { velquora: "x" }, "u1"],
    ["nobody signed in", galeriaCon(["a"]), null],
  ])("%s: silent, no list written", async (_c, galeria, usuario) => {
    const x = montar({ usuario, galeria });
    await expect(x.tienda.revisarDesbloqueos()).resolves.toBeUndefined();
    expect(x.datos.size).toBe(0);
    expect(x.entorno.avisar).not.toHaveBeenCalled();
  });
});

describe("picture operations", () => {
  it.each([
    ["elegir", (t: ReturnType<typeof montar>["tienda"]) => t.elegir("a/b"), "PUT", { avatarId: "a/b" }],
    [
      "usarPersonalizado",
      (t: ReturnType<typeof montar>["tienda"]) => t.usarPersonalizado(),
      "PUT",
      { personalizado: true },
    ],
    ["predeterminado", (t: ReturnType<typeof montar>["tienda"]) => t.predeterminado(), "DELETE", undefined],
  ])("%s asks the platform, then refreshes the player record", async (_n, hacer, metodo, cuerpo) => {
    const x = montar();
    await hacer(x.tienda);
    const [ruta, opciones] = x.llamadas.mock.calls[0];
    expect([ruta, opciones.method]).toEqual(["/avatar", metodo]);
    expect(opciones.body === undefined ? undefined : JSON.parse(opciones.body)).toEqual(cuerpo);
    expect(x.entorno.refrescarUsuario).toHaveBeenCalledTimes(1);
  });

  it("a failing choice refreshes nothing and reaches the caller", async () => {
    const x = montar();
    x.llamadas.mockImplementationOnce(() => {
      throw new ErrorApi(429, "Sin cambios.", {});
    });
    await expect(x.tienda.elegir("a")).rejects.toThrow("Sin cambios.");
    expect(x.entorno.refrescarUsuario).not.toHaveBeenCalled();
  });

  it("an upload asks for an address with the size and type, puts the bytes there, then makes it the picture", async () => {
    const x = montar();
    const bytes = new Uint8Array([82, 73, 70, 70, 1, 2, 3]);
    await x.tienda.subir(new Blob([bytes], { type: "image/webp" }));
    const pedidos = x.llamadas.mock.calls.map(([r, o]) => [r, o.method, JSON.parse(o.body ?? "null")]);
    expect(pedidos).toEqual([
      ["/avatar/personalizado/subida", "POST", { bytes: 7, mime: "image/webp" }],
      ["/avatar/personalizado", "POST", { subidaId: "sub-1" }],
    ]);
    expect(x.entorno.subirArchivo).toHaveBeenCalledWith("https://almacen/subida/1", "image/webp", bytes, {
      "x-firma": "f",
    });
    expect(x.entorno.refrescarUsuario).toHaveBeenCalledTimes(1);
  });

  it("a picture over 5 MB never reaches the platform", async () => {
    const x = montar();
    await expect(x.tienda.subir(new Blob([new Uint8Array(5_242_881)], { type: "image/webp" }))).rejects.toThrow(
      "La imagen pesa más de 5 MB.",
    );
    expect(x.llamadas).not.toHaveBeenCalled();
  });

  it("a storage refusal stops before the picture is claimed", async () => {
    const x = montar();
    x.entorno.subirArchivo.mockRejectedValueOnce(new Error("El almacenamiento rechazó la subida (403)."));
    await expect(x.tienda.subir(new Blob([new Uint8Array(4)], { type: "image/webp" }))).rejects.toThrow("(403)");
    expect(x.llamadas.mock.calls.map((c) => c[0])).toEqual(["/avatar/personalizado/subida"]);
  });
});

describe("gallery shape", () => {
  it("drops avatars without a usable id and addresses in the clear; a missing list is an invalid answer", () => {
    const g = revisarGaleria({
      velquora: [
        avatar("a", true),
        { id: "..", nombre: "x" },
        { ...avatar("b", false), url: "http://cdn.example/b.png" },
      ],
      juegos: [
        { juego: { slug: "s", nombre: "S" }, avatares: [avatar("c", true)] },
        { juego: null, avatares: [] },
      ],
      actual: { tipo: "galeria", avatarId: "a" },
      personalizado: { url: "http://127.0.0.1:9/p.webp" },
      cambiosRestantes: 3,
    });
    expect(g.velquora.map((a) => [a.id, a.url])).toEqual([
      ["a", "https://img/x.webp"],
      ["b", undefined],
    ]);
    expect(g.juegos.map((j) => j.juego.nombre)).toEqual(["S"]);
    expect(g.personalizado).toEqual({ url: "http://127.0.0.1:9/p.webp" });
    expect(() => revisarGaleria({ velquora: [], actual: {} })).toThrow(ErrorApi);
  });
});

describe("putting the picture at its address", () => {
  const bytes = new Uint8Array([1, 2, 255]);
  it("in the shell: the upload command with the type and the bytes as numbers", async () => {
    const shell = crearShellFalso(nulos("subir_archivo"));
    const pedir = vi.fn<typeof fetch>();
    await subirFotoPropia(shell.puente, () => textosAvatares.es, pedir)("https://s/x", "image/webp", bytes, {});
    expect(shell.llamadas).toEqual([
      { nombre: "subir_archivo", args: { url: "https://s/x", contentType: "image/webp", datos: [1, 2, 255] } },
    ]);
    expect(pedir).not.toHaveBeenCalled();
  });

  it.each([
    [204, null],
    [403, "El almacenamiento rechazó la subida (403)."],
  ])("outside the shell the page puts it itself; status %i", async (status, error) => {
    const pedir = vi.fn<typeof fetch>(async () => new Response(null, { status }));
    const subir = subirFotoPropia(crearPuente(undefined), () => textosAvatares.es, pedir);
    const hecho = subir("http://127.0.0.1:9/s", "image/webp", bytes, { "x-firma": "f" });
    if (error) await expect(hecho).rejects.toThrow(error);
    else await hecho;
    const opciones = pedir.mock.calls[0][1] as RequestInit;
    expect(opciones.method).toBe("PUT");
    expect(opciones.headers).toEqual({ "x-firma": "f", "Content-Type": "image/webp" });
    expect(new Uint8Array(await (opciones.body as Blob).arrayBuffer())).toEqual(bytes);
  });
});
