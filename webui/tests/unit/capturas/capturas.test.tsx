import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { avisoCaptura, crearCapturasLocales } from "../../../src/capturas/capturasLocales";
import { crearExportacionVertical } from "../../../src/capturas/exportacionVertical";
import { textoDuracion, textoTamano } from "../../../src/capturas/formatoCapturas";
import { PaginaCapturas } from "../../../src/capturas/PaginaCapturas";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { textosCapturas } from "../../../src/capturas/textosCapturas";
import type { EstadoCapturas, EventoCapturas, ItemCaptura } from "../../../src/nucleo/contrato";
import { colaAvisos } from "../../../src/ui/avisos";
import { crearShellFalso, fallaShell, nulos, vaciar, type Respuestas } from "../../shellFalso";
import { desmontar, mostrar } from "../montaje";
import { itemCaptura as item } from "./falsos";

interface Pedido {
  ruta: string;
  opciones?: { method?: string; body?: string };
}

function montar(respuestas: Respuestas = {}, api: (p: Pedido) => unknown = () => ({})) {
  let lista = [item("2-00000002"), item("1-00000001", "juego-b", { tipo: "clip", duracionMs: 65_400 })];
  const pedidos: Pedido[] = [];
  const shell = crearShellFalso({
    capturas_listar: () => lista,
    captura_miniatura: ({ id }) => `data:image/jpeg;base64,${id}`,
    captura_borrar: ({ id }) => {
      lista = lista.filter((l) => l.id !== id);
      return null;
    },
    captura_marcar_subida: ({ id, medio }) => ({ ...lista.find((l) => l.id === id)!, subido: medio ?? null }),
    ...nulos("captura_abrir", "captura_subir", "capturas_abrir_carpeta"),
    ...respuestas,
  });
  const clienteApi = async <T,>(ruta: string, opciones?: Pedido["opciones"]) => {
    pedidos.push({ ruta, opciones });
    return (await api({ ruta, opciones })) as T;
  };
  const capturas = crearCapturasLocales({ puente: shell.puente, clienteApi });
  const exportacion = crearExportacionVertical(shell.puente);
  return { shell, capturas, exportacion, pedidos, poner: (l: ItemCaptura[]) => (lista = l) };
}

