// Every screen of the signed-in window as a user sees it, in one language (a test file each, so the two run side
// by side) and at the two window sizes the launcher is used at; the pictures land in test-results/pantallas for a person to look at. What a
// picture would only show to a careful eye is checked here: nothing spills out sideways, a title page opens
// at its top, toasts leave the top bar's buttons free, the captures page has its entry, and a call's bar and
// ringing cards cover neither the top bar's buttons nor the overlay's header.
import { mkdir } from "node:fs/promises";
import { resolve } from "node:path";
import type { ElementHandle, Page } from "puppeteer-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { EntranteLlamada, EstadoLlamadas, LlamadaActual } from "../../../src/comunidad/llamadas/tiposLlamada";
import type { FuenteCompartir, ItemCaptura } from "../../../src/nucleo/contrato";
import { CARPETA_ARNES } from "../construir";
import { servir, type Servidor } from "../servidor";
import { serviciosDe } from "../shellEnPagina";
import {
  asentada,
  capasTransparentes,
  controlesTapados,
  esperarQue,
  fallasVista,
  fueraDeLaVentana,
  pulsar,
  texto,
} from "../entorno";
import { usarEntornoJuegos } from "./entorno";

const CARPETA = resolve(import.meta.dirname, "../../../test-results/pantallas");
const TAMANOS = [
  [1280, 800],
  [900, 700],
] as const;

const entorno = usarEntornoJuegos();
// The same page with a scripted calls store, for the call screens.
let arnes: Servidor;

beforeAll(async () => {
  await mkdir(CARPETA, { recursive: true });
  const { api, tiempoReal } = entorno.plataforma.direcciones;
  arnes = await servir(CARPETA_ARNES, [api, tiempoReal]);
  entorno.plataforma.control.cambiarTitulo("paleta-libre", {
    jam: { slug: "jam-invierno", nombre: "Jam de invierno", versionJam: { "linux-x64": "1.2.0", web: "1.1" } },
  });
});

const captura = (n: number, tipo: "captura" | "clip"): ItemCaptura => ({
  id: `175000000${n}000-0000000${n}`,
  juego: n % 2 ? "paleta-libre" : "sendero-helado",
  tipo,
  archivo: `${n}.jpg`,
  miniatura: `${n}-mini.jpg`,
  ancho: 1920,
  alto: 1080,
  duracionMs: tipo === "clip" ? 65_400 : null,
  bytes: 2_400_000 + n * 1000,
  miniaturaBytes: 20_000,
  creado: 1_750_000_000_000 + n * 3_600_000,
  subido: n === 2 ? "m2" : null,
});
// A 16:9 picture, so the cards show what a thumbnail would.
const MINIATURA =
  "data:image/svg+xml;base64," +
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180"><defs><linearGradient id="g"><stop offset="0" stop-color="#1d4e89"/><stop offset="1" stop-color="#c05621"/></linearGradient></defs><rect width="320" height="180" fill="url(#g)"/></svg>',
  ).toString("base64");

async function foto(p: Page, nombre: string, pieza?: ElementHandle | null) {
  await asentada(p);
  const ruta = resolve(CARPETA, `${nombre}.png`) as `${string}.png`;
  if (pieza) await pieza.screenshot({ path: ruta });
  else await p.screenshot({ path: ruta });
}

/** Elements wider than the window or pushed past its right edge, by their classes. */
const desbordes = (p: Page) =>
  p.evaluate(() => {
    const ancho = document.documentElement.clientWidth;
    const fuera: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>("[data-prueba=columna] *, [data-prueba=dialogo] *")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || getComputedStyle(el).visibility === "hidden") continue;
      // What scrolls sideways on purpose (strips of pictures) holds wider content inside itself.
      let recortado = false;
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX !== "visible" && a.dataset.prueba !== "pagina") {
          const ra = a.getBoundingClientRect();
          if (r.right > ra.right + 1) recortado = true;
          break;
        }
      }
      if (r.right > ancho + 1 && !recortado) fuera.push(`${el.tagName.toLowerCase()}.${[...el.classList].join(".")}`);
    }
    // A label taller than its button spills over what lies under it.
    for (const b of document.querySelectorAll<HTMLElement>(
      "[data-prueba=columna] button, [data-prueba=dialogo] button",
    ))
      if (b.getBoundingClientRect().width > 0 && b.scrollHeight > b.clientHeight + 1)
        fuera.push(`button.${[...b.classList].join(".")} spills: ${b.textContent?.trim()}`);
    const pagina = document.querySelector<HTMLElement>("[data-prueba=pagina]");
    if (pagina && pagina.scrollWidth > pagina.clientWidth + 1) fuera.push("main.pagina scrolls sideways");
    return [...new Set(fuera)];
  });

afterAll(() => arnes?.cerrar());

const seccion = (p: Page, s: string) => p.click(`[data-prueba=seccion-${s}]`);

type Caja = { left: number; right: number; top: number; bottom: number; width: number };
const caja = (p: Page, selector: string) => p.$eval(selector, (e) => e.getBoundingClientRect().toJSON() as Caja);
const seCruzan = (a: Caja, b: Caja) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** The call bar's people cut by its edge (the room left gives whole badges or none): their letters. */
const personasCortadas = (p: Page) =>
  p.$$eval(".ll-barra .ll-persona", (es) =>
    es.flatMap((e) => {
      const c = e.parentElement!.getBoundingClientRect();
      const r = e.getBoundingClientRect();
      const dentro = r.left >= c.left && r.right <= c.right && r.top >= c.top && r.bottom <= c.bottom;
      const fuera = r.right <= c.left || r.left >= c.right || r.bottom <= c.top || r.top >= c.bottom;
      return dentro || fuera ? [] : [e.textContent];
    }),
  );

