import { afterEach, describe, expect, it, vi } from "vitest";
import {
  barraProgreso,
  conFin,
  conInicio,
  corteInicial,
  corteValido,
  crearEditorVertical,
  inicioDeReproduccion,
  puedeExportar,
  saltoDentroDelCorte,
  tamanoAjustado,
  textoPie,
  textoProgreso,
  textoSegundos,
  type Corte,
} from "../../../src/capturas/estadoEditorVertical";
import { crearExportacionVertical, progresoDe } from "../../../src/capturas/exportacionVertical";
import { textosVertical } from "../../../src/capturas/textosVertical";
import type { EstadoVertical, ItemCaptura, ProgresoVertical, ResultadoVertical } from "../../../src/nucleo/contrato";
import { crearShellFalso, diferido, fallaShell, nulos, vaciar, type Respuestas } from "../../shellFalso";

const corte = (largo: number, inicio: number, fin: number): Corte => ({ largo, inicio, fin });

describe("the cut", () => {
  it.each([
    [45_000, corte(45, 0, 45)],
    [90_000, corte(90, 0, 60)],
    [60_000, corte(60, 0, 60)],
    [500, corte(0.5, 0, 0.5)],
    [null, corte(0, 0, 0)],
    [0, corte(0, 0, 0)],
  ])("a clip of %s ms opens with %o", (ms, esperado) => expect(corteInicial(ms)).toEqual(esperado));

  // Each row moves the sliders in order from the clip's first cut.
  it.each<[string, number, ["inicio" | "fin", number, number][], Corte]>([
    [
      "the end stays until it moves, then reaches the clip's end",
      90,
      [
        ["inicio", 40, 40],
        ["fin", 90, 89],
      ],
      corte(90, 40, 90),
    ],
    [
      "the end stops at start + 60",
      90,
      [
        ["inicio", 20, 20],
        ["fin", 90, 89],
      ],
      corte(90, 20, 80),
    ],
    [
      "an end below start + 1 goes to start + 1",
      90,
      [
        ["inicio", 30, 30],
        ["fin", 10, 30],
      ],
      corte(90, 30, 31),
    ],
    ["an end moved back jumps a second before it", 90, [["fin", 45, 44]], corte(90, 0, 45)],
    [
      "the start never passes end - 1",
      90,
      [
        ["fin", 20, 19],
        ["inicio", 70, 19],
      ],
      corte(90, 19, 20),
    ],
    ["the start never goes under 0", 45, [["inicio", -3, 0]], corte(45, 0, 45)],
    ["a clip under a second keeps its length", 0.5, [["fin", 0.2, 0]], corte(0.5, 0, 0.5)],
  ])("%s", (_caso, largo, pasos, esperado) => {
    let c = corteInicial(largo * 1000);
    for (const [cual, valor, salto] of pasos) {
      const r = cual === "inicio" ? conInicio(c, valor) : conFin(c, valor);
      expect(r.salto).toBeCloseTo(salto, 9);
      c = r.corte;
    }
    expect(c).toEqual(esperado);
  });

  it.each([
    [corte(0.5, 0, 0.5), false],
    [corte(90, 0, 0.9), false],
    [corte(90, 0, 1), true],
    // Slider steps add up to 0.9999999999999999 s; the shell counts whole milliseconds.
    [corte(90, 0.3, 0.3 + 1), true],
    [corte(90, 0.7, 1.7), true],
    [corte(90, 10, 70), true],
    [corte(90, 10, 70.1), false],
  ])("%o exportable: %s", (c, si) => expect(corteValido(c)).toBe(si));

  it.each([
    [25, 10],
    [20, 10],
    [19.9, null],
    [10, null],
    [9.85, null],
    [9.7, 10],
    [0, 10],
  ])("playback at %s s within 10..20 jumps to %s", (t, salto) =>
    expect(saltoDentroDelCorte(t, corte(30, 10, 20))).toBe(salto),
  );

  it.each([
    [5, 10],
    [10, null],
    [15, null],
    [20, 10],
  ])("a press at %s s within 10..20 plays from %s", (t, desde) =>
    expect(inicioDeReproduccion(t, corte(30, 10, 20))).toBe(desde),
  );

  it.each([
    [12.5, "12,5s"],
    [0, "0,0s"],
    [3, "3,0s"],
    [12.34, "12,3s"],
    [59.9, "59,9s"],
  ])("%s s reads %s", (s, texto) => expect(textoSegundos(s)).toBe(texto));
});

