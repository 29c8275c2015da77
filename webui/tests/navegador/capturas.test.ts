// Captures in the browser: a clip saved in game is toasted and reloads the page "My captures", whose card
// plays it; the overlay's capture column records and stops a clip, follows the replay buffer's setting and
// shows the shell's refusals.
import type { Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import type { EstadoCapturas, ItemCaptura } from "../../src/nucleo/contrato";
import { fallaShell, type Respuestas } from "../shellFalso";
import { CARPETA_APP } from "./construir";
import {
  abrirPagina,
  capturar,
  esperarQue,
  pulsar,
  SEGURO_CON_SESION,
  texto,
  textos,
  usarNavegador,
  type OpcionesPagina,
  type Pagina,
} from "./entorno";

const abierto = usarNavegador({ app: CARPETA_APP });

const clip = (id: string, duracionMs: number, bytes = 12.34 * 1024 * 1024): ItemCaptura => ({
  id,
  juego: "pixel-quest",
  tipo: "clip",
  archivo: `${id}.mp4`,
  miniatura: `${id}-mini.jpg`,
  ancho: 1920,
  alto: 1080,
  duracionMs,
  bytes,
  miniaturaBytes: 2048,
  creado: 1_750_000_000_500,
  subido: null,
});
const captura = clip("1750000000123-9e3779a3", 65_400);
// A 16:9 picture, so a card shows what a thumbnail would.
const MINIATURA =
  "data:image/svg+xml;base64," +
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180"><defs><linearGradient id="g"><stop offset="0" stop-color="#1d4e89"/><stop offset="1" stop-color="#c05621"/></linearGradient></defs><rect width="320" height="180" fill="url(#g)"/></svg>',
  ).toString("base64");

const llamadasA = async (p: Pagina, nombre: string) =>
  (await p.llamadas()).filter((l) => l.nombre === nombre).map((l) => l.args);

describe("my captures", () => {
  it("toasts a saved clip and its View action opens the page with the card", async () => {
    const p = await abrirPagina(abierto.navegador, abierto.url.app, {
      shell: { seguro: SEGURO_CON_SESION, capturas: [captura] },
    });
    await p.pagina.waitForSelector("[data-prueba=barra-lateral]");
    await p.disparar("capturas", { tipo: "clip", datos: captura });
    const accion = await p.pagina.waitForSelector("[data-prueba=aviso-flotante-accion]");
    expect(await texto(p.pagina, "[data-prueba=aviso-flotante-accion]")).toBe("Ver");
    await accion!.click();
    await p.pagina.waitForSelector(`[data-prueba="captura-${captura.id}"]`);
    expect(await texto(p.pagina, '[data-prueba="captura-linea"]')).toBe("Clip · pixel-quest · 12.3 MB");
    expect(await texto(p.pagina, '[data-prueba="captura-duracion"]')).toBe("1:05");
    await (await p.pagina.$('[data-prueba="captura-abrir"]'))!.click();
    await p.pagina.waitForFunction(() => true);
    expect((await p.llamadas()).filter((l) => l.nombre === "captura_abrir").map((l) => l.args)).toEqual([
      { juego: "pixel-quest", id: captura.id, carpeta: false },
    ]);
    expect(p.errores).toEqual([]);
  });

  it("a clip saved while the page is open reloads the list and toasts; a failure toasts and reloads nothing", async () => {
    const guardados = [captura];
    const p = await abrirPagina(abierto.navegador, abierto.url.app, {
      shell: { seguro: SEGURO_CON_SESION, respuestas: { capturas_listar: () => [...guardados] } },
    });
    await pulsar(p.pagina, "seccion-comunidad");
    await pulsar(p.pagina, "pestana-capturas");
    await p.pagina.waitForSelector(`[data-prueba="captura-${captura.id}"]`);
    const listados = (await llamadasA(p, "capturas_listar")).length;

    await p.disparar("capturas", { tipo: "error", datos: "No se pudo empezar a grabar: sin pantalla" });
    const nuevo = clip("1750000060000-0badcafe", 29_600, 1_048_575);
    guardados.unshift(nuevo);
    await p.disparar("capturas", { tipo: "clip", datos: nuevo });
    await p.pagina.waitForSelector(`[data-prueba="captura-${nuevo.id}"]`);
    expect(await llamadasA(p, "capturas_listar")).toHaveLength(listados + 1);
    // The main window toasts saved captures, with a way to them, and the recorder's failures, which the player may
    // otherwise miss while looking here.
    expect(await textos(p.pagina, "[data-prueba=aviso-flotante-texto]")).toEqual([
      "No se pudo empezar a grabar: sin pantalla",
      "Clip guardado (0:30) Ver",
    ]);
    const tarjeta = `[data-prueba="captura-${nuevo.id}"]`;
    expect(await texto(p.pagina, `${tarjeta} [data-prueba=captura-linea]`)).toBe("Clip · pixel-quest · 1024 KB");
    expect(await texto(p.pagina, `${tarjeta} [data-prueba=captura-duracion]`)).toBe("0:30");
    expect(p.errores).toEqual([]);
  });
});

