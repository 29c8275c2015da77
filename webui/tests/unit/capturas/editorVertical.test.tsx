import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorVertical } from "../../../src/capturas/EditorVertical";
import { crearExportacionVertical } from "../../../src/capturas/exportacionVertical";
import { textosVertical } from "../../../src/capturas/textosVertical";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import type { EstadoVertical, ItemCaptura, ResultadoVertical } from "../../../src/nucleo/contrato";
import { colaAvisos } from "../../../src/ui/avisos";
import { crearShellFalso, diferido, fallaShell, nulos, vaciar, type Respuestas } from "../../shellFalso";
import { desmontar, mostrar } from "../montaje";

const CLIP: ItemCaptura = {
  id: "1750000000123-9e3779a3",
  juego: "pixel-quest",
  tipo: "clip",
  archivo: "1750000000123-9e3779a3.mp4",
  miniatura: "1750000000123-9e3779a3-mini.jpg",
  ancho: 1920,
  alto: 1080,
  duracionMs: 90_000,
  bytes: 12_000_000,
  miniaturaBytes: 2048,
  creado: 1_750_000_000_500,
  subido: null,
};
const RESULTADO: ResultadoVertical = { ruta: "/c/pixel-quest/x-9x16.mp4", bytes: 8_912_896, duracionMs: 30_000 };
const SIN_HERRAMIENTA: EstadoVertical = { bytesDescarga: 70_455_559, listo: false, windows: true };

const porId = (id: string) => document.querySelector<HTMLElement>(`[data-prueba="${id}"]`);
const texto = (id: string) => porId(id)?.textContent ?? null;
const pulsar = (id: string) => act(async () => porId(id)!.click());
const desactivado = (id: string) => (porId(id) as HTMLButtonElement).disabled;
const t = textosVertical.es;

let liberadas: string[];
beforeEach(() => {
  liberadas = [];
  let n = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:clip-${++n}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((u) => void liberadas.push(u));
});
afterEach(async () => {
  await desmontar();
  vi.restoreAllMocks();
  ajustesApp.update({ language: "es" });
  for (const a of colaAvisos.avisos()) colaAvisos.quitarAviso(a.id);
});

async function abrir(respuestas: Respuestas = {}, miniatura?: () => Promise<string>) {
  const shell = crearShellFalso({
    captura_video: () => new Uint8Array([0, 0, 0, 24]),
    vertical_estado: () => SIN_HERRAMIENTA,
    vertical_exportar: () => RESULTADO,
    ...nulos("vertical_cancelar", "vertical_abrir", "vertical_copiar"),
    ...respuestas,
  });
  const cerrados: number[] = [];
  await mostrar(
    <EditorVertical
      item={CLIP}
      nombreJuego="Pixel Quest"
      exportacion={crearExportacionVertical(shell.puente)}
      miniatura={miniatura}
      imagen={async () => "data:image/png;base64,TEXTOS"}
      cerrar={() => cerrados.push(1)}
    />,
  );
  await act(() => vaciar(3));
  return { shell, cerrados };
}