describe("fitting a text", () => {
  it.each([
    ["fits at once", () => 100, 84, 960, 84],
    ["never fits: stops at 20", () => 5000, 84, 960, 20],
    ["the footer never fits: stops at 20", () => 5000, 38, 980, 20],
    ["12 px a size: 80 is 960, not wider", (px: number) => px * 12, 84, 960, 80],
    ["a width equal to the limit fits", () => 960, 84, 960, 84],
  ])("%s", (_caso, ancho, inicio, limite, esperado) => {
    const probados: number[] = [];
    const px = tamanoAjustado(
      (p) => {
        probados.push(p);
        return ancho(p);
      },
      inicio,
      limite,
    );
    expect(px).toBe(esperado);
    expect(Math.min(...probados)).toBeGreaterThanOrEqual(20);
  });
});

describe("progress and footer texts", () => {
  const fases: [ProgresoVertical | null, string, string, number | null][] = [
    [null, "Exportando… 0%", "Exporting… 0%", 0],
    [
      { fase: "descargando", hecho: 35_227_780, total: 70_455_559 },
      "Bajando la herramienta de video… 50%",
      "Downloading the video tool… 50%",
      0.5,
    ],
    [
      { fase: "descargando", hecho: 10, total: 0 },
      "Bajando la herramienta de video… 0%",
      "Downloading the video tool… 0%",
      0,
    ],
    [{ fase: "instalando" }, "Preparando la herramienta de video…", "Preparing the video tool…", null],
    [{ fase: "analizando", progreso: 0 }, "Buscando la acción… ", "Finding the action… ", null],
    [{ fase: "exportando", progreso: 0.424 }, "Exportando… 42%", "Exporting… 42%", 0.424],
    [{ fase: "exportando", progreso: 1 }, "Exportando… 100%", "Exporting… 100%", 1],
  ];
  it.each(fases)("%o", (carga, es, en, barra) => {
    expect(textoProgreso(textosVertical.es, carga)).toBe(es);
    expect(textoProgreso(textosVertical.en, carga)).toBe(en);
    if (barra === null) expect(barraProgreso(carga)).toBeNull();
    else expect(barraProgreso(carga)).toBeCloseTo(barra, 6);
  });

  it.each([
    ["https://velquoragames.com", "Jugado en Velquora Games · velquoragames.com"],
    ["https://velquoragames.com/juegos", "Jugado en Velquora Games · velquoragames.com"],
    ["http://127.0.0.1:8080/", "Jugado en Velquora Games · 127.0.0.1:8080"],
  ])("the site %s gives the footer %s", (sitio, pie) => expect(textoPie(textosVertical.es, sitio)).toBe(pie));
});

describe("the vertical export's answers", () => {
  it.each<[unknown, ProgresoVertical | null]>([
    [
      { fase: "descargando", hecho: 1, total: 2 },
      { fase: "descargando", hecho: 1, total: 2 },
    ],
    [{ fase: "instalando" }, { fase: "instalando" }],
    [
      { fase: "analizando", progreso: 0 },
      { fase: "analizando", progreso: 0 },
    ],
    [
      { fase: "exportando", progreso: 0.5 },
      { fase: "exportando", progreso: 0.5 },
    ],
    [{ fase: "descargando", hecho: "1", total: 2 }, null],
    [{ fase: "exportando" }, null],
    [{ fase: "exportando", progreso: Number.NaN }, null],
    [{ fase: "otra" }, null],
    ["exportando", null],
    [null, null],
  ])("the event %o reads %o", (carga, esperado) => expect(progresoDe(carga)).toEqual(esperado));

  it.each<[string, unknown, boolean]>([
    ["a whole state", { bytesDescarga: 70_455_559, listo: false, windows: true }, true],
    ["no size", { listo: true, windows: true }, false],
    ["a flag as text", { bytesDescarga: 0, listo: "no", windows: true }, false],
    ["no object", null, false],
  ])("the tool's state with %s", async (_caso, respuesta, valido) => {
    const { puente } = crearShellFalso({ vertical_estado: () => respuesta as EstadoVertical });
    const estado = crearExportacionVertical(puente).estado();
    if (valido) await expect(estado).resolves.toEqual(respuesta);
    else await expect(estado).rejects.toMatchObject({ code: "respuesta_invalida" });
  });

  it("the clip's bytes become a video/mp4 object URL; anything else is refused", async () => {
    let respuesta: unknown = new Uint8Array([0, 0, 0, 24, 102, 116, 121, 112]);
    const shell = crearShellFalso({ captura_video: () => respuesta as Uint8Array });
    const crear = vi.spyOn(URL, "createObjectURL");
    const exportacion = crearExportacionVertical(shell.puente);
    const url = await exportacion.video({ juego: "j", id: "1" });
    expect(url).toMatch(/^blob:/);
    const blob = crear.mock.calls[0][0] as Blob;
    expect(blob.type).toBe("video/mp4");
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(respuesta);
    expect(shell.de("captura_video")).toEqual([{ juego: "j", id: "1" }]);
    respuesta = "AAAAGGZ0eXA=";
    await expect(exportacion.video({ juego: "j", id: "1" })).rejects.toMatchObject({ code: "respuesta_invalida" });
    URL.revokeObjectURL(url);
  });
});