/** A shell that records a clip on the first toggle and stops it on the next. */
function grabadorFalso(segundos: number) {
  const estado = { grabando: false };
  const respuestas: Respuestas = {
    clip_alternar: () => {
      estado.grabando = !estado.grabando;
      return estado.grabando;
    },
    capturas_estado: (): EstadoCapturas => ({
      clip: estado.grabando ? { juego: "pixel-quest", segundos, error: null } : null,
      buffer: null,
      atajo: "F12",
    }),
  };
  return { estado, respuestas };
}

async function abrirOverlay(opciones: OpcionesPagina & { respuestas?: Respuestas } = {}) {
  const p = await abrirPagina(abierto.navegador, `${abierto.url.app}/index.html#overlay`, {
    ...opciones,
    shell: { ventana: "overlay", respuestas: opciones.respuestas },
  });
  await p.pagina.waitForSelector("[data-prueba=overlay-avisos]");
  await p.disparar("overlay-abierto", { gameId: "pixel-quest", titulo: "Pixel Quest", inicio: Date.now() - 754_000 });
  await p.pagina.waitForSelector("[data-prueba=overlay-capturas]");
  return p;
}

const esperarTexto = (p: Page, prueba: string, esperado: string) =>
  esperarQue(
    () => p.$eval(`[data-prueba=${prueba}]`, (e) => e.textContent),
    (t) => t === esperado,
    5_000,
  );

describe("the overlay's capture column", () => {
  it("records a clip, shows its seconds on the stop button, stops it, and toasts the clip's course", async () => {
    const grabador = grabadorFalso(12.7);
    const p = await abrirOverlay({ respuestas: grabador.respuestas });
    expect(await texto(p.pagina, "[data-prueba=overlay-clip]")).toBe("Grabar clip");
    await pulsar(p.pagina, "overlay-clip");
    await esperarTexto(p.pagina, "overlay-clip", "Detener (12 s)");
    await p.disparar("capturas", { tipo: "clip-iniciado", datos: { maxSegundos: 60 } });
    await p.disparar("capturas", { tipo: "clip-grabando", datos: {} });
    await pulsar(p.pagina, "overlay-clip");
    await esperarTexto(p.pagina, "overlay-clip", "Grabar clip");
    await p.disparar("capturas", { tipo: "clip", datos: captura });
    await p.disparar("capturas", { tipo: "clip-terminado", datos: {} });
    await esperarQue(
      () => textos(p.pagina, "[data-prueba=aviso-flotante-texto]"),
      (t) => t.length === 2,
    );
    expect(await textos(p.pagina, "[data-prueba=aviso-flotante-texto]")).toEqual([
      "Grabando clip (máx. 60 s)",
      "Clip guardado (1:05)",
    ]);
    expect(await llamadasA(p, "clip_alternar")).toEqual([{}, {}]);
    // The overlay lists nothing: a capture over a game costs no listing.
    expect(await llamadasA(p, "capturas_listar")).toEqual([]);
    expect(p.errores).toEqual([]);
  });

  it("the last 30 s: off with its hint until the setting turns on in another window, then the shell's refusal in red", async () => {
    let falla = true;
    const p = await abrirOverlay({
      ajustes: { clipsBuffer: false },
      respuestas: {
        capturas_estado: () => ({ clip: null, buffer: null, atajo: "F12" }),
        buffer_guardar: () => {
          if (falla) throw fallaShell("general", "Todavía no hay nada grabado");
          return null;
        },
      },
    });
    const ovLastOff = 'Activá "Guardar los últimos 30 s" en Ajustes → Capturas.';
    const boton = () =>
      p.pagina.$eval("[data-prueba=overlay-ultimos]", (b) => ({
        apagado: (b as HTMLButtonElement).disabled,
        ayuda: b.getAttribute("title"),
      }));
    expect(await boton()).toEqual({ apagado: true, ayuda: ovLastOff });
    expect(await texto(p.pagina, "[data-prueba=overlay-ultimos-apagado]")).toBe(ovLastOff);
    await pulsar(p.pagina, "overlay-ultimos");
    expect(await llamadasA(p, "buffer_guardar")).toEqual([]);

    // The settings page of the main window turns the buffer on.
    const otra = await p.pagina.browserContext().newPage();
    await otra.goto(`${abierto.url.app}/favicon.svg`);
    await otra.evaluate(() => {
      const ajustes = JSON.parse(localStorage.getItem("velquora.settings") ?? "{}");
      localStorage.setItem("velquora.settings", JSON.stringify({ ...ajustes, clipsBuffer: true }));
    });
    await otra.close();
    await p.pagina.bringToFront();
    await esperarQue(boton, (b) => !b.apagado);
    expect(await boton()).toEqual({ apagado: false, ayuda: null });
    expect(await p.pagina.$("[data-prueba=overlay-ultimos-apagado]")).toBeNull();

    await pulsar(p.pagina, "overlay-ultimos");
    expect(await texto(p.pagina, "[data-prueba=overlay-capturas-error]")).toBe("Todavía no hay nada grabado");
    const [r, g, b] = (await p.pagina.$eval("[data-prueba=overlay-capturas-error]", (e) => getComputedStyle(e).color))
      .match(/\d+/g)!
      .map(Number);
    expect(r).toBeGreaterThan(200);
    expect(r).toBeGreaterThan(g + 80);
    expect(r).toBeGreaterThan(b + 80);
    falla = false;
    await pulsar(p.pagina, "overlay-ultimos");
    await p.pagina.waitForSelector("[data-prueba=overlay-capturas-error]", { hidden: true });
    expect(await llamadasA(p, "buffer_guardar")).toHaveLength(2);
    expect(p.errores).toEqual([]);
  });

  it("the last 30 s refused by a work folder not the launcher's: a toast names the folder", async () => {
    const p = await abrirOverlay({ ajustes: { clipsBuffer: true } });
    await p.disparar("capturas", { tipo: "buffer", datos: { activo: false, carpeta: "/home/ana/Capturas/_buffer" } });
    await esperarQue(
      () => textos(p.pagina, "[data-prueba=aviso-flotante-texto]"),
      (t) => t.length === 1,
    );
    expect(await textos(p.pagina, "[data-prueba=aviso-flotante-texto]")).toEqual([
      "La carpeta /home/ana/Capturas/_buffer no es de Velquora Games: los últimos 30 s no se graban. Movela o borrala y volvé a abrir el juego.",
    ]);
    expect(p.errores).toEqual([]);
  });
});