describe("the vertical export editor", () => {
  it("opens on its first cut with the notes, the footer from the site and the export allowed", async () => {
    await abrir();
    expect(texto("dialogo-titulo")).toBe("Exportar vertical (9:16)");
    expect(texto("vertical-inicio-texto")).toBe("0,0s");
    expect(texto("vertical-fin-texto")).toBe("60,0s");
    expect(texto("vertical-duracion")).toBe("Duración: 1:00 (máx. 60 s)");
    expect(porId("vertical-textos")!.closest("label")!.textContent).toBe(
      'Nombre del juego arriba y "Jugado en Velquora Games · velquoragames.com" abajo',
    );
    expect(texto("vertical-primera-vez")).toBe(
      "La primera vez se baja la herramienta de video (67.2 MB). Después ya queda en tu PC.",
    );
    expect(porId("vertical-no-disponible")).toBeNull();
    expect(porId("vertical-video")?.getAttribute("src")).toBe("blob:clip-1");
    expect(porId("vertical-textos-imagen")?.getAttribute("src")).toBe("data:image/png;base64,TEXTOS");
    expect(desactivado("vertical-exportar")).toBe(false);
    expect(texto("vertical-exportar")).toBe("Exportar");
  });

  it.each<[string, (() => Promise<string>) | undefined, string | null]>([
    ["the clip's thumbnail", async () => "data:image/jpeg;base64,MINI", "data:image/jpeg;base64,MINI"],
    ["no picture when the thumbnail cannot be read", () => Promise.reject(fallaShell("general", "no")), null],
    ["no picture without a thumbnail", undefined, null],
  ])("until a frame is decoded the preview shows %s", async (_c, mini, poster) => {
    await abrir({}, mini);
    expect(porId("vertical-video")!.getAttribute("poster")).toBe(poster);
  });

  it("while the clip loads: the loading text and no export; a failure shows its text instead", async () => {
    const video = diferido<Uint8Array>();
    await abrir({ captura_video: () => video.promesa });
    expect(texto("vertical-video-estado")).toBe(t.loading);
    // No clip to play: the text inside names the preview, not "Reproducir".
    expect(porId("vertical-vista")!.hasAttribute("aria-label")).toBe(false);
    expect(desactivado("vertical-exportar")).toBe(true);
    await act(async () => video.rechazar(fallaShell("general", "No es un clip")));
    await act(() => vaciar(2));
    expect(texto("vertical-video-estado")).toBe("No es un clip");
    expect(porId("vertical-vista")!.hasAttribute("aria-label")).toBe(false);
    expect(desactivado("vertical-exportar")).toBe(true);
  });

  it("where the export cannot run: the notice in red and the export disabled", async () => {
    await abrir({ vertical_estado: () => ({ bytesDescarga: 0, listo: false, windows: false }) });
    expect(texto("vertical-no-disponible")).toBe("Exportar en vertical no está disponible en esta instalación.");
    expect(porId("vertical-no-disponible")!.className).toContain("linea-error");
    expect(porId("vertical-primera-vez")).toBeNull();
    expect(desactivado("vertical-exportar")).toBe(true);
  });

  it("a first export: download %, the moving bar while preparing, the encode %, then the result", async () => {
    const exportar = diferido<ResultadoVertical>();
    const { shell, cerrados } = await abrir({ vertical_exportar: () => exportar.promesa });
    await pulsar("vertical-exportar");
    // Only cancel while it runs, with the focus on it, and the dialog stays.
    expect(porId("vertical-cerrar")).toBeNull();
    expect(porId("vertical-exportar")).toBeNull();
    expect(document.activeElement).toBe(porId("vertical-cancelar"));
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(cerrados).toEqual([]);
    expect(porId("vertical-progreso")!.getAttribute("role")).toBe("status");
    const pasos: [Parameters<typeof shell.disparar<"vertical">>[1], string, string, string | null][] = [
      [undefined, "Exportando… 0%", "0", "0"],
      [
        { fase: "descargando", hecho: 35_227_779, total: 70_455_558 },
        "Bajando la herramienta de video… 50%",
        "0.5",
        "50",
      ],
      [{ fase: "instalando" }, "Preparando la herramienta de video…", "", null],
      [{ fase: "exportando", progreso: 0.424 }, "Exportando… 42%", "0.424", "42"],
    ];
    const barra = () => porId("vertical-barra")!;
    expect(barra().getAttribute("role")).toBe("progressbar");
    expect(document.getElementById(barra().getAttribute("aria-labelledby")!)).toBe(porId("vertical-progreso-texto"));
    for (const [carga, linea, valor, ahora] of pasos) {
      if (carga) await act(async () => shell.disparar("vertical", carga));
      expect(texto("vertical-progreso-texto")).toBe(linea);
      expect(barra().dataset.valor).toBe(valor);
      expect(barra().classList.contains("indeterminada")).toBe(valor === "");
      expect(barra().getAttribute("aria-valuenow")).toBe(ahora);
    }
    await act(async () => exportar.resolver(RESULTADO));
    await act(() => vaciar(2));
    expect(porId("vertical-progreso")).toBeNull();
    expect(texto("vertical-listo")).toBe("Listo: 1080×1920 · 0:30 · 8.5 MB");
    expect(texto("vertical-exportar")).toBe("Cambiar y exportar de nuevo");
    expect(document.activeElement).toBe(porId("vertical-exportar"));
  });

  it.each<[string, unknown, string | null]>([
    ["a cancel ends with nothing shown", fallaShell("cancelado", "cancelado"), null],
    [
      "a refused second export shows its text in the error line",
      fallaShell("general", "Ya se está exportando un clip"),
      "Ya se está exportando un clip",
    ],
  ])("%s", async (_caso, falla, error) => {
    const exportar = diferido<ResultadoVertical>();
    const { shell } = await abrir({ vertical_exportar: () => exportar.promesa });
    await pulsar("vertical-exportar");
    await act(async () => shell.disparar("vertical", { fase: "analizando", progreso: 0 }));
    await pulsar("vertical-cancelar");
    expect(shell.de("vertical_cancelar")).toEqual([{}]);
    await act(async () => exportar.rechazar(falla));
    await act(() => vaciar(2));
    expect(texto("vertical-error")).toBe(error);
    expect(porId("vertical-resultado")).toBeNull();
    expect(texto("vertical-exportar")).toBe("Exportar");
    expect(document.activeElement).toBe(porId("vertical-exportar"));
    // Progress the shell sends after the answer belongs to no export: the bar does not come back.
    await act(async () => shell.disparar("vertical", { fase: "exportando", progreso: 0.5 }));
    expect(porId("vertical-progreso")).toBeNull();
    expect(texto("vertical-exportar")).toBe("Exportar");
  });

  it.each<[string, string[]]>([
    ["taken down while it exports", []],
    ["taken down after a press on Cancel", ["vertical-cancelar"]],
    ["taken down after a double press on Cancel", ["vertical-cancelar", "vertical-cancelar"]],
  ])("%s: the shell is asked to cancel once in all", async (_caso, pulsaciones) => {
    const exportar = diferido<ResultadoVertical>();
    const { shell } = await abrir({ vertical_exportar: () => exportar.promesa });
    await pulsar("vertical-exportar");
    for (const boton of pulsaciones) await pulsar(boton);
    await desmontar();
    await vaciar(2);
    expect(shell.de("vertical_cancelar")).toEqual([{}]);
    // Its late answer reaches nobody.
    exportar.resolver(RESULTADO);
    await vaciar(2);
    expect(shell.de("vertical_cancelar")).toEqual([{}]);
  });

  it("taken down with no export running asks no cancel", async () => {
    const { shell } = await abrir();
    await pulsar("vertical-exportar");
    await act(() => vaciar(3));
    expect(porId("vertical-resultado")).not.toBeNull();
    await desmontar();
    await vaciar(2);
    expect(shell.de("vertical_cancelar")).toEqual([]);
  });

  it("a refused cancel shows its text and can be asked again", async () => {
    let veces = 0;
    const exportar = diferido<ResultadoVertical>();
    const { shell } = await abrir({
      vertical_exportar: () => exportar.promesa,
      vertical_cancelar: () => {
        if (veces++ === 0) throw fallaShell("general", "No se pudo cancelar");
        return null;
      },
    });
    await pulsar("vertical-exportar");
    await pulsar("vertical-cancelar");
    await act(() => vaciar(2));
    expect(texto("vertical-error")).toBe("No se pudo cancelar");
    await pulsar("vertical-cancelar");
    await act(() => vaciar(2));
    expect(shell.de("vertical_cancelar")).toHaveLength(2);
  });

  it("what appears under the controls is scrolled into view: the progress, the result, each new error", async () => {
    const vistos: (string | undefined)[] = [];
    vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element, o) {
      expect(o).toEqual({ block: "nearest" });
      vistos.push((this as HTMLElement).dataset.prueba);
    });
    let falla = "El portapapeles está ocupado: probá de nuevo";
    await abrir({
      vertical_copiar: () => {
        throw fallaShell("general", falla);
      },
    });
    await pulsar("vertical-exportar");
    await act(() => vaciar(3));
    await pulsar("vertical-copiar");
    await act(() => vaciar(2));
    falla = "No se pudo copiar";
    await pulsar("vertical-copiar");
    await act(() => vaciar(2));
    expect(texto("vertical-error")).toBe("No se pudo copiar");
    expect(vistos).toEqual(["vertical-progreso", "vertical-resultado", "vertical-error", "vertical-error"]);
  });

  it("the sliders: named by their label alone, with the shown seconds as their value's text", async () => {
    await abrir();
    const mover = (prueba: string, valor: number) =>
      act(async () => {
        const input = porId(prueba) as HTMLInputElement;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, String(valor));
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await mover("vertical-inicio", 12.5);
    await mover("vertical-fin", 40);
    for (const [prueba, nombre, segundos] of [
      ["vertical-inicio", t.start, "12,5s"],
      ["vertical-fin", t.end, "40,0s"],
    ]) {
      const input = porId(prueba) as HTMLInputElement;
      const etiquetas = [...document.querySelectorAll(`label[for="${input.id}"]`)];
      expect(etiquetas.map((e) => e.textContent)).toEqual([nombre]);
      expect(input.closest("label")).toBeNull();
      expect(input.getAttribute("aria-valuetext")).toBe(segundos);
      expect(texto(`${prueba}-texto`)).toBe(segundos);
    }
  });

  it("copy: the check mark and the toast; a busy clipboard's text in red; folder and view open the file", async () => {
    let ocupado = true;
    const { shell } = await abrir({
      vertical_copiar: () => {
        if (ocupado) throw fallaShell("general", "El portapapeles está ocupado: probá de nuevo");
        return null;
      },
    });
    await pulsar("vertical-exportar");
    await act(() => vaciar(3));
    await pulsar("vertical-copiar");
    await act(() => vaciar(2));
    expect(texto("vertical-error")).toBe("El portapapeles está ocupado: probá de nuevo");
    expect(porId("vertical-copiado")).toBeNull();
    expect(colaAvisos.avisos()).toEqual([]);
    ocupado = false;
    await pulsar("vertical-copiar");
    await act(() => vaciar(2));
    expect(porId("vertical-error")).toBeNull();
    expect(porId("vertical-copiado")).not.toBeNull();
    expect(colaAvisos.avisos().map(({ texto, tipo }) => ({ texto, tipo }))).toEqual([{ texto: t.copied, tipo: "ok" }]);
    await pulsar("vertical-carpeta");
    await pulsar("vertical-ver");
    expect(shell.de("vertical_abrir").map((a) => a.carpeta)).toEqual([true, false]);
  });

  it("view with no program for videos says so and points at the folder; the folder's own failure is its text", async () => {
    const sinPrograma = () => fallaShell("sin_programa", "Ningún programa de este equipo abre /c/1-9x16.mp4");
    let carpetaFalla = false;
    await abrir({
      vertical_abrir: ({ carpeta }) => {
        if (!carpeta || carpetaFalla) throw sinPrograma();
        return null;
      },
    });
    await pulsar("vertical-exportar");
    await act(() => vaciar(3));
    await pulsar("vertical-ver");
    await act(() => vaciar(2));
    expect(texto("vertical-error")).toBe(t.noProgram);
    expect(porId("vertical-carpeta")).not.toBeNull();
    await pulsar("vertical-carpeta");
    await act(() => vaciar(2));
    expect(porId("vertical-error")).toBeNull();
    carpetaFalla = true;
    await pulsar("vertical-carpeta");
    await act(() => vaciar(2));
    expect(texto("vertical-error")).toBe("Ningún programa de este equipo abre /c/1-9x16.mp4");
  });

  it.each([
    ["the close button", () => pulsar("vertical-cerrar")],
    [
      "Escape",
      () => act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))),
    ],
    [
      "a press on the backdrop",
      () =>
        act(async () =>
          document.querySelector(".modal-fondo")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })),
        ),
    ],
  ])("%s closes it; taken down, the clip's URL is freed and the progress no longer heard", async (_caso, hacer) => {
    const { shell, cerrados } = await abrir();
    await hacer();
    expect(cerrados).toEqual([1]);
    expect(shell.oyentes("vertical")).toBe(1);
    await desmontar();
    await vaciar();
    expect(liberadas).toEqual(["blob:clip-1"]);
    expect(shell.oyentes("vertical")).toBe(0);
  });

  it("taken down while the clip loads: the URL that comes later is freed", async () => {
    const video = diferido<Uint8Array>();
    await abrir({ captura_video: () => video.promesa });
    await desmontar();
    video.resolver(new Uint8Array([1]));
    await vaciar(3);
    expect(liberadas).toEqual(["blob:clip-1"]);
  });

  it("follows the language: texts in English with the same footer host", async () => {
    ajustesApp.update({ language: "en" });
    await abrir();
    expect(texto("dialogo-titulo")).toBe("Export vertical (9:16)");
    expect(porId("vertical-textos")!.closest("label")!.textContent).toBe(
      'Game name on top and "Played on Velquora Games · velquoragames.com" at the bottom',
    );
    expect(porId("vertical-vista")!.getAttribute("aria-label")).toBe("Play");
  });
});