// ---- the editor's store -------------------------------------------------------------------------------

const clip = (duracionMs: number | null = 90_000): ItemCaptura => ({
  id: "1750000000123-9e3779a3",
  juego: "pixel-quest",
  tipo: "clip",
  archivo: "1750000000123-9e3779a3.mp4",
  miniatura: "1750000000123-9e3779a3-mini.jpg",
  ancho: 1920,
  alto: 1080,
  duracionMs,
  bytes: 12_000_000,
  miniaturaBytes: 2048,
  creado: 1_750_000_000_500,
  subido: null,
});

const RESULTADO: ResultadoVertical = {
  ruta: "/capturas/pixel-quest/1750000000123-9e3779a3-9x16.mp4",
  bytes: 8_500_000,
  duracionMs: 30_000,
};

function montar(respuestas: Respuestas = {}, opciones: { item?: ItemCaptura; imagen?: () => Promise<string> } = {}) {
  let n = 0;
  const liberadas: string[] = [];
  const shell = crearShellFalso({
    captura_video: () => new Uint8Array([1, 2, 3]),
    vertical_estado: () => ({ bytesDescarga: 70_455_559, listo: false, windows: true }),
    vertical_exportar: () => RESULTADO,
    ...nulos("vertical_cancelar", "vertical_abrir", "vertical_copiar"),
    ...respuestas,
  });
  const exportacion = crearExportacionVertical(shell.puente);
  // Object URLs numbered, so a test can tell which one was freed.
  exportacion.video = async (item) => {
    await shell.puente.invocar("captura_video", { juego: item.juego, id: item.id });
    return `blob:clip-${++n}`;
  };
  const editor = crearEditorVertical(
    {
      exportacion,
      imagen: opciones.imagen ?? (async () => "data:image/png;base64,TEXTOS"),
      liberar: (u) => liberadas.push(u),
    },
    opciones.item ?? clip(),
  );
  return { shell, editor, liberadas };
}

afterEach(() => vi.restoreAllMocks());