describe("size and length texts", () => {
  it.each([
    [10, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [12.34 * 1024 * 1024, "12.3 MB"],
    [1_073_741_824, "1.00 GB"],
    [1.5 * 1024 ** 3, "1.50 GB"],
  ])("%d bytes read %s", (bytes, texto) => expect(textoTamano(bytes)).toBe(texto));
  it.each([
    [null, ""],
    [0, ""],
    [5_000, "0:05"],
    [60_000, "1:00"],
    [65_400, "1:05"],
    [754_000, "12:34"],
  ])("%s ms read %s", (ms, texto) => expect(textoDuracion(ms)).toBe(texto));
});

describe("capture toasts", () => {
  it.each([
    ["es", "captura", null, { texto: "Captura guardada", tipo: "ok" }],
    ["en", "captura", null, { texto: "Screenshot saved", tipo: "ok" }],
    ["es", "clip", { duracionMs: 65_400 }, { texto: "Clip guardado (1:05)", tipo: "ok" }],
    ["en", "clip", { duracionMs: 29_600 }, { texto: "Clip saved (0:30)", tipo: "ok" }],
    // A duration that is no number shows none, never "NaN:NaN".
    ["es", "clip", { duracionMs: "3s" }, { texto: "Clip guardado ()", tipo: "ok" }],
    ["es", "clip", null, { texto: "Clip guardado ()", tipo: "ok" }],
    ["es", "clip-iniciado", { maxSegundos: 60 }, null],
    ["es", "clip-grabando", {}, { texto: "Grabando clip (máx. 60 s)", tipo: "ok" }],
    ["en", "clip-grabando", {}, { texto: "Recording clip (max. 60 s)", tipo: "ok" }],
    ["es", "clip-terminado", {}, null],
    ["es", "buffer", { activo: true }, null],
    [
      "es",
      "buffer",
      { activo: false, carpeta: "/home/ana/Capturas/_buffer" },
      {
        texto:
          "La carpeta /home/ana/Capturas/_buffer no es de Velquora Games: los últimos 30 s no se graban. Movela o borrala y volvé a abrir el juego.",
        tipo: "alerta",
      },
    ],
    [
      "en",
      "buffer",
      { activo: false, carpeta: "/home/ana/Captures/_buffer" },
      {
        texto:
          "The folder /home/ana/Captures/_buffer does not belong to Velquora Games: the last 30 s are not being recorded. Move or delete it, then start the game again.",
        tipo: "alerta",
      },
    ],
    [
      "es",
      "buffer",
      { activo: false, error: "No se pudo empezar a grabar: BadWindow" },
      {
        texto:
          "Los últimos 30 s no se graban (No se pudo empezar a grabar: BadWindow). Resolvelo y volvé a abrir el juego.",
        tipo: "alerta",
      },
    ],
    [
      "en",
      "buffer",
      { activo: false, error: "Permission denied (os error 13)" },
      {
        texto:
          "The last 30 s are not being recorded (Permission denied (os error 13)). Fix it, then start the game again.",
        tipo: "alerta",
      },
    ],
    ["es", "buffer", { activo: false }, null],
    ["es", "buffer", { activo: false, error: "" }, null],
    ["es", "buffer", { activo: false, carpeta: 7 }, null],
    ["es", "error", "Todavía no hay nada grabado", { texto: "Todavía no hay nada grabado", tipo: "alerta" }],
    ["es", "error", { mensaje: "x" }, null],
    ["es", "error", null, null],
    ["es", "error", "", null],
    ["es", "otro", "x", null],
  ] as const)("%s %s", (idioma, tipo, datos, aviso) =>
    expect(avisoCaptura(tipo, datos, textosCapturas[idioma])).toEqual(aviso),
  );
});

describe("the captures store", () => {
  it("lists, reloads on saved captures only, and keeps each thumbnail's answer", async () => {
    const { shell, capturas } = montar({
      captura_miniatura: ({ id }) => (id === "1-00000001" ? Promise.reject("sin miniatura") : `data:${id}`),
    });
    await capturas.recargar();
    expect(capturas.locales().map((l) => l.id)).toEqual(["2-00000002", "1-00000001"]);
    const vistos: string[] = [];
    const parar = await capturas.escucharCapturas((tipo) => vistos.push(tipo));
    const eventos: EventoCapturas[] = [
      { tipo: "clip-iniciado", datos: { maxSegundos: 60 } },
      { tipo: "clip-grabando", datos: {} },
      { tipo: "captura", datos: item("3") },
      { tipo: "clip", datos: item("4", "juego-a", { tipo: "clip", duracionMs: 12_000 }) },
      { tipo: "clip-terminado", datos: {} },
      { tipo: "buffer", datos: { activo: true } },
      { tipo: "error", datos: "Todavía no hay nada grabado" },
    ];
    for (const evento of eventos) shell.disparar("capturas", evento);
    await vaciar();
    expect(vistos).toEqual(eventos.map((e) => e.tipo));
    // Only a saved screenshot and a saved clip reload the list.
    expect(shell.de("capturas_listar")).toHaveLength(3);
    parar();
    expect(shell.oyentes("capturas") + shell.oyentes("captura-subida")).toBe(0);

    const [a, b] = capturas.locales();
    await expect(capturas.miniatura(a)).resolves.toBe("data:2-00000002");
    await expect(capturas.miniatura(b)).rejects.toMatchObject({ message: "sin miniatura" });
    await expect(capturas.miniatura(a)).resolves.toBe("data:2-00000002");
    await expect(capturas.miniatura(b)).rejects.toMatchObject({ message: "sin miniatura" });
    expect(shell.de("captura_miniatura")).toHaveLength(2);
  });

  it.each<[string, unknown, string[]]>([
    ["an object", { capturas: [] }, []],
    ["a text", "[]", []],
    [
      "records without id, game, kind or file among good ones",
      [item("1"), { ...item("2"), id: 2 }, { ...item("3"), juego: "" }, { ...item("4"), archivo: null }, null, "x"],
      ["1"],
    ],
  ])("a listing answered as %s keeps only whole records", async (_c, respuesta, ids) => {
    const { capturas } = montar({ capturas_listar: () => respuesta as ItemCaptura[] });
    await capturas.recargar();
    expect(capturas.locales().map((l) => l.id)).toEqual(ids);
  });

  it("a record's odd fields get their neutral values", async () => {
    const { capturas } = montar({
      capturas_listar: () =>
        [{ ...item("1"), ancho: "ancho", duracionMs: "3s", subido: 7 }] as unknown as ItemCaptura[],
    });
    await capturas.recargar();
    expect(capturas.locales()[0]).toMatchObject({ ancho: 0, duracionMs: null, subido: null });
  });

  it("malformed capture events and upload progress are dropped", async () => {
    const { shell, capturas } = montar({}, ({ ruta }) =>
      ruta === "/medios/subida"
        ? { id: "m", subida: { url: "https://s/u" }, miniatura: { url: "https://s/v" } }
        : { id: "medio" },
    );
    await capturas.recargar();
    const vistos: unknown[] = [];
    const parar = await capturas.escucharCapturas((tipo) => vistos.push(tipo));
    for (const carga of [null, "captura", { tipo: 3 }, [{ tipo: "captura" }]]) shell.dispararCrudo("capturas", carga);
    await vaciar();
    expect(vistos).toEqual([]);
    expect(shell.de("capturas_listar")).toHaveLength(1);

    const [a] = capturas.locales();
    const progresos: (number | undefined)[] = [];
    capturas.subscribe(() => progresos.push(capturas.subiendo().get(a.id)));
    shell.responder({
      captura_subir: () => {
        for (const carga of [
          null,
          { id: a.id },
          { id: a.id, enviado: "5", total: 10 },
          { id: 4, enviado: 1, total: 2 },
        ])
          shell.dispararCrudo("captura-subida", carga);
        shell.disparar("captura-subida", { id: a.id, enviado: 30, total: 20 });
        return null;
      },
    });
    await capturas.subir(a, { titulo: "", visibilidad: "privado" });
    expect(progresos.slice(0, 2)).toEqual([0, 1]);
    parar();
  });

  it.each<[string, (r: string) => unknown]>([
    ["a record without its upload addresses", () => ({ id: "m", subida: {} })],
    [
      "upload addresses that are not web addresses",
      () => ({ id: "m", subida: { url: "file:///etc" }, miniatura: { url: "x" } }),
    ],
    [
      "a completion without the media id",
      (r) =>
        r === "/medios/subida" ? { id: "m", subida: { url: "https://s/u" }, miniatura: { url: "https://s/v" } } : {},
    ],
  ])("an upload answered with %s fails as an unusable answer and marks nothing", async (_c, api) => {
    const { shell, capturas } = montar({}, ({ ruta }) => api(ruta));
    await capturas.recargar();
    await expect(capturas.subir(capturas.locales()[0], { titulo: "", visibilidad: "publico" })).rejects.toMatchObject({
      code: "respuesta_invalida",
    });
    expect(shell.de("captura_marcar_subida")).toEqual([]);
    expect(capturas.subiendo().size).toBe(0);
  });

  it("a failed listing shows an empty list", async () => {
    const { capturas } = montar({ capturas_listar: () => Promise.reject("roto") });
    await capturas.recargar();
    expect(capturas.locales()).toEqual([]);
  });

  it("uploads: platform record, both files through the shell, completion, mark, reload", async () => {
    const { shell, capturas, pedidos } = montar({}, ({ ruta }) =>
      ruta === "/medios/subida"
        ? { id: "m 1", subida: { url: "https://s/media" }, miniatura: { url: "https://s/mini" } }
        : { id: "medio-9" },
    );
    await capturas.recargar();
    const clip = capturas.locales()[1];
    const progresos: (number | undefined)[] = [];
    capturas.subscribe(() => progresos.push(capturas.subiendo().get(clip.id)));
    const parar = await capturas.escucharCapturas(() => {});
    shell.responder({
      captura_subir: () => {
        shell.disparar("captura-subida", { id: clip.id, enviado: 50, total: 200 });
        return null;
      },
    });
    await expect(capturas.subir(clip, { titulo: "  hola  ", visibilidad: "amigos" })).resolves.toEqual({
      id: "medio-9",
    });
    expect(JSON.parse(pedidos[0].opciones!.body!)).toEqual({
      juego: "juego-b",
      tipo: "clip",
      bytes: 2048,
      miniaturaBytes: 100,
      ancho: 1920,
      alto: 1080,
      duracionMs: 65_400,
      titulo: "hola",
      visibilidad: "amigos",
    });
    expect(pedidos[1].ruta).toBe("/medios/m%201/completar");
    expect(shell.de("captura_subir")).toEqual([
      { juego: "juego-b", id: clip.id, url: "https://s/media", urlMiniatura: "https://s/mini" },
    ]);
    expect(shell.de("captura_marcar_subida")).toEqual([{ juego: "juego-b", id: clip.id, medio: "medio-9" }]);
    expect(progresos.slice(0, 2)).toEqual([0, 0.25]);
    expect(capturas.subiendo().size).toBe(0);
    // Progress that arrives after its upload ended leaves no bar behind.
    shell.disparar("captura-subida", { id: clip.id, enviado: 200, total: 200 });
    expect(capturas.subiendo().size).toBe(0);
    parar();
  });

  it("a failed upload step ends it with that error and leaves nothing marked", async () => {
    const { shell, capturas } = montar(
      { captura_subir: () => Promise.reject("El almacenamiento rechazó la subida (403 Forbidden)") },
      () => ({
        id: "m",
        subida: { url: "https://s/u" },
        miniatura: { url: "https://s/v" },
      }),
    );
    await capturas.recargar();
    await expect(capturas.subir(capturas.locales()[0], { titulo: "", visibilidad: "publico" })).rejects.toMatchObject({
      message: "El almacenamiento rechazó la subida (403 Forbidden)",
    });
    expect(capturas.subiendo().size).toBe(0);
    expect(shell.de("captura_marcar_subida")).toEqual([]);
  });
});

describe("recording commands", () => {
  it("a clip is toggled and the last 30 s saved through the shell, whose refusals keep their text and kind", async () => {
    const { shell, capturas } = montar({
      clip_alternar: () => true,
      buffer_guardar: () => {
        throw fallaShell("general", "Todavía no hay nada grabado");
      },
    });
    await expect(capturas.alternarClip()).resolves.toBe(true);
    await expect(capturas.guardarUltimos()).rejects.toMatchObject({
      message: "Todavía no hay nada grabado",
      clase: "general",
    });
    expect(shell.nombres()).toEqual(["clip_alternar", "buffer_guardar"]);
    expect(shell.de("clip_alternar")).toEqual([{}]);
  });

  it.each<[string, unknown, EstadoCapturas | null]>([
    ["nothing recording", { clip: null, buffer: null, atajo: null }, { clip: null, buffer: null, atajo: null }],
    [
      "a clip and the buffer",
      { clip: { juego: "a", segundos: 12.7, error: null }, buffer: { juego: "a", segundos: 31 }, atajo: "F12" },
      { clip: { juego: "a", segundos: 12.7, error: null }, buffer: { juego: "a", segundos: 31 }, atajo: "F12" },
    ],
    ["a clip without its seconds", { clip: { juego: "a" }, buffer: null, atajo: null }, null],
    ["a buffer whose seconds are text", { clip: null, buffer: { juego: "a", segundos: "3" }, atajo: null }, null],
    ["no object", "grabando", null],
  ])("the recording state answered with %s", async (_c, respuesta, esperado) => {
    const { capturas } = montar({ capturas_estado: () => respuesta as EstadoCapturas });
    if (esperado) await expect(capturas.estado()).resolves.toEqual(esperado);
    else await expect(capturas.estado()).rejects.toMatchObject({ code: "respuesta_invalida" });
  });
});

afterEach(desmontar);
const porId = (id: string, dentro: ParentNode = document) => dentro.querySelector<HTMLElement>(`[data-prueba="${id}"]`);
const pulsar = (el: HTMLElement | null) => act(async () => el!.click());

describe("the page My captures", () => {
  it("shows cards by game, filters, deletes after confirming, and opens and reveals", async () => {
    const { shell, capturas, exportacion, poner } = montar({}, () => ({ usado: 1_048_576, limite: 1_073_741_824 }));
    const confirmados: string[] = [];
    let responder = false;
    await mostrar(
      <PaginaCapturas
        capturas={capturas}
        exportacion={exportacion}
        nombreJuego={(j) => j.toUpperCase()}
        confirmar={(texto) => {
          confirmados.push(texto);
          return responder;
        }}
      />,
    );
    await act(() => vaciar(3));
    expect(porId("capturas-espacio")?.textContent).toBe("Espacio en la comunidad: 1.0 MB de 1.00 GB");
    const clip = porId("captura-1-00000001");
    expect(porId("captura-linea", clip!)!.textContent).toBe("Clip · JUEGO-B · 2 KB");
    expect(porId("captura-duracion", clip!)!.textContent).toContain("1:05");
    expect(porId("captura-duracion", porId("captura-2-00000002")!)).toBeNull();
    // Only a clip exports in vertical.
    expect(porId("captura-vertical", clip!)?.textContent).toBe("9:16");
    expect(porId("captura-vertical", clip!)?.title).toBe(textosCapturas.es.vertical);
    expect(porId("captura-vertical", porId("captura-2-00000002")!)).toBeNull();

    await pulsar(porId("filtro-juego-b"));
    expect(porId("captura-2-00000002")).toBeNull();

    await pulsar(porId("captura-abrir", clip!));
    await pulsar(porId("captura-carpeta", clip!));
    expect(shell.de("captura_abrir")).toEqual([
      { juego: "juego-b", id: "1-00000001", carpeta: false },
      { juego: "juego-b", id: "1-00000001", carpeta: true },
    ]);

    await pulsar(porId("captura-borrar", clip!));
    expect(shell.de("captura_borrar")).toEqual([]);
    responder = true;
    poner([item("2-00000002")]);
    await pulsar(porId("captura-borrar", porId("captura-1-00000001")!));
    await act(() => vaciar(3));
    expect(confirmados).toEqual([textosCapturas.es.delConfirm, textosCapturas.es.delConfirm]);
    expect(shell.de("captura_borrar")).toEqual([{ juego: "juego-b", id: "1-00000001" }]);
    // The chosen game has no capture left: its chip goes and the page shows the empty text.
    expect(porId("filtro-juego-b")).toBeNull();
    expect(porId("capturas-vacio")?.textContent).toBe(textosCapturas.es.none);
  });

  it("a file no program opens: a toast says so and offers its folder; other failures show their text", async () => {
    for (const a of colaAvisos.avisos()) colaAvisos.quitarAviso(a.id);
    let carpeta: string | null = null;
    const { shell, capturas, exportacion } = montar({
      captura_abrir: (a) => {
        if (!a.carpeta) throw fallaShell("sin_programa", "Ningún programa de este equipo abre /c/1.mp4");
        if (carpeta) throw fallaShell("sistema", carpeta);
        return null;
      },
    });
    await mostrar(<PaginaCapturas capturas={capturas} exportacion={exportacion} nombreJuego={(j) => j} />);
    await act(() => vaciar(3));
    const clip = porId("captura-1-00000001")!;
    await pulsar(porId("captura-abrir", clip));
    await act(() => vaciar(2));
    const [aviso] = colaAvisos.avisos();
    expect(aviso).toMatchObject({ texto: textosCapturas.es.noProgram, tipo: "alerta" });
    expect(aviso.accion?.texto).toBe(textosCapturas.es.folder);
    await act(async () => aviso.accion!.hacer());
    await act(() => vaciar(2));
    expect(shell.de("captura_abrir").map((a) => a.carpeta)).toEqual([false, true]);
    expect(colaAvisos.avisos()).toHaveLength(1);
    carpeta = "No such file or directory (os error 2)";
    await pulsar(porId("captura-carpeta", clip));
    await act(() => vaciar(2));
    expect(colaAvisos.avisos().map((a) => a.texto)).toEqual([textosCapturas.es.noProgram, carpeta]);
    for (const a of colaAvisos.avisos()) colaAvisos.quitarAviso(a.id);
  });

  it("uploads from the dialog, shows its error, and marks the card once done", async () => {
    let falla = true;
    const { capturas, exportacion } = montar({}, ({ ruta }) => {
      if (ruta === "/medios/mios") return { usado: 0, limite: 1 };
      if (ruta === "/medios/subida") {
        if (falla) throw new Error("Sin espacio");
        return { id: "m", subida: { url: "https://s/u" }, miniatura: { url: "https://s/v" } };
      }
      return { id: "medio-1" };
    });
    await mostrar(<PaginaCapturas capturas={capturas} exportacion={exportacion} nombreJuego={(j) => j} />);
    await act(() => vaciar(3));
    await pulsar(porId("captura-subir", porId("captura-2-00000002")!));
    await pulsar(porId("subir-privado"));
    await pulsar(porId("subir-enviar"));
    await act(() => vaciar(3));
    expect(porId("subir-error")?.textContent).toBe("Sin espacio");
    falla = false;
    await pulsar(porId("subir-enviar"));
    await act(() => vaciar(5));
    expect(porId("subir-enviar")).toBeNull();
    expect(ajustesApp.get().capturaVisibilidad).toBe("privado");
  });
});
