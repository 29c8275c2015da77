// The vertical export editor in the browser: opened from a clip's card, it plays a real clip inside its cut,
// draws the text image, runs an export through its phases, cancels, shows the shell's refusals, and copies
// the result.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "puppeteer-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { EstadoVertical, ItemCaptura, OpcionesVertical, ResultadoVertical } from "../../../src/nucleo/contrato";
import { diferido, fallaShell, type Respuestas } from "../../shellFalso";
import { CARPETA_APP } from "../construir";
import {
  abrirPagina,
  capturar,
  esperarQue,
  pulsar,
  SEGURO_CON_SESION,
  texto,
  textos,
  usarNavegador,
  type Pagina,
} from "../entorno";

const abierto = usarNavegador({ app: CARPETA_APP });

const SEGUNDOS = 12;
const CLIP: ItemCaptura = {
  id: "1750000000123-9e3779a3",
  juego: "pixel-quest",
  tipo: "clip",
  archivo: "1750000000123-9e3779a3.mp4",
  miniatura: "1750000000123-9e3779a3-mini.jpg",
  ancho: 640,
  alto: 360,
  duracionMs: SEGUNDOS * 1000,
  bytes: 12.34 * 1024 * 1024,
  miniaturaBytes: 2048,
  creado: 1_750_000_000_500,
  subido: null,
};
const RESULTADO: ResultadoVertical = {
  ruta: "/home/prueba/.local/share/Velquora Games/Capturas/pixel-quest/1750000000123-9e3779a3-9x16.mp4",
  bytes: 8_912_896,
  duracionMs: 12_000,
};
const SIN_HERRAMIENTA: EstadoVertical = { bytesDescarga: 70_455_559, listo: false, windows: true };

// A real H.264 + AAC clip, made by Debian's ffmpeg for this run.
let bytesClip: Uint8Array;
let carpeta: string;
beforeAll(async () => {
  carpeta = await mkdtemp(join(tmpdir(), "velquora-vertical-"));
  const archivo = join(carpeta, "clip.mp4");
  await promisify(execFile)("ffmpeg", [
    ...["-v", "error", "-f", "lavfi", "-i", `testsrc2=size=640x360:rate=30:duration=${SEGUNDOS}`],
    ...["-f", "lavfi", "-i", `sine=frequency=440:duration=${SEGUNDOS}`],
    ...["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"],
    archivo,
  ]);
  bytesClip = new Uint8Array(await readFile(archivo));
}, 60_000);
afterAll(() => rm(carpeta, { recursive: true, force: true }));

interface Abrir {
  respuestas?: Respuestas;
  /** The platform's site, when not the default one. */
  web?: string;
  idioma?: "es" | "en";
  ancho?: number;
  alto?: number;
}

async function abrirEditor({ respuestas = {}, web, idioma = "es", ancho, alto }: Abrir = {}): Promise<Pagina> {
  const p = await abrirPagina(abierto.navegador, abierto.url.app, {
    ancho,
    alto,
    ajustes: { language: idioma },
    shell: {
      seguro: SEGURO_CON_SESION,
      capturas: [CLIP],
      ...(web ? { servicios: { web } } : {}),
      respuestas: {
        captura_video: () => bytesClip,
        vertical_estado: () => SIN_HERRAMIENTA,
        vertical_cancelar: () => null,
        vertical_abrir: () => null,
        vertical_copiar: () => null,
        ...respuestas,
      },
    },
  });
  await pulsar(p.pagina, "seccion-comunidad");
  await pulsar(p.pagina, "pestana-capturas");
  await pulsar(p.pagina, "captura-vertical");
  await p.pagina.waitForSelector("[data-prueba=editor-vertical]");
  return p;
}

/** Waits until the clip's picture is decoded in the preview. */
const clipCargado = (p: Page) =>
  p.waitForFunction(
    () => {
      const v = document.querySelector<HTMLVideoElement>("[data-prueba=vertical-video]");
      return v !== null && v.readyState >= 2 && v.videoWidth === 640;
    },
    { timeout: 10_000 },
  );

const llamadasA = async (p: Pagina, nombre: string) =>
  (await p.llamadas()).filter((l) => l.nombre === nombre).map((l) => l.args);

const esperarTexto = (p: Page, prueba: string, esperado: string) =>
  esperarQue(
    () => p.$eval(`[data-prueba=${prueba}]`, (e) => e.textContent),
    (t) => t === esperado,
    5_000,
  );