/** A group call of three under way, me speaking, one friend connected and one still connecting and muted. */
function enGrupo(yo: string): LlamadaActual {
  return {
    id: "llamada-grupo",
    tipo: "grupo",
    participantes: [yo, "u-ana", "u-beto"],
    de: "u-ana",
    deUsuario: "ana_rios",
    grupo: "g1",
    grupoNombre: "Los del jueves por la noche",
    empezo: Date.now() - 83_000,
    maximo: 8,
    fase: "en_curso",
    titulo: "Los del jueves por la noche",
  };
}
const LLAMADA_EN_GRUPO: Partial<EstadoLlamadas> = {
  hablandoYo: true,
  remotos: {
    "u-ana": { usuario: "ana_rios", silenciado: false, hablando: true, volumen: 0.8, conectado: true },
    "u-beto": { usuario: "beto", silenciado: true, hablando: false, volumen: 1, conectado: false },
  },
  microfonos: [
    { id: "m1", nombre: "Micrófono USB (Blue Yeti)" },
    { id: "m2", nombre: "Micrófono" },
  ],
  salidas: [
    { id: "s1", nombre: "Auriculares / parlantes" },
    { id: "s2", nombre: "HDMI (LG Ultragear)" },
  ],
  mic: "m1",
};
const SONANDO: EntranteLlamada = {
  id: "llamada-carla",
  tipo: "directa",
  participantes: ["u-carla"],
  de: "u-carla",
  deUsuario: "carla_m",
  titulo: "carla_m",
};
const RETOMAR: EntranteLlamada = {
  id: "llamada-grupo",
  tipo: "grupo",
  participantes: ["u-ana"],
  de: "u-ana",
  deUsuario: "ana_rios",
  grupo: "g1",
  grupoNombre: "Los del jueves por la noche",
  titulo: "Los del jueves por la noche",
  retomar: true,
};

/** What the desktop offers to share: a running game's window among others, and two monitors. */
const FUENTES: FuenteCompartir[] = [
  {
    tipo: "ventana",
    id: "v-editor",
    titulo: "notas.md — Editor",
    proceso: "code",
    juego: false,
    ancho: 1600,
    alto: 900,
  },
  { tipo: "monitor", id: "m-1", titulo: "Pantalla 1", proceso: "", juego: false, ancho: 2560, alto: 1440 },
  {
    tipo: "ventana",
    id: "v-navegador",
    titulo: "Velquora — Tienda de juegos independientes y mucho más",
    proceso: "firefox",
    juego: false,
    ancho: 1920,
    alto: 1080,
  },
  {
    tipo: "ventana",
    id: "v-juego",
    titulo: "Paleta Libre",
    proceso: "paleta-libre",
    juego: true,
    ancho: 1920,
    alto: 1080,
  },
  { tipo: "ventana", id: "v-chat", titulo: "Discord", proceso: "Discord", juego: false, ancho: 1280, alto: 720 },
  { tipo: "monitor", id: "m-2", titulo: "Pantalla 2", proceso: "", juego: false, ancho: 1920, alto: 1080 },
];

