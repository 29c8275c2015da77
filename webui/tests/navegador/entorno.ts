import { versionLanzador } from "../../versionLanzador.mjs";
// What every browser test shares: Debian's Chromium driven by puppeteer-core, the built page served on
// the loopback (alone, or beside the local platform), a fake shell bridge injected before the page's own
// scripts as the shell injects the real one, and the helpers that read and drive the page.
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll } from "vitest";
import puppeteer, { type Browser, type BrowserContext, type Page } from "puppeteer-core";
import { clavePublicaConfigurada, iniciarPlataforma, verificarPase, type Plataforma } from "../../../demo/servidor.mjs";
import type { CargaDe, ItemCaptura, NombreComando, NombreEvento, VerificacionPase } from "../../src/nucleo/contrato";
import { nulos, type Llamada, type Respuestas } from "../shellFalso";
import type { ConfigPrueba } from "./arnes/prueba";
import { CARPETA_APP } from "./construir";
import { servir } from "./servidor";
import { almacenSeguro, crearShellEnPaginas, VENTANA_QUE_ACTUA, type ShellEnPaginas } from "./shellEnPagina";

// Debian's old headless shell: the same engine without the browser around it (its own windows' pages, its
// extensions), a third less CPU for a test; the full browser where the shell is not installed. The shell has no
// tabs in front or behind (a page is never hidden): a test of what a hidden window does asks for the full browser.
const SHELL_SIN_VENTANAS = "/usr/bin/chromium-headless-shell";
const NAVEGADOR_COMPLETO = process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM =
  process.env.VELQUORA_CHROMIUM ?? (existsSync(SHELL_SIN_VENTANAS) ? SHELL_SIN_VENTANAS : NAVEGADOR_COMPLETO);
export const CAPTURAS = resolve(import.meta.dirname, "../../test-results/capturas");

export interface Navegador {
  navegador: Browser;
  cerrar(): Promise<void>;
}