/** Moves a slider as a drag would: the input event React listens to. */
const deslizar = (p: Page, prueba: string, valor: number) =>
  p.$eval(
    `[data-prueba=${prueba}]`,
    (el, v) => {
      const input = el as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, String(v));
      input.dispatchEvent(new Event("input", { bubbles: true }));
    },
    valor,
  );

/** The CSS animations running on the progress bar's fill. */
const animaciones = (p: Page) =>
  p.$eval("[data-prueba=vertical-barra] > div", (d) =>
    d
      .getAnimations()
      .filter((a) => a instanceof CSSAnimation)
      .map((a) => {
        const efecto = a.effect as KeyframeEffect;
        const cuadros = efecto.getKeyframes();
        return {
          estado: a.playState,
          veces: String(efecto.getComputedTiming().iterations),
          sentido: efecto.getComputedTiming().direction,
          desde: cuadros[0]?.left,
          hasta: cuadros[cuadros.length - 1]?.left,
        };
      }),
  );

/** Whether an element lies inside what the dialog's scrolling body shows, not below its fold. */
const aLaVista = async (p: Page, prueba: string) => {
  const [cuerpo, caja] = await Promise.all(
    ["[data-prueba=dialogo-cuerpo]", `[data-prueba=${prueba}]`].map((s) =>
      p.$eval(s, (e) => e.getBoundingClientRect().toJSON() as DOMRect),
    ),
  );
  return caja.top >= cuerpo.top - 0.5 && caja.bottom <= cuerpo.bottom + 0.5;
};

const rojo = async (p: Page, selector: string) => {
  const [r, g, b] = (await p.$eval(selector, (e) => getComputedStyle(e).color)).match(/\d+/g)!.map(Number);
  return r > 200 && r > g + 80 && r > b + 80;
};