describe("the editor's store", () => {
  it("opens: loads the clip and the tool's state and listens; closing frees the URL and stops listening", async () => {
    const { shell, editor, liberadas } = montar();
    const cerrar = editor.abrir();
    await vaciar(3);
    expect(editor.get()).toMatchObject({
      video: "blob:clip-1",
      herramienta: { bytesDescarga: 70_455_559, listo: false, windows: true },
      inicio: 0,
      fin: 60,
      encuadre: "centro",
      conTextos: true,
    });
    expect(shell.oyentes("vertical")).toBe(1);
    cerrar();
    await vaciar();
    expect(liberadas).toEqual(["blob:clip-1"]);
    expect(shell.oyentes("vertical")).toBe(0);
  });

  it("closed while the clip loads: the late URL is freed at once and never shown", async () => {
    const video = diferido<Uint8Array>();
    const { editor, liberadas } = montar({ captura_video: () => video.promesa });
    const cerrar = editor.abrir();
    await vaciar();
    cerrar();
    video.resolver(new Uint8Array([1]));
    await vaciar(3);
    expect(liberadas).toEqual(["blob:clip-1"]);
    expect(editor.get().video).toBeNull();
  });

  it("opened, closed and opened again keeps only the last clip's URL", async () => {
    const { shell, editor, liberadas } = montar();
    editor.abrir()();
    const cerrar = editor.abrir();
    await vaciar(3);
    expect(liberadas).toEqual(["blob:clip-1"]);
    expect(editor.get().video).toBe("blob:clip-2");
    expect(shell.oyentes("vertical")).toBe(1);
    cerrar();
    expect(liberadas).toEqual(["blob:clip-1", "blob:clip-2"]);
  });

  it("a clip that cannot be loaded shows the shell's text and cannot export", async () => {
    const { shell, editor } = montar({
      captura_video: () => {
        throw fallaShell("general", "No es un clip");
      },
    });
    editor.abrir();
    await vaciar(3);
    expect(editor.get()).toMatchObject({ video: null, errorVideo: "No es un clip" });
    expect(puedeExportar(editor.get())).toBe(false);
    await editor.exportar();
    expect(shell.de("vertical_exportar")).toEqual([]);
  });

  it.each<[string, { textos: boolean; imagen: "lista" | "pendiente" | "falla" }, string | null]>([
    ["texts on and drawn", { textos: true, imagen: "lista" }, "data:image/png;base64,TEXTOS"],
    ["texts off", { textos: false, imagen: "lista" }, null],
    ["texts on before the image is drawn", { textos: true, imagen: "pendiente" }, null],
    ["texts on and the drawing failed", { textos: true, imagen: "falla" }, null],
  ])("options with %s", async (_caso, { textos, imagen }, esperado) => {
    const { shell, editor } = montar(
      {},
      {
        imagen: () =>
          imagen === "lista"
            ? Promise.resolve("data:image/png;base64,TEXTOS")
            : imagen === "falla"
              ? Promise.reject(new Error("canvas 2d"))
              : new Promise<string>(() => {}),
      },
    );
    editor.abrir();
    void editor.dibujarTextos("Pixel Quest", "Jugado en Velquora Games · velquoragames.com");
    await vaciar(3);
    editor.ponerTextos(textos);
    editor.moverInicio(12.34567);
    editor.moverFin(41.2);
    editor.elegirEncuadre("completo");
    await editor.exportar();
    expect(shell.de("vertical_exportar")).toEqual([
      {
        juego: "pixel-quest",
        id: "1750000000123-9e3779a3",
        opciones: { inicioMs: 12_346, finMs: 41_200, encuadre: "completo", textos: esperado },
      },
    ]);
  });

  it("an older text drawing that ends after a newer one is dropped", async () => {
    const dibujos: { pie: string; p: ReturnType<typeof diferido<string>> }[] = [];
    const { editor } = montar(
      {},
      {
        imagen: ((_n: string, pie: string) => {
          const p = diferido<string>();
          dibujos.push({ pie, p });
          return p.promesa;
        }) as () => Promise<string>,
      },
    );
    const es = editor.dibujarTextos("Pixel Quest", "es");
    const en = editor.dibujarTextos("Pixel Quest", "en");
    dibujos[1].p.resolver("data:en");
    await en;
    dibujos[0].p.resolver("data:es");
    await es;
    expect(editor.get().imagen).toBe("data:en");
  });

  it("exports: keeps the progress while it runs, the result after, and asks the tool's state again", async () => {
    const exportar = diferido<ResultadoVertical>();
    const { shell, editor } = montar({ vertical_exportar: () => exportar.promesa });
    editor.abrir();
    await vaciar(3);
    // Progress with no export running belongs to nobody.
    shell.disparar("vertical", { fase: "exportando", progreso: 0.9 });
    expect(editor.get().progreso).toBeNull();
    const hecho = editor.exportar();
    expect(editor.get().exportando).toBe(true);
    const vistos: (ProgresoVertical | null)[] = [];
    for (const carga of [
      { fase: "descargando", hecho: 10, total: 100 },
      { fase: "instalando" },
      { fase: "exportando", progreso: 0.5 },
    ] as ProgresoVertical[]) {
      shell.disparar("vertical", carga);
      vistos.push(editor.get().progreso);
    }
    expect(vistos.map((c) => c?.fase)).toEqual(["descargando", "instalando", "exportando"]);
    // A second press while it runs starts nothing.
    await editor.exportar();
    exportar.resolver(RESULTADO);
    await hecho;
    await vaciar(2);
    expect(shell.de("vertical_exportar")).toHaveLength(1);
    expect(editor.get()).toMatchObject({ exportando: false, progreso: null, resultado: RESULTADO, error: null });
    expect(shell.de("vertical_estado")).toHaveLength(2);
  });

  it.each<[string, unknown, string | null]>([
    ["a cancel shows nothing", fallaShell("cancelado", "cancelado"), null],
    [
      "a second export is refused in words",
      fallaShell("general", "Ya se está exportando un clip"),
      "Ya se está exportando un clip",
    ],
    [
      "the tool's failure",
      fallaShell("integridad", "La herramienta de video cambió desde que se bajó: no se usó."),
      "La herramienta de video cambió desde que se bajó: no se usó.",
    ],
    // The kind decides, not the words: a general failure that reads "cancelado" is shown.
    ["a general failure worded like a cancel", "cancelado", "cancelado"],
  ])("%s", async (_caso, falla, error) => {
    let veces = 0;
    const { editor } = montar({
      vertical_exportar: () => {
        if (veces++ === 0) return RESULTADO;
        throw falla;
      },
    });
    editor.abrir();
    await vaciar(3);
    await editor.exportar();
    expect(editor.get().resultado).toEqual(RESULTADO);
    expect(await editor.copiar()).toBe(true);
    await editor.exportar();
    // A new export clears the old result, whatever its end.
    expect(editor.get()).toMatchObject({ exportando: false, resultado: null, copiado: false, error, progreso: null });
    expect(puedeExportar(editor.get())).toBe(true);
  });

  it("cancel during an export asks the shell; the export's end clears it", async () => {
    const exportar = diferido<ResultadoVertical>();
    const { shell, editor } = montar({ vertical_exportar: () => exportar.promesa });
    editor.abrir();
    await vaciar(3);
    const hecho = editor.exportar();
    shell.disparar("vertical", { fase: "analizando", progreso: 0 });
    await editor.cancelar();
    expect(shell.de("vertical_cancelar")).toEqual([{}]);
    exportar.rechazar(fallaShell("cancelado", "cancelado"));
    await hecho;
    expect(editor.get()).toMatchObject({ exportando: false, progreso: null, resultado: null, error: null });
  });

  it("closed while exporting: one cancel, the late answer dropped, and opened again it can export", async () => {
    const exportar = diferido<ResultadoVertical>();
    const { shell, editor } = montar({ vertical_exportar: () => exportar.promesa });
    const cerrar = editor.abrir();
    await vaciar(3);
    const hecho = editor.exportar();
    cerrar();
    await vaciar();
    expect(shell.de("vertical_cancelar")).toEqual([{}]);
    expect(editor.get()).toMatchObject({ exportando: false, progreso: null });
    exportar.resolver(RESULTADO);
    await hecho;
    editor.abrir();
    await vaciar(3);
    expect(editor.get()).toMatchObject({ exportando: false, resultado: null });
    expect(puedeExportar(editor.get())).toBe(true);
    expect(shell.de("vertical_cancelar")).toEqual([{}]);
  });

  it("without an export here the editor cannot export", async () => {
    const { shell, editor } = montar({
      vertical_estado: () => ({ bytesDescarga: 0, listo: false, windows: false }),
    });
    editor.abrir();
    await vaciar(3);
    expect(puedeExportar(editor.get())).toBe(false);
    await editor.exportar();
    expect(shell.de("vertical_exportar")).toEqual([]);
  });

  it("a clip under a second cannot export", async () => {
    const { editor } = montar({}, { item: clip(800) });
    editor.abrir();
    await vaciar(3);
    expect(editor.get().video).not.toBeNull();
    expect(puedeExportar(editor.get())).toBe(false);
  });

  it("copy and open: the result's commands, and their failures as the shell words them", async () => {
    let ocupado = true;
    const { shell, editor } = montar({
      vertical_copiar: () => {
        if (ocupado) throw fallaShell("general", "El portapapeles está ocupado: probá de nuevo");
        return null;
      },
      vertical_abrir: ({ carpeta }) => {
        if (!carpeta) throw fallaShell("general", "Todavía no exportaste este clip en vertical");
        return null;
      },
    });
    editor.abrir();
    await vaciar(3);
    await editor.exportar();
    expect(await editor.copiar()).toBe(false);
    expect(editor.get()).toMatchObject({ copiado: false, error: "El portapapeles está ocupado: probá de nuevo" });
    ocupado = false;
    expect(await editor.copiar()).toBe(true);
    expect(editor.get()).toMatchObject({ copiado: true, error: null });
    await editor.abrirResultado(false);
    expect(editor.get().error).toBe("Todavía no exportaste este clip en vertical");
    await editor.abrirResultado(true);
    expect(editor.get().error).toBeNull();
    const clave = { juego: "pixel-quest", id: "1750000000123-9e3779a3" };
    expect(shell.de("vertical_copiar")).toEqual([clave, clave]);
    expect(shell.de("vertical_abrir")).toEqual([
      { ...clave, carpeta: false },
      { ...clave, carpeta: true },
    ]);
  });
});