/** Chromium on a profile of its own, removed when it closes; `conPestanas` for the full browser. */
export async function abrirNavegador({ conPestanas = false } = {}): Promise<Navegador> {
  const perfil = await mkdtemp(join(tmpdir(), "velquora-chromium-"));
  const ejecutable = conPestanas ? NAVEGADOR_COMPLETO : CHROMIUM;
  const navegador = await puppeteer.launch({
    executablePath: ejecutable,
    headless: ejecutable.endsWith("headless-shell") ? "shell" : true,
    userDataDir: perfil,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      "--font-render-hinting=none",
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  return {
    navegador,
    async cerrar() {
      await navegador.close();
      await rm(perfil, { recursive: true, force: true });
    },
  };
}

/** The pages served and Chromium open for the tests of one file; their addresses by name. */
export function usarNavegador<N extends string>(carpetas: Record<N, string>) {
  const abierto = { navegador: undefined as unknown as Navegador, url: {} as Record<N, string> };
  let cerrar: (() => Promise<unknown>)[] = [];
  beforeAll(async () => {
    const nombres = Object.keys(carpetas) as N[];
    const servidores = await Promise.all(nombres.map((n) => servir(carpetas[n])));
    nombres.forEach((n, i) => (abierto.url[n] = servidores[i].url));
    abierto.navegador = await abrirNavegador();
    cerrar = [() => abierto.navegador.cerrar(), ...servidores.map((s) => () => s.cerrar())];
  });
  afterAll(async () => {
    for (const c of cerrar) await c();
  });
  return abierto;
}

export interface ConPlataforma {
  navegador: Browser;
  plataforma: Plataforma;
  /** Where the built page is served. */
  urlPagina: string;
  cerrar(): Promise<void>;
}

/** The local platform, the built page allowed to reach it, and Chromium. */
export async function abrirConPlataforma(opciones: { conPestanas?: boolean } = {}): Promise<ConPlataforma> {
  const plataforma = await iniciarPlataforma({ pruebas: true });
  const { api, tiempoReal } = plataforma.direcciones;
  const [pagina, navegador] = await Promise.all([servir(CARPETA_APP, [api, tiempoReal]), abrirNavegador(opciones)]);
  return {
    navegador: navegador.navegador,
    plataforma,
    urlPagina: `${pagina.url}/`,
    async cerrar() {
      await navegador.cerrar();
      await plataforma.detener();
      await pagina.cerrar();
    },
  };
}

/** What a shell over the local platform answers alike in every area's tests. */
export const RESPUESTAS_CON_PLATAFORMA: Respuestas = {
  // The platform's helper answers what the shell does, typed more loosely.
  pase_verificar: ({ pase }) => verificarPase(pase, clavePublicaConfigurada()) as VerificacionPase,
  "plugin:app|version": () => versionLanzador(),
  "plugin:window|is_visible": () => true,
  "plugin:window|is_maximized": () => false,
  ...VENTANA_QUE_ACTUA,
  ...nulos("bandeja_estado", "bandeja_no_leidos", "preferencias_bandeja"),
};

export interface ConfigShell {
  ventana?: "main" | "overlay";
  maximizada?: boolean;
  visible?: boolean;
  /** The platform's addresses; by default the test server itself, which only answers /health. */
  servicios?: Record<string, string>;
  /** Commands that fail, with the text "falló NAME". */
  fallan?: NombreComando[];
  /** Values of the secure store, by name (the session is "sesion"). */
  seguro?: Record<string, string>;
  /** The captures on disk that the shell lists. */
  capturas?: ItemCaptura[];
  /** Answers besides the ones every test page has; they take the place of those. */
  respuestas?: Respuestas;
  prueba?: ConfigPrueba;
}

export type { Llamada };

/** The shell of one test page: window state, the secure store and the commands that only act. */
function crearShellDePrueba(config: ConfigShell) {
  const estado = { maximizada: config.maximizada === true };
  const shell = crearShellEnPaginas({
    ...VENTANA_QUE_ACTUA,
    "plugin:app|version": () => versionLanzador(),
    "plugin:window|is_maximized": () => estado.maximizada,
    "plugin:window|is_visible": () => config.visible !== false,
    "plugin:window|toggle_maximize": () => {
      estado.maximizada = !estado.maximizada;
      void shell.enPaginas(() => setTimeout(() => window.dispatchEvent(new Event("resize")), 0));
      return null;
    },
    fue_arranque_minimizado: () => false,
    ...almacenSeguro(new Map(Object.entries(config.seguro ?? {}))),
    default_install_dir: () => "/home/prueba/.local/share/Velquora Games/Juegos",
    capturas_listar: () => config.capturas ?? [],
    captura_miniatura: () => "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==",
    ...nulos(
      "plugin:opener|open_url",
      "preferencias_bandeja",
      "overlay_configurar",
      "capturas_configurar",
      "captura_abrir",
      "mostrar_ventana",
      "notificar",
      "salir_del_todo",
      "bandeja_estado",
      "bandeja_no_leidos",
      "panel_abrir",
    ),
    ...config.respuestas,
    ...Object.fromEntries(
      (config.fallan ?? []).map((nombre) => [
        nombre,
        () => {
          throw `falló ${nombre}`;
        },
      ]),
    ),
  });
  return shell;
}

export interface Pagina {
  pagina: Page;
  errores: string[];
  llamadas(): Promise<Llamada[]>;
  nombres(): Promise<string[]>;
  disparar<E extends NombreEvento>(evento: E, payload?: CargaDe<E>): Promise<void>;
}

/** Opens a tab on the address; with a shell configuration the fake bridge is injected. */
export interface OpcionesPagina {
  shell?: ConfigShell;
  ajustes?: object;
  ancho?: number;
  alto?: number;
  prueba?: ConfigPrueba;
  /** Share storage with the pages of this context; a fresh one otherwise. */
  contexto?: BrowserContext;
}

export async function abrirPagina(
  { navegador }: Navegador,
  url: string,
  opciones: OpcionesPagina = {},
): Promise<Pagina> {
  const contexto = opciones.contexto ?? (await navegador.createBrowserContext());
  const pagina = await contexto.newPage();
  pagina.setDefaultTimeout(8_000);
  await pagina.setViewport({ width: opciones.ancho ?? 1280, height: opciones.alto ?? 800 });
  const errores: string[] = [];
  pagina.on("pageerror", (e) => errores.push(String(e)));
  pagina.on("console", (m) => {
    // No platform runs here: its refused or unanswered requests, and the page's own notes
    // about them, are expected; any other error is not.
    const plataforma = /connect-src|Fetch API cannot load|WebSocket connection|Failed to load resource|^\[Velquora\]/;
    if (m.type() === "error" && !plataforma.test(m.text())) {
      errores.push(m.text());
    }
  });
  if (opciones.ajustes) {
    await pagina.evaluateOnNewDocument((texto: string) => {
      localStorage.setItem("velquora.settings", texto);
    }, JSON.stringify(opciones.ajustes));
  }
  if (opciones.prueba) {
    await pagina.evaluateOnNewDocument((prueba: ConfigPrueba) => {
      (window as unknown as Record<string, unknown>).__PRUEBA__ = prueba;
    }, opciones.prueba);
  }
  let shell: ShellEnPaginas | undefined;
  if (opciones.shell) {
    const origen = new URL(url).origin;
    const servicios = {
      api: origen,
      tiempoReal: "",
      portal: origen,
      medios: origen,
      actualizaciones: origen,
      web: "https://velquoragames.com",
      ...opciones.shell.servicios,
    };
    shell = crearShellDePrueba(opciones.shell);
    await shell.preparar(pagina, servicios, opciones.shell.ventana ?? "main");
  }
  await pagina.goto(url, { waitUntil: "load" });
  // The page's calls cross to Node late on a busy machine: a read waits for those made before it (a click's).
  const llamadas = async (): Promise<Llamada[]> => {
    await shell?.alDia(pagina);
    return shell?.llamadas ?? [];
  };
  return {
    pagina,
    errores,
    llamadas,
    nombres: async () => (await llamadas()).map((l) => l.nombre),
    disparar: async (evento, payload) => shell?.entregar(evento, payload),
  };
}

/** The visible text of the first element matching the selector, once there is one. */
export async function texto(pagina: Page, selector: string): Promise<string> {
  await pagina.waitForSelector(selector);
  return pagina.$eval(selector, (el) => el.textContent?.trim() ?? "");
}

export async function textos(pagina: Page, selector: string): Promise<string[]> {
  return pagina.$$eval(selector, (els) => els.map((el) => el.textContent?.trim() ?? ""));
}

export async function caja(pagina: Page, selector: string) {
  const el = await pagina.waitForSelector(selector);
  const b = await el!.boundingBox();
  return b!;
}

/** A signed-in administrator, as the secure store keeps it. */
export const SEGURO_CON_SESION = {
  sesion: JSON.stringify({
    token: "t",
    refreshToken: "r",
    user: { id: "u1", username: "LunaDev", level: 7, role: "admin", avatar: null },
  }),
};

/**
 * Clicks the element with the given test attribute once it stands still and nothing lies over it: a part that
 * arrives late (a deferred render, a picture, a toast) may move or cover it between finding it and pressing, and
 * the press would land beside it or on the cover. The press goes to the point just checked, checked once more
 * after the pointer is there, and fails at once when it landed on something else.
 */
export async function pulsar(p: Page, prueba: string) {
  const elemento = await p.waitForSelector(`[data-prueba="${prueba}"]`);
  for (let intento = 1; ; intento++) {
    const punto = await elemento!.evaluate(
      (e) =>
        new Promise<{ x: number; y: number } | null>((listo) => {
          // A hidden page draws no frames: the deadline ends the wait there, and for what keeps moving or stays
          // covered (the click then shows what a user's would).
          const tope = setTimeout(() => listo(null), 2000);
          let antes = "";
          let corrido = false;
          const mirar = () =>
            requestAnimationFrame(() => {
              const r = e.getBoundingClientRect();
              const ahora = JSON.stringify(r);
              // What is not wholly in view is scrolled to first, and waited for there as well: a picture or a
              // row that takes its size after the scroll would move the target from under the press.
              const enVista = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
              const x = r.left + r.width / 2;
              const y = r.top + r.height / 2;
              const arriba = enVista ? document.elementFromPoint(x, y) : null;
              // Larger than the view even once scrolled to: puppeteer's own scroll and press are all there is.
              const libre = enVista ? arriba !== null && e.contains(arriba) : corrido;
              // Under a bar that stays (the downloads bar at the window's foot) a user scrolls it out first.
              if (ahora === antes && !libre && !corrido) {
                corrido = true;
                e.scrollIntoView({ block: "center" });
              }
              if (ahora === antes && libre) {
                clearTimeout(tope);
                listo(enVista ? { x, y } : null);
              } else {
                antes = ahora;
                mirar();
              }
            });
          mirar();
        }),
    );
    if (punto === null) return elemento!.click();
    // Puppeteer's own click would wait a frame for its visibility check and take the box again: a layout
    // change in that frame (a section laid out once scrolled to) sends the press elsewhere.
    await p.mouse.move(punto.x, punto.y);
    // Where the press lands is read as it lands: the press may redraw the target's insides (an icon swapped).
    // The click is followed too: a target replaced or moved between the button's down and up gets none.
    const sigue = await elemento!.evaluate((e, { x, y }) => {
      const arriba = document.elementFromPoint(x, y);
      if (arriba === null || !e.contains(arriba)) return false;
      // A disabled control gets no press to follow: that nothing happens is the test's to check.
      if (e.matches(":disabled") || e.closest("fieldset:disabled") !== null) return "apagado";
      const w = window as unknown as { __presionado?: string | null; __clicado?: string | null };
      w.__presionado = null;
      w.__clicado = null;
      const describir = (t: EventTarget | null) =>
        t instanceof Element
          ? `<${t.tagName.toLowerCase()} data-prueba="${t.getAttribute("data-prueba")}">`
          : String(t);
      const anotar = (clave: "__presionado" | "__clicado") => (ev: Event) =>
        (w[clave] = ev.target instanceof Node && e.contains(ev.target) ? "" : describir(ev.target));
      addEventListener("mousedown", anotar("__presionado"), { capture: true, once: true });
      addEventListener("click", anotar("__clicado"), { capture: true, once: true });
      return true;
    }, punto);
    if (!sigue) {
      if (intento < 5) continue;
      throw new Error(`«${prueba}» no se quedó quieto bajo el puntero`);
    }
    await p.mouse.down();
    await p.mouse.up();
    if (sigue === "apagado") return;
    // Input reaches a busy page late: what it met is waited for. A press that reloads the page or closes its
    // window leaves nothing to ask (no marks, or no page): it was no miss.
    const donde = await p
      .waitForFunction(
        (prueba: string) => {
          const w = window as unknown as { __presionado?: string | null; __clicado?: string | null };
          if (w.__presionado === null || (w.__presionado === "" && w.__clicado === null)) return null;
          if (w.__presionado)
            return { fallo: `la pulsación de «${prueba}» cayó en ${w.__presionado}: la página lo movió` };
          if (w.__clicado)
            return { fallo: `el clic de «${prueba}» cayó en ${w.__clicado}: la página lo cambió al soltar` };
          return { fallo: "" };
        },
        { timeout: 5000, polling: 50 },
        prueba,
      )
      .then(
        async (h) => ((await h.jsonValue()) as { fallo: string }).fallo,
        (e: unknown) =>
          e instanceof Error && e.name === "TimeoutError" ? `la pulsación de «${prueba}» no llegó a la página` : "",
      );
    if (donde !== "") throw new Error(donde);
    return;
  }
}

/**
 * `leer` from page `p`, or, when it gives no answer within `ms`, a line saying the page stopped answering: for a
 * failed test's report, so a page whose thread never comes back fails its own test, not the clean-up after it.
 */
export async function leerOColgada<T>(p: Page, leer: () => Promise<T>, ms = 3000): Promise<T | string> {
  let reloj: ReturnType<typeof setTimeout> | undefined;
  const plazo = new Promise<string>(
    (listo) => (reloj = setTimeout(() => listo(`(la página ${p.url()} no responde en ${ms} ms)`), ms)),
  );
  return Promise.race([leer(), plazo]).finally(() => clearTimeout(reloj));
}

export async function esperarQue<T>(leer: () => T | Promise<T>, cumple: (v: T) => boolean, ms = 15_000): Promise<T> {
  const fin = Date.now() + ms;
  for (;;) {
    // A read may fail while the page redraws what it reads (an element gone between finding and reading it):
    // that is "not yet", and the last failure is what a timeout tells.
    let ultimo: string;
    try {
      const v = await leer();
      if (cumple(v)) return v;
      ultimo = `último valor: ${JSON.stringify(v)}`;
    } catch (e) {
      ultimo = `última lectura fallida: ${e instanceof Error ? e.message : String(e)}`;
    }
    if (Date.now() > fin) throw new Error(`no se cumplió a tiempo; ${ultimo}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Waits for the page to settle for a picture: its fonts in, its pictures loaded, what slides or fades in (the
 * finite animations and transitions) at rest, then a frame drawn. A hidden page draws no frames and a progress
 * bar may never rest: `ms` bounds the wait.
 */
export const asentada = (p: Page, ms = 500) =>
  p.evaluate(async (ms: number) => {
    let vencido = false;
    const tope = new Promise((listo) => setTimeout(listo, ms)).then(() => (vencido = true));
    const quieta = async () => {
      await document.fonts.ready;
      while (!vencido) {
        const moviendo = document
          .getAnimations()
          .filter((a) => a.playState === "running" && Number.isFinite(Number(a.effect?.getComputedTiming().endTime)));
        // A picture waited for lazily out of view is not asked for yet.
        const cargando = [...document.images].filter((i) => {
          const r = i.getBoundingClientRect();
          return !i.complete && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth;
        });
        if (moviendo.length === 0 && cargando.length === 0) break;
        // Each round yields to the page's tasks: a picture's load (and this wait's own bound) is one.
        const quietas = Promise.all(moviendo.map((a) => a.finished.catch(() => {})));
        await Promise.race([...(moviendo.length > 0 ? [quietas] : []), new Promise((listo) => setTimeout(listo, 20))]);
      }
      await new Promise((listo) => requestAnimationFrame(() => requestAnimationFrame(listo)));
    };
    await Promise.race([quieta(), tope]);
  }, ms);

/** A screenshot of the whole window into the run's captures, once the page settled. */
export async function capturar(p: Page, nombre: string) {
  await mkdir(CAPTURAS, { recursive: true });
  await asentada(p);
  await p.screenshot({ path: resolve(CAPTURAS, `${nombre}.png`) as `${string}.png` });
}

/**
 * The keyboard's walk from the element `desde`: `pasos` presses of Tab, then as many of Shift+Tab. `vistos` lists
 * what took the focus, by its own or its nearest holder's test attribute (else its tag); `sinAnillo` those that did not show the app's focus ring
 * (a solid 2 px outline in its cyan), with the outline they showed instead.
 */
export async function recorrerFoco(p: Page, desde: string, pasos: number) {
  await p.focus(desde);
  const vistos = new Set<string>();
  const sinAnillo = new Set<string>();
  for (let i = 0; i < 2 * pasos; i++) {
    if (i >= pasos) await p.keyboard.down("Shift");
    await p.keyboard.press("Tab");
    if (i >= pasos) await p.keyboard.up("Shift");
    const foco = await p.evaluate(() => {
      const e = document.activeElement as HTMLElement | null;
      if (!e || e === document.body) return null;
      const contorno = (s: CSSStyleDeclaration) => `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}`;
      const muestra = document.body.appendChild(document.createElement("i"));
      muestra.style.outline = "2px solid var(--cyan)";
      const anillo = contorno(getComputedStyle(muestra));
      muestra.remove();
      const visto = contorno(getComputedStyle(e));
      const nombre = e.closest<HTMLElement>("[data-prueba]")?.dataset.prueba ?? e.tagName.toLowerCase();
      return { nombre, visto: visto === anillo ? null : visto };
    });
    if (!foco) continue;
    vistos.add(foco.nombre);
    if (foco.visto) sinAnillo.add(`${foco.nombre}: ${foco.visto}`);
  }
  return { vistos: [...vistos], sinAnillo: [...sinAnillo] };
}

/**
 * What a person would see broken inside the element `raiz`: two runs of text drawn over each other, and any box
 * (the root's own included) whose content is wider than itself, which shows a sideways scrollbar or cuts the
 * content. Text is measured by its own lines, not its element's box, so a wide block beside a short word counts
 * only where letters meet letters.
 */
export const fallasVista = (p: Page, raiz: string) =>
  p.$eval(raiz, (r) => {
    const fallas: string[] = [];
    const nombre = (e: Element) =>
      `${e.tagName.toLowerCase()}${[...e.classList].map((c) => `.${c}`).join("")} "${e.textContent?.trim().slice(0, 30)}"`;
    const textos: { e: Element; cajas: DOMRect[] }[] = [];
    const paseo = document.createTreeWalker(r, NodeFilter.SHOW_TEXT);
    for (let n = paseo.nextNode(); n; n = paseo.nextNode()) {
      if (!n.textContent?.trim() || !n.parentElement) continue;
      const estilo = getComputedStyle(n.parentElement);
      if (estilo.visibility === "hidden" || estilo.opacity === "0") continue;
      const rango = document.createRange();
      rango.selectNodeContents(n);
      const cajas = [...rango.getClientRects()].filter((c) => c.width > 0 && c.height > 0);
      if (cajas.length) textos.push({ e: n.parentElement, cajas });
    }
    // A pixel of touching is rounding; letters over letters take more.
    const cruzan = (a: DOMRect, b: DOMRect) =>
      Math.min(a.right, b.right) - Math.max(a.left, b.left) > 2 &&
      Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 2;
    for (let i = 0; i < textos.length; i++)
      for (let j = i + 1; j < textos.length; j++) {
        const [a, b] = [textos[i], textos[j]];
        if (a.e === b.e) continue;
        if (a.cajas.some((x) => b.cajas.some((y) => cruzan(x, y))))
          fallas.push(`text over text: ${nombre(a.e)} / ${nombre(b.e)}`);
      }
    for (const e of [r, ...r.querySelectorAll("*")]) {
      const h = e as HTMLElement;
      const s = getComputedStyle(h);
      // An ellipsis is a cut the line asks for.
      if (s.overflowX === "visible" || s.textOverflow === "ellipsis") continue;
      if (h.clientWidth > 0 && h.scrollWidth > h.clientWidth + 1)
        fallas.push(`wider content than its box: ${nombre(h)} (${h.scrollWidth} in ${h.clientWidth})`);
    }
    return [...new Set(fallas)];
  });

interface Lados {
  izquierda: number;
  derecha: number;
  arriba: number;
  abajo: number;
}

/** One picture measured: where it is drawn, against its frame (the box that holds it). */
interface MedidaArte {
  /** The selector that found it, and how it went: not shown, not loaded, or measured. */
  s: string;
  falta?: string;
  /** The frame's size, and how far the drawn picture falls short of each of its sides (negative: past it). */
  marco?: { ancho: number; alto: number };
  bandas?: Lados;
  /** How far the drawn picture runs past its own box, each side: cut by its fit. */
  fuera?: Lados;
  /** A blurred copy beside it, loaded, shown and drawn over the whole frame. */
  copiaCubre?: boolean;
}

/**
 * Where each picture among `selectores` is drawn, worked out from its own size, its box and how it fits there,
 * against its frame; and whether a blurred copy of it in the same frame covers that frame.
 */
const medirArte = (p: Page, selectores: string[]) =>
  p.evaluate((selectores: string[]) => {
    const dibujo = (img: HTMLImageElement) => {
      const { naturalWidth: an, naturalHeight: al } = img;
      const caja = img.getBoundingClientRect();
      const ajuste = getComputedStyle(img).objectFit;
      const escala =
        ajuste === "cover"
          ? Math.max(caja.width / an, caja.height / al)
          : ajuste === "contain" || ajuste === "scale-down"
            ? Math.min(caja.width / an, caja.height / al, ajuste === "scale-down" ? 1 : Infinity)
            : ajuste === "none"
              ? 1
              : NaN;
      // "fill" stretches the picture over its box.
      const [ancho, alto] = Number.isNaN(escala) ? [caja.width, caja.height] : [an * escala, al * escala];
      const x = caja.left + (caja.width - ancho) / 2;
      const y = caja.top + (caja.height - alto) / 2;
      return { caja, x, y, derecha: x + ancho, abajo: y + alto };
    };
    const cargada = (img: HTMLImageElement) => img.complete && img.naturalWidth > 0;
    const medidas: MedidaArte[] = [];
    for (const s of selectores) {
      const imagenes = document.querySelectorAll<HTMLImageElement>(s);
      if (imagenes.length === 0) medidas.push({ s, falta: "not shown" });
      for (const img of imagenes) {
        if (!cargada(img)) {
          medidas.push({ s, falta: "not loaded" });
          continue;
        }
        const d = dibujo(img);
        const marco = img.parentElement!.getBoundingClientRect();
        const copias = [...img.parentElement!.children].filter(
          (c): c is HTMLImageElement =>
            c !== img &&
            c instanceof HTMLImageElement &&
            c.currentSrc === img.currentSrc &&
            getComputedStyle(c).filter.includes("blur") &&
            getComputedStyle(c).visibility === "visible",
        );
        const copiaCubre = copias.some((c) => {
          if (!cargada(c)) return false;
          // Its box as drawn (the scale it may carry included), then the picture inside it.
          const k = dibujo(c);
          return (
            k.x <= marco.left + 1 && k.y <= marco.top + 1 && k.derecha >= marco.right - 1 && k.abajo >= marco.bottom - 1
          );
        });
        medidas.push({
          s,
          marco: { ancho: marco.width, alto: marco.height },
          bandas: {
            izquierda: d.x - marco.left,
            derecha: marco.right - d.derecha,
            arriba: d.y - marco.top,
            abajo: marco.bottom - d.abajo,
          },
          fuera: {
            izquierda: d.caja.left - d.x,
            derecha: d.derecha - d.caja.right,
            arriba: d.caja.top - d.y,
            abajo: d.abajo - d.caja.bottom,
          },
          copiaCubre,
        });
      }
    }
    return medidas;
  }, selectores);

const lados = (l: Lados) => [l.izquierda, l.derecha, l.arriba, l.abajo].map((b) => Math.max(0, Math.round(b)));
const opuestos = (l: Lados): Lados => ({
  izquierda: -l.izquierda,
  derecha: -l.derecha,
  arriba: -l.arriba,
  abajo: -l.abajo,
});

/**
 * The pictures among `selectores` that leave part of their frame bare: the picture does not reach a side of the
 * frame, and no blurred copy of it fills the frame behind it. Each entry says the picture and the bare bands in
 * pixels; a selector that finds nothing, or a picture not loaded, counts too.
 */
export const bandasArte = async (p: Page, selectores: string[]) =>
  (await medirArte(p, selectores)).flatMap((m) => {
    if (m.falta) return [`${m.s}: ${m.falta}`];
    const bandas = lados(m.bandas!);
    if (!bandas.some((b) => b > 1) || m.copiaCubre) return [];
    return [
      `${m.s}: bare ${bandas.join(" / ")} px (left / right / top / bottom) of ${m.marco!.ancho}x${m.marco!.alto}`,
    ];
  });

/**
 * The pictures among `selectores`, meant to be drawn whole, that are cut: part of the picture runs past its box or
 * its frame. Each entry says the picture and what is cut, in pixels; nothing found, or not loaded, counts too.
 */
export const recortesArte = async (p: Page, selectores: string[]) =>
  (await medirArte(p, selectores)).flatMap((m) => {
    if (m.falta) return [`${m.s}: ${m.falta}`];
    // Past its own box (a fit that crops) or past its frame (a box larger than the frame).
    const pasado = lados(opuestos(m.bandas!));
    const cortes = lados(m.fuera!).map((f, i) => Math.max(f, pasado[i]));
    if (!cortes.some((c) => c > 1)) return [];
    return [`${m.s}: cut ${cortes.join(" / ")} px (left / right / top / bottom) of ${m.marco!.ancho}x${m.marco!.alto}`];
  });

/**
 * The layers among `selectores` that let the page read through them: a background less than nearly opaque with no
 * blur behind it. Each entry says the layer and its computed background; a selector that finds nothing counts too.
 */
export const capasTransparentes = (p: Page, selectores: string[]) =>
  p.evaluate((selectores: string[]) => {
    const alfa = (color: string) => {
      const m = /rgba?\(([^)]+)\)/.exec(color);
      if (!m) return 0;
      const partes = m[1].split(/[ ,/]+/).filter(Boolean);
      return partes.length > 3 ? Number(partes[3]) : 1;
    };
    const fallas: string[] = [];
    for (const s of selectores) {
      const capas = document.querySelectorAll(s);
      if (capas.length === 0) fallas.push(`${s}: not shown`);
      for (const c of capas) {
        const estilo = getComputedStyle(c);
        const borroso = estilo.backdropFilter.includes("blur");
        if (alfa(estilo.backgroundColor) < 0.97 && !borroso) fallas.push(`${s}: ${estilo.backgroundColor}`);
      }
    }
    return fallas;
  }, selectores);

/**
 * The controls (buttons, links, fields, tabs) inside `bajo` (the page, or a panel, window or dialog over it) that the
 * layer `capa` lies over, by their text. Only the part of a control its scrolling boxes leave in view counts: a row
 * scrolled out of a panel's list is in no one's way.
 */
export const controlesTapados = (p: Page, capa: string, bajo = "[data-prueba=pagina]") =>
  p.evaluate(
    (capa: string, bajo: string) => {
      const encima = [...document.querySelectorAll(capa)].map((c) => c.getBoundingClientRect());
      const tapados: string[] = [];
      const visible = (c: Element) => {
        let { left, top, right, bottom } = c.getBoundingClientRect();
        for (let a = c.parentElement; a && a !== document.body; a = a.parentElement) {
          if (getComputedStyle(a).overflow === "visible") continue;
          const ra = a.getBoundingClientRect();
          [left, top, right, bottom] = [
            Math.max(left, ra.left),
            Math.max(top, ra.top),
            Math.min(right, ra.right),
            Math.min(bottom, ra.bottom),
          ];
        }
        return { left, top, right, bottom, width: right - left, height: bottom - top };
      };
      for (const c of document.querySelectorAll<HTMLElement>(
        `:is(${bajo}) :is(button, a, input, select, textarea, [role=tab])`,
      )) {
        const r = visible(c);
        if (r.width <= 0 || r.height <= 0 || getComputedStyle(c).visibility === "hidden") continue;
        if (encima.some((e) => e.left < r.right && r.left < e.right && e.top < r.bottom && r.top < e.bottom))
          tapados.push(
            `${c.tagName.toLowerCase()} "${(c.textContent || c.title || c.getAttribute("aria-label") || "").trim()}"`,
          );
      }
      return tapados;
    },
    capa,
    bajo,
  );

/**
 * How far the layer `capa` runs past the rounded window the page draws inside its see-through margin (the app box),
 * side by side ("right 6px"); empty while it stays inside.
 */
export const fueraDeLaVentana = (p: Page, capa: string) =>
  p.$eval(capa, (c) => {
    const v = document.querySelector("[data-prueba=app]")!.getBoundingClientRect();
    const r = c.getBoundingClientRect();
    const lados = { left: v.left - r.left, right: r.right - v.right, top: v.top - r.top, bottom: r.bottom - v.bottom };
    return Object.entries(lados)
      .filter(([, d]) => d > 0.5)
      .map(([lado, d]) => `${lado} ${Math.round(d)}px`);
  });