describe.each(["es", "en"] as const)("pictures in %s", (idioma) => {
  it.each([
    [1280, 800],
    [900, 700],
  ])("at %ix%i: the overlay's column recording and refused, and a clip's card", async (ancho, alto) => {
    const nombre = (que: string) => `${que}-${idioma}-${ancho}x${alto}`;
    const grabador = grabadorFalso(12.7);
    grabador.estado.grabando = true;
    const p = await abrirOverlay({
      ancho,
      alto,
      ajustes: { language: idioma, clipsBuffer: false },
      respuestas: {
        ...grabador.respuestas,
        captura_pantalla: () => {
          throw fallaShell("general", "El juego no mandó ningún cuadro (¿está minimizado?).");
        },
      },
    });
    await esperarTexto(p.pagina, "overlay-clip", idioma === "es" ? "Detener (12 s)" : "Stop (12 s)");
    await pulsar(p.pagina, "overlay-captura");
    await p.pagina.waitForSelector("[data-prueba=overlay-capturas-error]");
    await capturar(p.pagina, nombre("overlay-capturas"));
    // The buffer's refusal toasts over the game, its folder named in the window's language.
    await p.disparar("capturas", {
      tipo: "buffer",
      datos: { activo: false, carpeta: "/home/ana/Capturas de pantalla/Velquora Games/_buffer" },
    });
    await esperarQue(
      () => textos(p.pagina, "[data-prueba=aviso-flotante-texto]"),
      (t) => t.some((x) => x.includes("/home/ana/Capturas de pantalla/Velquora Games/_buffer")),
    );
    await capturar(p.pagina, nombre("overlay-buffer-ajeno"));
    // The column lies inside the window, beside the achievements card, not over it.
    const [columna, logros] = await Promise.all(
      ["overlay-capturas", "overlay-logros"].map((s) =>
        p.pagina.$eval(`[data-prueba=${s}]`, (e) => e.getBoundingClientRect().toJSON() as DOMRect),
      ),
    );
    expect(columna.right).toBeLessThanOrEqual(ancho);
    expect(columna.bottom).toBeLessThanOrEqual(alto);
    expect(columna.right <= logros.left || logros.right <= columna.left || columna.bottom <= logros.top).toBe(true);

    const m = await abrirPagina(abierto.navegador, abierto.url.app, {
      ancho,
      alto,
      ajustes: { language: idioma },
      shell: {
        seguro: SEGURO_CON_SESION,
        capturas: [captura],
        respuestas: { captura_miniatura: () => MINIATURA },
      },
    });
    await pulsar(m.pagina, "seccion-comunidad");
    await pulsar(m.pagina, "pestana-capturas");
    await m.pagina.waitForSelector(`[data-prueba="captura-${captura.id}"] img`);
    await capturar(m.pagina, nombre("mis-capturas-clip"));
    expect([...p.errores, ...m.errores]).toEqual([]);
  });
});