describe("the vertical export editor", () => {
  it("until the clip's first frame is decoded the preview shows its thumbnail, not a black box", async () => {
    // A magenta thumbnail: nothing in the test clip's picture is that colour.
    const miniatura =
      "data:image/svg+xml;base64," +
      Buffer.from(
        '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="9"><rect width="16" height="9" fill="#ff00ff"/></svg>',
      ).toString("base64");
    // Bytes no decoder reads: the video never has a frame, as a slow engine for its first moments.
    const p = await abrirEditor({
      respuestas: { captura_miniatura: () => miniatura, captura_video: () => new Uint8Array([0, 0, 0, 24]) },
    });
    await p.pagina.waitForSelector("[data-prueba=vertical-video]");
    const caja = (await p.pagina.$("[data-prueba=vertical-video]"))!;
    const foto = await caja.screenshot({ encoding: "base64" });
    // A pixel between the texts and the play mark, read back by the page itself.
    const medio = await p.pagina.evaluate(async (png) => {
      const img = new Image();
      img.src = `data:image/png;base64,${png}`;
      await img.decode();
      const lienzo = document.createElement("canvas");
      [lienzo.width, lienzo.height] = [img.width, img.height];
      const ctx = lienzo.getContext("2d")!;
      ctx.drawImage(img, 0, 0);
      return [...ctx.getImageData(img.width >> 2, Math.round(img.height * 0.35), 1, 1).data.slice(0, 3)];
    }, foto);
    expect(medio.map((c) => Math.round(c / 32))).toEqual([8, 0, 8]);
  });

  it("plays the clip inside its cut, and both videos jump when the cut's start moves", async () => {
    const p = await abrirEditor();
    await clipCargado(p.pagina);
    const video = () =>
      p.pagina.$eval("[data-prueba=vertical-video]", (v) => {
        const e = v as HTMLVideoElement;
        return { tiempo: e.currentTime, pausado: e.paused };
      });
    await deslizar(p.pagina, "vertical-inicio", 5);
    expect(await texto(p.pagina, "[data-prueba=vertical-inicio-texto]")).toBe("5,0s");
    expect((await video()).tiempo).toBeCloseTo(5, 1);
    await deslizar(p.pagina, "vertical-fin", 7);
    expect(await texto(p.pagina, "[data-prueba=vertical-fin-texto]")).toBe("7,0s");
    expect(await texto(p.pagina, "[data-prueba=vertical-duracion]")).toBe("Duración: 0:02 (máx. 60 s)");
    // The end's slider puts the picture a second before the new end.
    expect((await video()).tiempo).toBeCloseTo(6, 1);
    // As a screen reader gets them: the label alone names each slider, whatever seconds it shows beside it.
    const accesible = async (prueba: string) => {
      const nodo = await p.pagina.accessibility.snapshot({ root: (await p.pagina.$(`[data-prueba=${prueba}]`))! });
      const texto = await p.pagina.$eval(`[data-prueba=${prueba}]`, (e) => e.getAttribute("aria-valuetext"));
      return { rol: nodo?.role, nombre: nodo?.name, texto };
    };
    expect([await accesible("vertical-inicio"), await accesible("vertical-fin")]).toEqual([
      { rol: "slider", nombre: "Inicio", texto: "5,0s" },
      { rol: "slider", nombre: "Fin", texto: "7,0s" },
    ]);

    await p.pagina.$eval("[data-prueba=vertical-video]", (v) => ((v as HTMLVideoElement).muted = true));
    await pulsar(p.pagina, "vertical-vista");
    await esperarQue(video, (v) => !v.pausado, 5_000);
    expect(await p.pagina.$eval("[data-prueba=vertical-vista]", (b) => b.getAttribute("aria-label"))).toBe("Pausa");
    // Past the cut's end it goes back to its start, and keeps within 5..7 (a sample may land just after the end,
    // before the jump) until then.
    const tiempos: number[] = [];
    await esperarQue(
      async () => {
        tiempos.push((await video()).tiempo);
        return tiempos;
      },
      (ts) => ts.some((t, i) => i > 0 && t < ts[i - 1]),
      10_000,
    );
    expect(Math.min(...tiempos)).toBeGreaterThanOrEqual(4.8);
    expect(Math.max(...tiempos)).toBeLessThan(7 + 0.5);
    await pulsar(p.pagina, "vertical-vista");
    await esperarQue(video, (v) => v.pausado, 5_000);
    expect(p.errores).toEqual([]);
  });

  it("a first export: the download %, the moving bar while preparing, the encode %, the result and its copy", async () => {
    const exportar = diferido<ResultadoVertical>();
    const p = await abrirEditor({ respuestas: { vertical_exportar: () => exportar.promesa } });
    await clipCargado(p.pagina);
    await p.pagina.waitForSelector("[data-prueba=vertical-textos-imagen]");
    expect(await texto(p.pagina, "[data-prueba=vertical-primera-vez]")).toBe(
      "La primera vez se baja la herramienta de video (67.2 MB). Después ya queda en tu PC.",
    );
    const estados = (await llamadasA(p, "vertical_estado")).length;
    await pulsar(p.pagina, "vertical-exportar");
    await p.pagina.waitForSelector("[data-prueba=vertical-progreso]");
    expect(await texto(p.pagina, "[data-prueba=vertical-progreso-texto]")).toBe("Exportando… 0%");
    expect(await p.pagina.$("[data-prueba=vertical-cerrar]")).toBeNull();

    await p.disparar("vertical", { fase: "descargando", hecho: 35_227_779, total: 70_455_558 });
    await esperarTexto(p.pagina, "vertical-progreso-texto", "Bajando la herramienta de video… 50%");
    const relleno = () =>
      p.pagina.$eval("[data-prueba=vertical-barra] > div", (d) => {
        const caja = d.getBoundingClientRect();
        const barra = d.parentElement!.getBoundingClientRect();
        return { izquierda: caja.left - barra.left, parte: caja.width / barra.width };
      });
    await esperarQue(relleno, (r) => Math.abs(r.parte - 0.5) < 0.02, 3_000);
    expect(await animaciones(p.pagina)).toEqual([]);

    await p.disparar("vertical", { fase: "instalando" });
    await esperarTexto(p.pagina, "vertical-progreso-texto", "Preparando la herramienta de video…");
    // Without a value the bar moves back and forth, from one end to the other, for as long as it lasts.
    expect(await animaciones(p.pagina)).toEqual([
      { estado: "running", veces: "Infinity", sentido: "alternate", desde: "0px", hasta: "70%" },
    ]);

    await p.disparar("vertical", { fase: "exportando", progreso: 0.424 });
    await esperarTexto(p.pagina, "vertical-progreso-texto", "Exportando… 42%");
    exportar.resolver(RESULTADO);
    await esperarTexto(p.pagina, "vertical-listo", "Listo: 1080×1920 · 0:12 · 8.5 MB");
    expect(await texto(p.pagina, "[data-prueba=vertical-exportar]")).toBe("Cambiar y exportar de nuevo");

    const [{ opciones }] = (await llamadasA(p, "vertical_exportar")) as { opciones: OpcionesVertical }[];
    expect({ ...opciones, textos: opciones.textos?.slice(0, 22) }).toEqual({
      inicioMs: 0,
      finMs: 12_000,
      encuadre: "centro",
      textos: "data:image/png;base64,",
    });
    // The text image as the shell gets it: 1080 x 1920, clear in the middle, shaded at the edges, the name in
    // white near y 210.
    const imagen = await p.pagina.evaluate(async (url: string) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const lienzo = document.createElement("canvas");
      lienzo.width = img.naturalWidth;
      lienzo.height = img.naturalHeight;
      const c = lienzo.getContext("2d")!;
      c.drawImage(img, 0, 0);
      const alfa = (x: number, y: number) => c.getImageData(x, y, 1, 1).data[3];
      const fila = c.getImageData(0, 190, 1080, 40).data;
      let blancos = 0;
      for (let i = 0; i < fila.length; i += 4)
        if (fila[i] > 235 && fila[i + 1] > 235 && fila[i + 2] > 235 && fila[i + 3] > 235) blancos++;
      const lejos = c.getImageData(0, 700, 1080, 500).data.filter((_v, i) => i % 4 === 3);
      return {
        ancho: img.naturalWidth,
        alto: img.naturalHeight,
        medio: alfa(540, 960),
        claroEnMedio: lejos.every((a) => a === 0),
        arriba: alfa(5, 1),
        abajo: alfa(5, 1918),
        blancos,
      };
    }, opciones.textos!);
    expect(imagen).toMatchObject({ ancho: 1080, alto: 1920, medio: 0, claroEnMedio: true });
    expect(imagen.arriba).toBeGreaterThan(120);
    expect(imagen.abajo).toBeGreaterThan(130);
    expect(imagen.blancos).toBeGreaterThan(200);

    await pulsar(p.pagina, "vertical-copiar");
    await p.pagina.waitForSelector("[data-prueba=vertical-copiado]");
    expect(await textos(p.pagina, "[data-prueba=aviso-flotante-texto]")).toEqual([
      "Copiado: pegalo en WhatsApp, Telegram o en una carpeta.",
    ]);
    await pulsar(p.pagina, "vertical-carpeta");
    await pulsar(p.pagina, "vertical-ver");
    expect(
      await esperarQue(
        () => llamadasA(p, "vertical_abrir"),
        (l) => l.length >= 2,
      ),
    ).toEqual([
      { juego: CLIP.juego, id: CLIP.id, carpeta: true },
      { juego: CLIP.juego, id: CLIP.id, carpeta: false },
    ]);
    // A finished export asks the tool's state again: the tool is there now.
    expect(await llamadasA(p, "vertical_estado")).toHaveLength(estados + 1);
    expect(p.errores).toEqual([]);
  });

  it("the whole game over its blurred copy; cancelled shows nothing, a refused export its text in red, texts off send none", async () => {
    let exportar = diferido<ResultadoVertical>();
    const p = await abrirEditor({
      respuestas: {
        vertical_exportar: () => exportar.promesa,
        vertical_cancelar: () => {
          exportar.rechazar(fallaShell("cancelado", "cancelado"));
          return null;
        },
      },
    });
    await clipCargado(p.pagina);
    await pulsar(p.pagina, "vertical-encuadre-completo");
    const fondo = await p.pagina.waitForSelector("[data-prueba=vertical-video-fondo]");
    expect(await fondo!.evaluate((v) => getComputedStyle(v).filter)).toBe("blur(12px) brightness(0.7)");
    expect(await fondo!.evaluate((v) => (v as HTMLVideoElement).muted)).toBe(true);
    await pulsar(p.pagina, "vertical-textos");

    await pulsar(p.pagina, "vertical-exportar");
    await p.disparar("vertical", { fase: "analizando", progreso: 0 });
    await esperarTexto(p.pagina, "vertical-progreso-texto", "Buscando la acción… ");
    await pulsar(p.pagina, "vertical-cancelar");
    await p.pagina.waitForSelector("[data-prueba=vertical-exportar]");
    expect(await p.pagina.$("[data-prueba=vertical-error]")).toBeNull();
    expect(await p.pagina.$("[data-prueba=vertical-resultado]")).toBeNull();
    expect(await llamadasA(p, "vertical_cancelar")).toEqual([{}]);

    exportar = diferido<ResultadoVertical>();
    await pulsar(p.pagina, "vertical-exportar");
    exportar.rechazar(fallaShell("general", "Ya se está exportando un clip"));
    await esperarTexto(p.pagina, "vertical-error", "Ya se está exportando un clip");
    expect(await rojo(p.pagina, "[data-prueba=vertical-error]")).toBe(true);
    expect(
      ((await llamadasA(p, "vertical_exportar")) as { opciones: OpcionesVertical }[]).map((a) => a.opciones),
    ).toEqual([
      { inicioMs: 0, finMs: 12_000, encuadre: "completo", textos: null },
      { inicioMs: 0, finMs: 12_000, encuadre: "completo", textos: null },
    ]);
    expect(p.errores).toEqual([]);
  });

  it("where this installation cannot export: the notice in red and the export disabled; the footer names the site set", async () => {
    const p = await abrirEditor({
      web: "https://juegos.example.test/es",
      respuestas: { vertical_estado: () => ({ ...SIN_HERRAMIENTA, windows: false }) },
    });
    await clipCargado(p.pagina);
    expect(await p.pagina.$eval("[data-prueba=vertical-textos]", (c) => c.closest("label")!.textContent)).toBe(
      'Nombre del juego arriba y "Jugado en Velquora Games · juegos.example.test" abajo',
    );
    expect(await texto(p.pagina, "[data-prueba=vertical-no-disponible]")).toBe(
      "Exportar en vertical no está disponible en esta instalación.",
    );
    expect(await rojo(p.pagina, "[data-prueba=vertical-no-disponible]")).toBe(true);
    expect(await p.pagina.$eval("[data-prueba=vertical-exportar]", (b) => (b as HTMLButtonElement).disabled)).toBe(
      true,
    );
    await pulsar(p.pagina, "vertical-cerrar");
    await p.pagina.waitForSelector("[data-prueba=editor-vertical]", { hidden: true });
    expect(p.errores).toEqual([]);
  });
});