/** The walk in one language; the file that calls it gets the platform and the pages. */
export const recorrerPantallas = (idioma: "es" | "en") =>
  describe(`in ${idioma}`, () => {
    describe.each(TAMANOS)("at %ix%i", (ancho, alto) => {
      const nombre = (pantalla: string) => `${pantalla}-${idioma}-${ancho}x${alto}`;

      it("store, a title page opened from far down, library with a download and the jam panel", async () => {
        const { p } = await entorno.abrir({
          idioma,
          ancho,
          alto,
          poseidos: ["paleta-libre", "sendero-helado"],
          ajustes: { autoActualizarJuegos: false },
        });
        await seccion(p, "tienda");
        await p.waitForSelector("[data-prueba^=tienda-juego-]");
        await foto(p, nombre("tienda"));
        expect(await desbordes(p)).toEqual([]);

        // Scrolled to the last card, a click opens the title with its heading in view.
        await p.$eval("[data-prueba=pagina]", (m) => m.scrollTo(0, m.scrollHeight));
        const tarjetas = await p.$$("[data-prueba^=tienda-juego-]");
        await tarjetas[tarjetas.length - 1].click();
        await p.waitForSelector("[data-prueba=ficha-titulo]");
        const { arriba, tope } = await p.$eval("[data-prueba=ficha-titulo]", (h) => ({
          arriba: h.getBoundingClientRect().top,
          tope: document.querySelector("[data-prueba=pagina]")!.getBoundingClientRect().top,
        }));
        expect(arriba).toBeGreaterThanOrEqual(tope);
        expect(await p.$eval("[data-prueba=pagina]", (m) => m.scrollTop)).toBe(0);
        await foto(p, nombre("ficha"));
        expect(await desbordes(p)).toEqual([]);

        await seccion(p, "biblioteca");
        // The title with a jam, whatever order the language gives the tiles.
        const tesela = await p.waitForSelector("[data-prueba=tesela-paleta-libre]");
        await tesela!.click();
        await p.waitForSelector("[data-prueba=panel-jam]");
        await foto(p, nombre("biblioteca"));
        expect(await desbordes(p)).toEqual([]);
        // The title's options open at the button, by the window's right edge: the menu stays inside the window.
        await pulsar(p, "opciones-juego");
        await p.waitForSelector("[data-prueba=menu-contextual]");
        await foto(p, nombre("biblioteca-opciones"));
        expect(await fueraDeLaVentana(p, "[data-prueba=menu-contextual]")).toEqual([]);
        await p.keyboard.press("Escape");
        await p.waitForSelector("[data-prueba=menu-contextual]", { hidden: true });
        await pulsar(p, "accion-instalar");
        const instalacion = await esperarQue(() => entorno.shell.instalaciones[0], Boolean);
        await entorno.shell.entregar("download-progress", {
          id: instalacion.args.id,
          downloaded: 300 * 1024 * 1024,
          total: 1024 * 1024 * 1024,
          speed: 6 * 1024 * 1024,
          filesDone: 1,
          filesTotal: 4,
          state: "downloading",
        });
        await p.click("[data-alterna-descargas]");
        await p.waitForSelector(`[data-prueba="fila-descarga-${instalacion.args.id}"]`);
        await foto(p, nombre("descargas"));
        expect(await desbordes(p)).toEqual([]);

        // The title's store page keeps the jam panel in its narrow side column, with the latest installing.
        await p.keyboard.press("Escape");
        await seccion(p, "tienda");
        // A drawing program: the store's second kind.
        await p.click("[data-prueba=tienda-tipo-software]");
        await p.type("[data-prueba=tienda-buscar]", "Paleta");
        await esperarQue(
          () => p.$$("[data-prueba^=tienda-juego-]"),
          (t) => t.length === 1,
        );
        await p.click("[data-prueba^=tienda-juego-]");
        await p.waitForSelector("[data-prueba=ficha] [data-prueba=panel-jam]");
        await p.$eval("[data-prueba=ficha] [data-prueba=panel-jam]", (j) => j.scrollIntoView({ block: "center" }));
        expect(await texto(p, "[data-prueba=jam-instalar]")).toBe(
          idioma === "es" ? "Instalar la versión de la jam (1.2.0)" : "Install the jam version (1.2.0)",
        );
        await foto(p, nombre("ficha-jam"));
        expect(await desbordes(p)).toEqual([]);
        instalacion.responder("cancelled");
      }, 60_000);

      it("settings, card by card", async () => {
        const { p } = await entorno.abrir({ idioma, ancho, alto });
        // The balance in the language's own number form, whatever text the platform sends with it.
        expect(await texto(p, "[data-prueba=saldo-monedas]")).toBe(idioma === "es" ? "1.250 VC" : "1,250 VC");
        await seccion(p, "ajustes");
        await p.waitForSelector("[data-prueba=pagina-ajustes]");
        // On Linux no card gives advice that holds only on Windows.
        expect(await texto(p, "[data-prueba=tarjeta-overlay]")).not.toContain("Windows");
        await foto(p, nombre("ajustes"));
        expect(await desbordes(p)).toEqual([]);
        for (const tarjeta of await p.$$("[data-prueba^=tarjeta-]")) {
          const cual = await tarjeta.evaluate((t) => t.getAttribute("data-prueba"));
          await tarjeta.evaluate((t) => t.scrollIntoView());
          await foto(p, nombre(`ajustes-${cual}`), tarjeta);
        }
        // Scrolling a card into view scrolls the page alone: the window's box holds what it draws, to the pixel.
        expect(await p.$eval("[data-prueba=app]", (a) => [a.scrollTop, a.scrollHeight - a.clientHeight])).toEqual([
          0, 0,
        ]);
        // A licence's name is never broken across two lines.
        const partidos = await p.$$eval("[data-prueba=acerca-licencias] li > span", (l) =>
          l.filter((n) => n.getClientRects().length > 1).map((n) => n.textContent),
        );
        expect(partidos).toEqual([]);
      });

      it("the captures page from the Community tab, with its upload dialog", async () => {
        const { p } = await entorno.abrir({
          idioma,
          ancho,
          alto,
          respuestas: {
            capturas_listar: () => [1, 2, 3, 4, 5].map((n) => captura(n, n % 3 ? "captura" : "clip")),
            captura_miniatura: () => MINIATURA,
          },
        });
        await seccion(p, "comunidad");
        await pulsar(p, "pestana-capturas");
        await p.waitForSelector(`[data-prueba="captura-${captura(1, "captura").id}"] img`);
        await foto(p, nombre("capturas"));
        expect(await desbordes(p)).toEqual([]);
        const tarjeta = await p.$(`[data-prueba="captura-${captura(1, "captura").id}"]`);
        const { width } = (await tarjeta!.boundingBox())!;
        // Several cards to a row, not one picture the width of the page.
        expect(width).toBeLessThan(ancho / 2);

        await pulsar(p, "captura-subir");
        await p.waitForSelector("[data-prueba=dialogo]");
        await foto(p, nombre("capturas-subir"));
        expect(await desbordes(p)).toEqual([]);
      });

      it("toasts leave the top bar, the page's first row and every page's controls free, above the downloads bar", async () => {
        const { p } = await entorno.abrir({ idioma, ancho, alto, poseidos: ["paleta-libre", "sendero-helado"] });
        await entorno.shell.entregar("capturas", { tipo: "captura", datos: captura(1, "captura") });
        await p.waitForSelector("[data-prueba=aviso-flotante]");
        await foto(p, nombre("aviso"));
        expect(await capasTransparentes(p, ["[data-prueba=aviso-flotante]"])).toEqual([]);
        expect(await p.$eval("[data-prueba=aviso-flotante-cerrar]", (b) => b.getAttribute("aria-label"))).toBe(
          idioma === "es" ? "Cerrar" : "Close",
        );
        // The store's chips, a library title's Play, options and Share.
        await seccion(p, "tienda");
        await p.waitForSelector("[data-prueba^=tienda-juego-]");
        expect(await controlesTapados(p, "[data-prueba=avisos]")).toEqual([]);
        await seccion(p, "biblioteca");
        await (await p.waitForSelector("[data-prueba=tesela-sendero-helado]"))!.click();
        await p.waitForSelector("[data-prueba=accion-principal]");
        await foto(p, nombre("aviso-biblioteca"));
        expect(await controlesTapados(p, "[data-prueba=avisos]")).toEqual([]);
        const caja = (selector: string) => p.$eval(selector, (e) => e.getBoundingClientRect().toJSON() as DOMRect);
        const [aviso, barra, pagina, descargas] = await Promise.all([
          caja("[data-prueba=avisos]"),
          caja("[data-prueba=barra-superior]"),
          caja("[data-prueba=pagina]"),
          caja("[data-prueba=barra-descargas]"),
        ]);
        expect(aviso.top).toBeGreaterThanOrEqual(barra.bottom);
        // The first 120 pixels of a page hold its heading and banners.
        expect(aviso.top).toBeGreaterThanOrEqual(pagina.top + 120);
        expect(aviso.bottom).toBeLessThanOrEqual(descargas.top);
      });

      it("the launcher's update notice keeps its corner, the toasts clear of it", async () => {
        const { p } = await entorno.abrir({
          idioma,
          ancho,
          alto,
          respuestas: { actualizacion_buscar: () => ({ version: "9.0.0", actual: "1.0.0", appimage: true }) },
        });
        await p.waitForSelector("[data-prueba=panel-actualizacion]");
        await entorno.shell.entregar("capturas", { tipo: "captura", datos: captura(1, "captura") });
        await p.waitForSelector("[data-prueba=aviso-flotante]");
        await foto(p, nombre("actualizacion-aviso"));
        const caja = (selector: string) => p.$eval(selector, (e) => e.getBoundingClientRect().toJSON() as DOMRect);
        const [aviso, panel] = await Promise.all([
          caja("[data-prueba=avisos]"),
          caja("[data-prueba=panel-actualizacion]"),
        ]);
        const ventana = await p.evaluate(() => ({
          ancho: document.documentElement.clientWidth,
          alto: document.documentElement.clientHeight,
        }));
        expect([ventana.ancho - panel.right, ventana.alto - panel.bottom]).toEqual([22, 82]);
        expect(aviso.bottom).toBeLessThanOrEqual(panel.top);
      });

      it("review builds and a phone's request", async () => {
        const { p, email } = await entorno.abrir({ idioma, ancho, alto, rol: "admin" });
        await seccion(p, "revision");
        await p.waitForSelector("[data-prueba=pagina-revision]");
        await foto(p, nombre("revision"));
        expect(await desbordes(p)).toEqual([]);

        entorno.plataforma.control.pedirDesdeCelular(email, {
          id: "p1",
          accion: "instalar",
          juego: { slug: "paleta-libre" },
          celular: { id: "cel-1", nombre: "Moto G" },
        });
        await texto(p, "[data-prueba=dialogo-titulo]");
        await foto(p, nombre("celular"));
        expect(await desbordes(p)).toEqual([]);
      });

      it("a call: the bar in the top bar and its settings, a ringing card, a call to rejoin", async () => {
        const { p, usuarioId, email } = await entorno.abrir({ idioma, ancho, alto });
        await p.evaluateOnNewDocument((llamadas: Partial<EstadoLlamadas>) => (window.__PRUEBA__ = { llamadas }), {
          ...LLAMADA_EN_GRUPO,
          actual: enGrupo(usuarioId),
        });
        await p.goto(`${arnes.url}/`);
        await p.waitForSelector("[data-prueba=barra-llamada]");
        await seccion(p, "biblioteca");
        const poner = (e: Partial<EstadoLlamadas>) =>
          p.evaluate((parte: Partial<EstadoLlamadas>) => window.__llamadas!.poner(parte), e);

        // Inline in the top bar, clear of the tabs and the round buttons.
        await foto(p, nombre("llamada"));
        expect(await desbordes(p)).toEqual([]);
        const [barra, cabecera, pestanas, redondos] = await Promise.all([
          caja(p, "[data-prueba=barra-llamada]"),
          caja(p, "[data-prueba=barra-superior]"),
          caja(p, ".pestanas"),
          caja(p, ".botones-redondos"),
        ]);
        expect(barra.top).toBeGreaterThanOrEqual(cabecera.top);
        expect(barra.bottom).toBeLessThanOrEqual(cabecera.bottom);
        expect([seCruzan(barra, pestanas), seCruzan(barra, redondos)]).toEqual([false, false]);
        // Between the tabs and the round buttons where there is room, on a row of its own under them where not.
        if (ancho > 1000) expect([barra.left >= pestanas.right, barra.right <= redondos.left]).toEqual([true, true]);
        else expect(barra.top).toBeGreaterThanOrEqual(Math.max(pestanas.bottom, redondos.bottom));
        // The controls stay whole however narrow the window, and the call's time stays readable.
        for (const control of ["llamada-silenciar", "llamada-ajustes", "llamada-colgar"]) {
          expect((await caja(p, `[data-prueba=${control}]`)).width).toBeGreaterThanOrEqual(28);
        }
        expect(await p.$eval("[data-prueba=llamada-tiempo]", (e) => e.scrollWidth <= e.clientWidth)).toBe(true);
        // The people stay, between the title and the controls; only the words before the time give way.
        const [personas, yo, titulo, controles] = await Promise.all(
          [".ll-barra .ll-personas", "[data-prueba=persona-yo]", ".ll-barra .ll-titulo", ".ll-barra .ll-controles"].map(
            (s) => caja(p, s),
          ),
        );
        expect(yo.width).toBeGreaterThanOrEqual(22);
        expect([yo.left >= personas.left, yo.right <= personas.right]).toEqual([true, true]);
        expect([seCruzan(personas, titulo), seCruzan(personas, controles)]).toEqual([false, false]);
        // Nothing of the bar crushed: "In call ·" shown, the people side by side, no text over text.
        expect(await p.$eval("[data-prueba=llamada-fase]", (e) => getComputedStyle(e).display === "none")).toBe(false);
        const circulos = await p.$$eval(".ll-barra .ll-persona", (es) =>
          es.map((e) => e.getBoundingClientRect().toJSON() as Caja),
        );
        for (let i = 1; i < circulos.length; i++) expect(seCruzan(circulos[i - 1], circulos[i])).toBe(false);
        expect(await personasCortadas(p)).toEqual([]);
        expect(await fallasVista(p, "[data-prueba=barra-llamada]")).toEqual([]);
        // In a narrow window the bar's row has room for the whole name.
        if (ancho <= 1000)
          expect(await p.$eval("[data-prueba=llamada-titulo]", (e) => e.scrollWidth <= e.clientWidth)).toBe(true);

        await pulsar(p, "llamada-ajustes");
        await p.waitForSelector("[data-prueba=panel-ajustes-llamada]");
        await foto(p, nombre("llamada-ajustes"));
        const panel = await caja(p, "[data-prueba=panel-ajustes-llamada]");
        expect(panel.top).toBeGreaterThanOrEqual(barra.bottom);
        expect(panel.right).toBeLessThanOrEqual(ancho);
        expect(panel.bottom).toBeLessThanOrEqual(alto);
        expect(await texto(p, "[data-prueba=panel-ajustes-llamada]")).toContain(
          idioma === "es" ? "ana_rios · Volumen" : "ana_rios · Volume",
        );

        // The keyboard walks from the settings' button into their fields; Escape closes them and gives the focus
        // back to that button, so the next Tab goes on from there, not from the top of the page.
        const enfocado = () => p.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.prueba ?? null);
        await p.focus("[data-prueba=llamada-ajustes]");
        for (let i = 0; i < 4 && (await enfocado()) !== "elegir-mic"; i++) await p.keyboard.press("Tab");
        expect(await enfocado()).toBe("elegir-mic");
        await p.keyboard.press("Escape");
        await esperarQue(
          () => p.$("[data-prueba=panel-ajustes-llamada]"),
          (panel) => panel === null,
        );
        expect(await enfocado()).toBe("llamada-ajustes");
        await p.keyboard.press("Tab");
        expect(await enfocado()).toBe("llamada-colgar");

        // One popover at a time: the share menu takes the settings' place and back; Escape and a press outside
        // close either.
        const abiertos = async () => [
          (await p.$("[data-prueba=panel-ajustes-llamada]")) !== null,
          (await p.$("[data-prueba=menu-contextual]")) !== null,
        ];
        const [fuera] = await p.$$eval("[data-prueba=pagina]", (ps) =>
          ps.map((e) => [e.getBoundingClientRect().left + 6, e.getBoundingClientRect().top + 6]),
        );
        const emergentes: [string, () => Promise<unknown>, boolean[]][] = [
          ["share", () => pulsar(p, "llamada-compartir"), [false, true]],
          ["settings", () => pulsar(p, "llamada-ajustes"), [true, false]],
          ["Escape", () => p.keyboard.press("Escape"), [false, false]],
          ["settings", () => pulsar(p, "llamada-ajustes"), [true, false]],
          ["outside", () => p.mouse.click(fuera[0], fuera[1]), [false, false]],
          ["share", () => pulsar(p, "llamada-compartir"), [false, true]],
          ["Escape", () => p.keyboard.press("Escape"), [false, false]],
          ["share", () => pulsar(p, "llamada-compartir"), [false, true]],
          ["outside", () => p.mouse.click(fuera[0], fuera[1]), [false, false]],
        ];
        for (const [paso, hacer, esperado] of emergentes) {
          await hacer();
          expect(await esperarQue(abiertos, (a) => a.join() === esperado.join(), 3_000).catch(abiertos), paso).toEqual(
            esperado,
          );
          if (paso === "share" && esperado[1]) await foto(p, nombre("llamada-compartir-sin-ajustes"));
        }

        // Ringing while in the call, then with no call, then the call to rejoin after a reload.
        const pasos: [string, Partial<EstadoLlamadas> & { entrantes: EntranteLlamada[] }][] = [
          ["llamada-ocupado", { entrantes: [SONANDO] }],
          ["llamada-sonando", { actual: null, entrantes: [SONANDO] }],
          ["llamada-retomar", { actual: null, entrantes: [RETOMAR] }],
        ];
        for (const [pantalla, estado] of pasos) {
          await poner(estado);
          await p.waitForSelector(`[data-prueba=tarjeta-llamada-${estado.entrantes[0].id}]`);
          await foto(p, nombre(pantalla));
          expect(await desbordes(p)).toEqual([]);
          const tarjeta = await caja(p, `[data-prueba=tarjeta-llamada-${estado.entrantes[0].id}]`);
          expect(tarjeta.width).toBe(360);
          expect(seCruzan(tarjeta, redondos)).toBe(false);
          expect(tarjeta.left).toBeGreaterThanOrEqual(0);
          if ("actual" in estado) expect(await p.$("[data-prueba=barra-llamada]")).toBeNull();
          else expect(seCruzan(tarjeta, await caja(p, "[data-prueba=barra-llamada]"))).toBe(false);
        }

        // A friend's chat while in a call with that friend: the header's call button lit.
        const { usuario: amiga } = entorno.plataforma.control.crearUsuario({
          username: "ana_rios",
          email: `ana-${idioma}-${ancho}@juegos.test`,
          password: "clave-de-ana-segura",
        });
        entorno.plataforma.control.hacerAmigos(email, `ana-${idioma}-${ancho}@juegos.test`);
        await poner({
          entrantes: [],
          remotos: {
            [amiga.id]: { usuario: "ana_rios", silenciado: false, hablando: true, volumen: 1, conectado: true },
          },
          actual: {
            id: "llamada-ana",
            tipo: "directa",
            participantes: [usuarioId, amiga.id],
            de: usuarioId,
            deUsuario: "",
            empezo: Date.now() - 7_000,
            fase: "en_curso",
            titulo: "ana_rios",
          },
        });
        await pulsar(p, "boton-amigos");
        // The friends panel and the chat strip reach up to the top bar: they end above the bar, wherever its row is.
        await p.waitForSelector("[data-prueba=panel-amigos]");
        const barraConChat = await caja(p, "[data-prueba=barra-llamada]");
        expect(seCruzan(barraConChat, await caja(p, "[data-prueba=panel-amigos]"))).toBe(false);
        await pulsar(p, `amigo-${amiga.id}`);
        // No room for the window beside the friends panel: its tab brings it.
        if (ancho <= 980) await pulsar(p, `pestana-chat-${amiga.id}`);
        await p.waitForSelector(`[data-prueba=ventana-chat-${amiga.id}] [data-prueba=boton-llamar].on`);
        await foto(p, nombre("llamada-chat"));
        expect(await desbordes(p)).toEqual([]);
        expect(seCruzan(barraConChat, await caja(p, "[data-prueba=franja-chat]"))).toBe(false);
        expect(await p.$eval("[data-prueba=boton-llamar]", (b) => (b as HTMLButtonElement).disabled)).toBe(false);
      });

      it("a screen share: the menu, the picker with previews, the bar while sharing, the viewer, beside a chat", async () => {
        const { p, usuarioId, email } = await entorno.abrir({ idioma, ancho, alto });
        await p.evaluateOnNewDocument((llamadas: Partial<EstadoLlamadas>) => (window.__PRUEBA__ = { llamadas }), {
          ...LLAMADA_EN_GRUPO,
          actual: enGrupo(usuarioId),
        });
        await p.goto(`${arnes.url}/`);
        await p.waitForSelector("[data-prueba=barra-llamada]");
        await seccion(p, "biblioteca");
        const poner = (e: Partial<EstadoLlamadas>) =>
          p.evaluate((parte: Partial<EstadoLlamadas>) => window.__llamadas!.poner(parte), e);
        await p.evaluate((fuentes: FuenteCompartir[]) => window.__llamadas!.darFuentes(fuentes), FUENTES);

        await pulsar(p, "llamada-compartir");
        await p.waitForSelector("[data-prueba=compartir-calidad]");
        await foto(p, nombre("compartir-menu"));
        const [menu, boton] = await Promise.all([
          caja(p, "[data-prueba=menu-contextual]"),
          caja(p, "[data-prueba=llamada-compartir]"),
        ]);
        expect(menu.top).toBe(boton.bottom + 6);
        expect(menu.right).toBeLessThanOrEqual(ancho - 8);

        // The previews come one at a time; the third never does and keeps its icon.
        await pulsar(p, "compartir-app");
        await p.waitForSelector("[data-prueba=selector-fuente]");
        for (const [i, color] of [
          [0, "#1d4e89"],
          [1, "#7b2d8b"],
        ] as const) {
          await esperarQue(
            () => p.evaluate(() => window.__llamadas!.vistas.length),
            (n) => n === i + 1,
          );
          await p.evaluate(
            (i: number, color: string) => {
              const lienzo = document.createElement("canvas");
              [lienzo.width, lienzo.height] = [320, 180];
              const g = lienzo.getContext("2d")!;
              g.fillStyle = color;
              g.fillRect(0, 0, 320, 180);
              g.fillStyle = "#ffffffcc";
              g.fillRect(20, 20, 180, 24);
              g.fillRect(20, 60, 280, 90);
              window.__llamadas!.vistas[i].responder(lienzo.toDataURL("image/jpeg").split(",")[1]);
            },
            i,
            color,
          );
        }
        await p.waitForFunction(() => document.querySelectorAll("[data-prueba=selector-vista]").length === 2);
        await foto(p, nombre("compartir-selector"));
        expect(
          await p.$$eval("[data-prueba=selector-fuente]", (bs) => bs.map((b) => b.getAttribute("data-fuente"))),
        ).toEqual(["v-juego", "v-editor", "v-navegador", "v-chat"]);
        const dialogo = await caja(p, "[data-prueba=selector-fuente-dialogo]");
        expect([dialogo.left >= 0, dialogo.right <= ancho, dialogo.top >= 0, dialogo.bottom <= alto]).toEqual([
          true,
          true,
          true,
          true,
        ]);
        // Picking one closes the picker and shares that window.
        await p.click("[data-prueba=selector-fuente][data-fuente=v-editor]");
        await p.waitForSelector("[data-prueba=selector-fuente-dialogo]", { hidden: true });
        expect(await p.evaluate(() => window.__llamadas!.hechas.filter((h) => h[0] === "compartir"))).toEqual([
          ["compartir", "aplicacion", "v-editor"],
        ]);

        await poner({ compartiendo: true, pantallaDe: usuarioId });
        await p.waitForSelector("[data-prueba=llamada-dejar-compartir]");
        await foto(p, nombre("compartir-barra"));
        expect(await desbordes(p)).toEqual([]);
        expect(await personasCortadas(p)).toEqual([]);

        // Ana shares: the bar offers to watch and the viewer waits for the picture, then shows it.
        await poner({ compartiendo: false, pantallaDe: "u-ana" });
        await p.waitForSelector("[data-prueba=visor-esperando]");
        await foto(p, nombre("compartir-visor-esperando"));
        expect(await personasCortadas(p)).toEqual([]);
        await p.evaluate(() => {
          const lienzo = document.createElement("canvas");
          [lienzo.width, lienzo.height] = [1280, 720];
          const g = lienzo.getContext("2d")!;
          const fondo = g.createLinearGradient(0, 0, 1280, 720);
          fondo.addColorStop(0, "#0f3b57");
          fondo.addColorStop(1, "#a8442a");
          g.fillStyle = fondo;
          g.fillRect(0, 0, 1280, 720);
          g.fillStyle = "#f4d35e";
          g.fillRect(560, 300, 160, 120);
          const flujo = lienzo.captureStream(5);
          window.__llamadas!.ponerPantallas({ remota: flujo });
        });
        await p.waitForFunction(() => {
          const v = document.querySelector<HTMLVideoElement>("[data-prueba=visor-video]");
          return v !== null && v.videoWidth > 0;
        });
        await foto(p, nombre("compartir-visor"));
        expect(await desbordes(p)).toEqual([]);
        // Beside the sidebar, measured from the rounded box the window draws inside its see-through margin.
        const visor = await caja(p, "[data-prueba=visor-pantalla]");
        const lateral = await caja(p, "[data-prueba=barra-lateral]");
        const marco = await caja(p, "[data-prueba=columna]").then((c) => ({
          izquierda: lateral.left,
          abajo: alto - c.bottom,
        }));
        expect([visor.left - lateral.right, alto - marco.abajo - visor.bottom, visor.width]).toEqual([
          16,
          70,
          Math.min(480, ancho - 2 * marco.izquierda - lateral.width - 32),
        ]);
        expect(await capasTransparentes(p, ["[data-prueba=visor-pantalla]"])).toEqual([]);
        expect(await p.$eval("[data-prueba=llamada-ver-pantalla]", (b) => b.getAttribute("title"))).toBe(
          idioma === "es" ? "Ver la pantalla de ana_rios" : "Watch the screen of ana_rios",
        );

        await pulsar(p, "visor-tamano");
        await p.waitForSelector("[data-prueba=visor-pantalla].grande");
        await foto(p, nombre("compartir-visor-grande"));
        // Enlarged, it fills the page's box, centred in it: the sidebar, the top bar and the call's bar stay free.
        const grande = await caja(p, "[data-prueba=visor-pantalla]");
        const pagina = await caja(p, "[data-prueba=pagina]");
        expect(Math.abs(grande.width - Math.min(1280, pagina.width - 32))).toBeLessThanOrEqual(1);
        expect(Math.abs(grande.left + grande.width / 2 - (pagina.left + pagina.width / 2))).toBeLessThanOrEqual(1);
        expect([grande.top >= pagina.top, grande.bottom <= pagina.bottom]).toEqual([true, true]);

        // Closed, it comes back from the bar's watch button.
        await pulsar(p, "visor-cerrar");
        await p.waitForSelector("[data-prueba=visor-pantalla]", { hidden: true });
        await pulsar(p, "llamada-ver-pantalla");
        await p.waitForSelector("[data-prueba=visor-pantalla]");

        // Beside a chat: side by side where both fit; where not, a chat unfolded closes the viewer and the viewer
        // brought back folds the chat to its tab, which leaves what arrives there unread. Neither covers the other.
        await pulsar(p, "visor-tamano");
        await p.waitForSelector("[data-prueba=visor-pantalla]:not(.grande)");
        const { usuario: amiga } = entorno.plataforma.control.crearUsuario({
          username: "ana_rios",
          email: `ana-visor-${idioma}-${ancho}@juegos.test`,
          password: "clave-de-ana-segura",
        });
        entorno.plataforma.control.hacerAmigos(email, `ana-visor-${idioma}-${ancho}@juegos.test`);
        await pulsar(p, "boton-amigos");
        await pulsar(p, `amigo-${amiga.id}`);
        await pulsar(p, ancho <= 980 ? `pestana-chat-${amiga.id}` : "boton-amigos");
        await p.waitForSelector(`[data-prueba=ventana-chat-${amiga.id}]`);
        // The chat came over the viewer (beside the friends panel, or in a narrow window), which closed.
        await p.waitForSelector("[data-prueba=visor-pantalla]", { hidden: true });
        const sinLugar = ancho <= 980;
        await pulsar(p, "llamada-ver-pantalla");
        await p.waitForSelector("[data-prueba=visor-pantalla]");
        await p.waitForSelector(`[data-prueba=ventana-chat-${amiga.id}]`, { hidden: sinLugar });
        await foto(p, nombre("compartir-visor-chat"));
        const [visorChat, franja] = ["[data-prueba=visor-pantalla]", "[data-prueba=franja-chat]"];
        expect(await controlesTapados(p, visorChat, franja)).toEqual([]);
        expect(await controlesTapados(p, franja, visorChat)).toEqual([]);
        if (sinLugar) {
          entorno.plataforma.control.mandarDirecto(
            `ana-visor-${idioma}-${ancho}@juegos.test`,
            email,
            "¿Ves mi pantalla?",
          );
          await p.waitForSelector(`[data-prueba=pestana-chat-${amiga.id}] [data-prueba=pestana-no-leidos]`);
          await pulsar(p, `pestana-chat-${amiga.id}`);
          await p.waitForSelector(`[data-prueba=ventana-chat-${amiga.id}]`);
          await p.waitForSelector("[data-prueba=visor-pantalla]", { hidden: true });
        }
      }, 60_000);

      it("a call over a game: the floating bar clear of the header, a ringing card at the lower right", async () => {
        const { usuarioId } = await entorno.abrir({ idioma, ancho, alto });
        const contexto = await entorno.navegador.createBrowserContext();
        try {
          const p = await contexto.newPage();
          await p.setViewport({ width: ancho, height: alto });
          await entorno.shell.preparar(p, serviciosDe(entorno.plataforma.direcciones), "overlay");
          await p.evaluateOnNewDocument(
            (l: string, llamadas: Partial<EstadoLlamadas>) => {
              localStorage.setItem("velquora.settings", JSON.stringify({ language: l }));
              window.__PRUEBA__ = { llamadas };
            },
            idioma,
            { ...LLAMADA_EN_GRUPO, actual: enGrupo(usuarioId), entrantes: [SONANDO] },
          );
          await p.goto(`${arnes.url}/#overlay`);
          await p.waitForSelector("[data-prueba=overlay-avisos]");
          await entorno.shell.entregar("overlay-abierto", {
            gameId: "paleta-libre",
            titulo: "Paleta Libre",
            inicio: Date.now() - 3_723_000,
          });
          await p.waitForSelector(`[data-prueba=tarjeta-llamada-${SONANDO.id}]`);
          // My badge once this window's own friends store has my profile.
          await p.waitForFunction(() => document.querySelector("[data-prueba=persona-yo]")?.textContent === "J");
          // The overlay only mirrors the main window's call: no device settings there.
          expect(await p.$("[data-prueba=llamada-ajustes]")).toBeNull();
          // This size, then a wide screen, where the bar stands at the top centre.
          for (const [w, h] of [
            [ancho, alto],
            [1920, 1080],
          ]) {
            await p.setViewport({ width: w, height: h });
            if (w === ancho) await foto(p, nombre("overlay-llamada"));
            const barra = await caja(p, "[data-prueba=barra-llamada]");
            const tarjeta = await caja(p, `[data-prueba=tarjeta-llamada-${SONANDO.id}]`);
            expect(Math.abs(barra.left + barra.width / 2 - w / 2)).toBeLessThanOrEqual(1);
            expect(barra.width).toBeGreaterThanOrEqual(340);
            expect(w >= 1700 ? barra.top : h - barra.bottom).toBe(w >= 1700 ? 46 : 24);
            // At the lower right inside the margin the passing things keep, where the bar leaves it room.
            const margen = await p.evaluate(() =>
              parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--margen-flotantes")),
            );
            expect([w - tarjeta.right, h - tarjeta.bottom >= margen, tarjeta.width]).toEqual([margen, true, 360]);
            const cabecera = await p.$$eval(".overlay-cabecera > *, [data-prueba=overlay-juego]", (es) =>
              es.map((e) => e.getBoundingClientRect().toJSON() as Caja),
            );
            for (const otra of [...cabecera, tarjeta]) expect(seCruzan(barra, otra)).toBe(false);
          }
          // Ana shares: the overlay's bar only tells where to watch, and shows no viewer of its own.
          await p.setViewport({ width: ancho, height: alto });
          await p.evaluate(() => window.__llamadas!.poner({ pantallaDe: "u-ana", entrantes: [] }));
          await p.waitForSelector("[data-prueba=llamada-ver-pantalla]");
          await foto(p, nombre("overlay-llamada-pantalla"));
          expect(await p.$eval("[data-prueba=llamada-ver-pantalla]", (b) => b.getAttribute("title"))).toBe(
            idioma === "es"
              ? "ana_rios está compartiendo su pantalla. Mirala en la ventana del launcher."
              : "ana_rios is sharing their screen. Watch it in the launcher window.",
          );
          expect([await p.$("[data-prueba=llamada-compartir]"), await p.$("[data-prueba=visor-pantalla]")]).toEqual([
            null,
            null,
          ]);
        } finally {
          await contexto.close();
        }
      });

      it("the overlay window over a game", async () => {
        const contexto = await entorno.navegador.createBrowserContext();
        try {
          const p = await contexto.newPage();
          await p.setViewport({ width: ancho, height: alto });
          await entorno.shell.preparar(p, serviciosDe(entorno.plataforma.direcciones), "overlay");
          await p.evaluateOnNewDocument((l: string) => {
            localStorage.setItem("velquora.settings", JSON.stringify({ language: l }));
          }, idioma);
          await p.goto(`${entorno.urlPagina}#overlay`);
          await p.waitForFunction(() => document.documentElement.classList.contains("modo-overlay"));
          // The overlay's code arrives apart; the shell opens it only once its window has been up a while.
          await p.waitForSelector("[data-prueba=overlay-avisos]");
          await entorno.shell.entregar("overlay-abierto", {
            gameId: "paleta-libre",
            titulo: "Paleta Libre",
            inicio: Date.now() - 3_723_000,
          });
          await p.waitForSelector("[data-prueba=overlay-panel]");
          await foto(p, nombre("overlay"));
        } finally {
          await contexto.close();
        }
      });
    });
  });