describe.each(["es", "en"] as const)("pictures in %s", (idioma) => {
  it.each([
    [1280, 800],
    [900, 700],
  ])("at %ix%i: editing, exporting and done, inside the window", async (ancho, alto) => {
    const nombre = (que: string) => `vertical-${que}-${idioma}-${ancho}x${alto}`;
    const exportar = diferido<ResultadoVertical>();
    const p = await abrirEditor({ idioma, ancho, alto, respuestas: { vertical_exportar: () => exportar.promesa } });
    await clipCargado(p.pagina);
    await p.pagina.waitForSelector("[data-prueba=vertical-textos-imagen]");
    await deslizar(p.pagina, "vertical-inicio", 2.5);
    const dentro = async () => {
      const [dialogo, acciones] = await Promise.all(
        ["[data-prueba=dialogo]", ".modal-acciones"].map((s) =>
          p.pagina.$eval(s, (e) => e.getBoundingClientRect().toJSON() as DOMRect),
        ),
      );
      expect(dialogo.right).toBeLessThanOrEqual(ancho);
      expect(dialogo.bottom).toBeLessThanOrEqual(alto);
      expect(acciones.bottom).toBeLessThanOrEqual(dialogo.bottom);
    };
    await dentro();
    await capturar(p.pagina, nombre("editando"));

    // The whole game over its blurred copy, as the export runs.
    await pulsar(p.pagina, "vertical-encuadre-completo");
    await p.pagina.waitForFunction(
      () => (document.querySelector<HTMLVideoElement>("[data-prueba=vertical-video-fondo]")?.readyState ?? 0) >= 2,
    );
    await pulsar(p.pagina, "vertical-exportar");
    await p.disparar("vertical", { fase: "descargando", hecho: 24_000_000, total: 70_455_559 });
    await esperarTexto(
      p.pagina,
      "vertical-progreso-texto",
      idioma === "es" ? "Bajando la herramienta de video… 34%" : "Downloading the video tool… 34%",
    );
    await dentro();
    expect(await aLaVista(p.pagina, "vertical-progreso")).toBe(true);
    await capturar(p.pagina, nombre("exportando"));

    exportar.resolver(RESULTADO);
    await p.pagina.waitForSelector("[data-prueba=vertical-resultado]");
    expect(await aLaVista(p.pagina, "vertical-resultado")).toBe(true);
    await pulsar(p.pagina, "vertical-copiar");
    await p.pagina.waitForSelector("[data-prueba=vertical-copiado]");
    await dentro();
    await capturar(p.pagina, nombre("listo"));
    expect(p.errores).toEqual([]);
  });
});
