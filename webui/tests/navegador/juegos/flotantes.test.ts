// What floats over the page, taken two at a time: every pair of toasts, chat window, screen viewer, ringing card,
// panels, dialogs and the call bar's popovers, and the enlarged viewer with a ringing card, opened together at the
// window's two sizes and after a resize from the wide one to the narrow one, must leave each other's controls
// uncovered. One page per size, during a call (the viewer and the popovers need one), over a game's gallery; and a
// forum thread's last control within reach with a chat window open.
import type { Page } from "puppeteer-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { EntranteLlamada, EstadoLlamadas, LlamadaActual } from "../../../src/comunidad/llamadas/tiposLlamada";
import { itemCaptura } from "../../unit/capturas/falsos";
import { CARPETA_ARNES } from "../construir";
import { capturar, controlesTapados, esperarQue, fallasVista, pulsar } from "../entorno";
import { servir, type Servidor } from "../servidor";
import { usarEntornoJuegos } from "./entorno";

const entorno = usarEntornoJuegos();
let arnes: Servidor;
beforeAll(async () => {
  const { api, tiempoReal } = entorno.plataforma.direcciones;
  arnes = await servir(CARPETA_ARNES, [api, tiempoReal]);
});
afterAll(() => arnes?.cerrar());

const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const FORO = "id-sendero-helado";
const SLUG = "sendero-helado";
const SONANDO: EntranteLlamada = {
  id: "llamada-carla",
  tipo: "directa",
  participantes: ["u-carla"],
  de: "u-carla",
  deUsuario: "carla_m",
  titulo: "carla_m",
};
const enGrupo = (yo: string): LlamadaActual => ({
  id: "llamada-grupo",
  tipo: "grupo",
  participantes: [yo, "u-ana"],
  de: "u-ana",
  deUsuario: "ana_rios",
  grupo: "g1",
  grupoNombre: "Los del jueves",
  empezo: Date.now() - 83_000,
  maximo: 8,
  fase: "en_curso",
  titulo: "Los del jueves",
});
const captura = itemCaptura("1750000001000-00000001", "paleta-libre");

/** One thing that floats: how it opens and goes, and the box whose controls count. */
interface Flotante {
  nombre: string;
  caja: string;
  abrir: () => Promise<unknown>;
  cerrar: () => Promise<unknown>;
  /** Opened by a press on the page, which a modal's backdrop takes and which closes a popover. */
  porClic?: boolean;
  /** Closes at a press outside it. */
  emergente?: boolean;
  modal?: boolean;
}

/** A session at one size: the signed-in page in a call, a friend to chat with, over a game's gallery. */
async function sesion(ancho: number, alto: number, clave: string, idioma: "es" | "en" = "es") {
  const { p, usuarioId, email } = await entorno.abrir({ ancho, alto, idioma });
  await p.evaluateOnNewDocument((llamadas: Partial<EstadoLlamadas>) => (window.__PRUEBA__ = { llamadas }), {
    remotos: { "u-ana": { usuario: "ana_rios", silenciado: false, hablando: true, volumen: 1, conectado: true } },
    actual: enGrupo(usuarioId),
  });
  await p.goto(`${arnes.url}/`);
  await p.waitForSelector(sel("barra-llamada"));
  const control = entorno.plataforma.control;
  const correo = `ana-flotantes-${clave}@juegos.test`;
  const { usuario: amiga } = control.crearUsuario({ username: "ana_rios", email: correo, password: "clave-de-ana-1" });
  control.hacerAmigos(email, correo);
  if (control.mediosDe(SLUG, "captura").length === 0)
    for (let i = 1; i <= 4; i++) control.mediosSubido(email, { juego: SLUG, titulo: `Atardecer ${i}` });
  await esperarQue(
    () => control.conexiones(email),
    (c) => c.some((x) => x.abierta && x.autenticada),
  );
  return { p, email, amiga: amiga.id as string, control };
}

const poner = (p: Page, e: Partial<EstadoLlamadas>) =>
  p.evaluate((parte: Partial<EstadoLlamadas>) => window.__llamadas!.poner(parte), e);
const quitar = (p: Page, selector: string) => p.waitForSelector(selector, { hidden: true });
/** Presses a control wherever it lies, for closing what another layer may be covering. */
const pulsarTodos = (p: Page, selector: string) =>
  p.$$eval(selector, (bs) => bs.forEach((b) => (b as HTMLElement).click()));

/**
 * A popover from its button: a first press that only closed another popover is followed by a second. A button
 * that another popover covers (the bell's panel over a narrow window's call row) opens nothing: the two never
 * stand together.
 */
async function abrirEmergente(p: Page, boton: string, caja: string) {
  const cubierto = () =>
    p.$eval(sel(boton), (b) => {
      const r = b.getBoundingClientRect();
      const arriba = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return arriba === null || !b.contains(arriba);
    });
  for (let intento = 0; intento < 2; intento++) {
    if (await cubierto()) {
      await p.keyboard.press("Escape");
      continue;
    }
    await pulsar(p, boton);
    if (await p.waitForSelector(sel(caja), { timeout: 2000 }).catch(() => null)) return;
  }
}

/** A chat window with the friend, unfolded or folded to its tab. */
async function abrirChat(p: Page, amiga: string, plegada: boolean) {
  if (!(await p.$(sel(`pestana-chat-${amiga}`)))) {
    await pulsar(p, "boton-amigos");
    await pulsar(p, `amigo-${amiga}`);
    await pulsar(p, "boton-amigos");
    await quitar(p, sel("panel-amigos"));
  }
  await p.waitForSelector(sel("franja-chat"));
  const min = async () => (await p.$(`${sel("franja-chat")}.min`)) !== null;
  if ((await min()) !== plegada) await pulsar(p, "franja-minimizar");
  await esperarQue(min, (m) => m === plegada);
}

type Sesion = Awaited<ReturnType<typeof sesion>>;

function flotantes({ p, email, amiga, control }: Sesion) {
  let pedido = 0;
  const escape = async (selector: string) => {
    await p.keyboard.press("Escape");
    await quitar(p, selector);
  };
  const lista: Flotante[] = [
    {
      nombre: "toast",
      caja: sel("avisos"),
      abrir: async () => {
        await entorno.shell.entregar("capturas", { tipo: "captura", datos: captura });
        await p.waitForSelector(sel("aviso-flotante"));
      },
      cerrar: async () => {
        await pulsarTodos(p, sel("aviso-flotante-cerrar"));
        await quitar(p, sel("avisos"));
      },
    },
    {
      nombre: "achievement toast",
      caja: sel("avisos-logros"),
      abrir: async () => {
        control.notificar(email, { tipo: "logro", datos: { nombre: "Primer paso", juego: "Astro", rareza: "epica" } });
        await p.waitForSelector(sel("aviso-logro"));
      },
      cerrar: async () => {
        await pulsarTodos(p, sel("cerrar-logro"));
        await quitar(p, sel("aviso-logro"));
      },
    },
    {
      nombre: "chat window",
      caja: sel("franja-chat"),
      porClic: true,
      abrir: () => abrirChat(p, amiga, false),
      cerrar: async () => {
        await pulsarTodos(p, sel("pestana-cerrar"));
        await quitar(p, sel("franja-chat"));
      },
    },
    {
      nombre: "folded chat",
      caja: sel("franja-chat"),
      porClic: true,
      abrir: () => abrirChat(p, amiga, true),
      cerrar: async () => {
        await pulsarTodos(p, sel("pestana-cerrar"));
        await quitar(p, sel("franja-chat"));
      },
    },
    {
      nombre: "screen viewer",
      caja: sel("visor-pantalla"),
      abrir: async () => {
        await poner(p, { pantallaDe: "u-ana" });
        // A new sharer's viewer stays closed over a chat window being written in: the bar's watch button shows it.
        await p.waitForSelector(`${sel("visor-pantalla")}, ${sel("llamada-ver-pantalla")}`);
        if (!(await p.$(sel("visor-pantalla")))) await pulsarTodos(p, sel("llamada-ver-pantalla"));
        await p.waitForSelector(sel("visor-pantalla"));
      },
      cerrar: async () => {
        await poner(p, { pantallaDe: null });
        await quitar(p, sel("visor-pantalla"));
      },
    },
    {
      nombre: "ringing card",
      caja: sel("entrantes-llamada"),
      abrir: async () => {
        await poner(p, { entrantes: [SONANDO] });
        await p.waitForSelector(sel(`tarjeta-llamada-${SONANDO.id}`));
      },
      cerrar: async () => {
        await poner(p, { entrantes: [] });
        await quitar(p, sel("entrantes-llamada"));
      },
    },
    {
      nombre: "friends panel",
      caja: sel("panel-amigos"),
      porClic: true,
      abrir: async () => {
        await pulsar(p, "boton-amigos");
        await p.waitForSelector(sel("panel-amigos"));
      },
      cerrar: async () => {
        if (await p.$(sel("panel-amigos"))) await pulsarTodos(p, sel("boton-amigos"));
        await quitar(p, sel("panel-amigos"));
      },
    },
    {
      nombre: "bell panel",
      emergente: true,
      caja: sel("panel-campana"),
      porClic: true,
      abrir: async () => {
        await abrirEmergente(p, "campana", "panel-campana");
      },
      cerrar: async () => {
        if (await p.$(sel("panel-campana"))) await escape(sel("panel-campana"));
      },
    },
    {
      nombre: "call settings",
      emergente: true,
      caja: sel("panel-ajustes-llamada"),
      porClic: true,
      abrir: async () => {
        await abrirEmergente(p, "llamada-ajustes", "panel-ajustes-llamada");
      },
      cerrar: async () => {
        if (await p.$(sel("panel-ajustes-llamada"))) await escape(sel("panel-ajustes-llamada"));
      },
    },
    {
      nombre: "share menu",
      emergente: true,
      caja: sel("menu-contextual"),
      porClic: true,
      abrir: async () => {
        // While another participant shares, there is nothing to share from.
        if ((await p.$(`${sel("llamada-compartir")}:not(:disabled)`)) === null) return;
        await abrirEmergente(p, "llamada-compartir", "menu-contextual");
      },
      cerrar: async () => {
        if (await p.$(sel("menu-contextual"))) await escape(sel("menu-contextual"));
      },
    },
    {
      nombre: "dialog",
      caja: '[aria-modal="true"]',
      modal: true,
      abrir: async () => {
        pedido += 1;
        control.pedirDesdeCelular(email, {
          id: `pedido-${pedido}`,
          accion: "instalar",
          juego: { slug: "paleta-libre" },
          celular: { id: "cel-1", nombre: "Moto G" },
        });
        await p.waitForSelector(sel("celular-rechazar"));
      },
      cerrar: async () => {
        // A new question ignores presses for a moment.
        await esperarQue(
          async () => {
            await pulsarTodos(p, sel("celular-rechazar"));
            return p.$('[aria-modal="true"]');
          },
          (d) => d === null,
        );
      },
    },
    {
      nombre: "gallery detail",
      caja: '[aria-modal="true"]',
      modal: true,
      porClic: true,
      abrir: async () => {
        // A floating window may lie over the grid: what is checked is the dialog, not reaching its card.
        await p.$eval('[data-prueba^="medio-"]', (t) => (t as HTMLElement).click());
        await p.waitForSelector(sel("detalle-medio"));
      },
      cerrar: () => escape('[aria-modal="true"]'),
    },
    {
      nombre: "avatar dialog",
      caja: '[aria-modal="true"]',
      modal: true,
      porClic: true,
      abrir: async () => {
        await pulsar(p, "usuario-foto");
        await pulsar(p, "avatar-pestana-juegos");
        await p.waitForSelector(`${sel("avatar-pestana-juegos")}[aria-selected="true"]`);
      },
      cerrar: () => escape('[aria-modal="true"]'),
    },
  ];
  return lista;
}

/** The screen viewer enlarged by its button. */
const visorGrande = ({ p }: Sesion): Flotante => ({
  nombre: "enlarged viewer",
  caja: sel("visor-pantalla"),
  abrir: async () => {
    await poner(p, { pantallaDe: "u-ana" });
    await p.waitForSelector(sel("visor-pantalla"));
    // Pressed wherever it lies: what is checked is where the enlarged viewer stands. While a call rings it keeps
    // its usual size, its button waiting.
    if (!(await p.$(".cp-visor.grande"))) await pulsarTodos(p, sel("visor-tamano"));
    await p.waitForSelector(`.cp-visor.grande, ${sel("visor-tamano")}:disabled`);
  },
  cerrar: async () => {
    // Back to its usual size, which it keeps while it is away.
    await pulsarTodos(p, `.cp-visor.grande ${sel("visor-tamano")}`);
    await quitar(p, ".cp-visor.grande");
    await poner(p, { pantallaDe: null });
    await quitar(p, sel("visor-pantalla"));
  },
});

/** Whether the layer stands drawn, and above the open modal's backdrop when one is open (under it, it is inert). */
const activa = (p: Page, caja: string, modal: boolean) =>
  p.evaluate(
    (caja: string, modal: boolean) => {
      const el = document.querySelector(caja);
      if (!el) return false;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return false;
      if (modal) return true;
      const fondo = document.querySelector('[aria-modal="true"]')?.parentElement;
      if (!fondo) return true;
      const arriba = document.elementFromPoint(r.left + Math.min(8, r.width / 2), r.top + Math.min(8, r.height / 2));
      return arriba !== null && !fondo.contains(arriba);
    },
    caja,
    modal,
  );

/** What each pair leaves covered: "A over B: control" lines. */
async function recorrerPares(p: Page, lista: Flotante[], antesDe?: () => Promise<void>, despues?: () => Promise<void>) {
  const fallas: string[] = [];
  for (let i = 0; i < lista.length; i++)
    for (let j = i + 1; j < lista.length; j++) {
      let [a, b] = [lista[i], lista[j]];
      if (a.modal && b.modal) continue;
      // What a press opens comes before a modal (whose backdrop takes presses), and a popover comes last of the
      // pressed ones (a press elsewhere closes it).
      const orden = (f: Flotante) => (f.modal ? 3 : f.emergente ? 2 : 1);
      if (orden(b) < orden(a)) [a, b] = [b, a];
      if (a.caja === b.caja) continue;
      // The press that opens a dialog closes the popover first.
      if (a.emergente && b.modal && b.porClic) continue;
      try {
        await antesDe?.();
        await a.abrir();
        await b.abrir();
        await despues?.();
        const [conA, conB] = [await activa(p, a.caja, !!a.modal), await activa(p, b.caja, !!b.modal)];
        if (conA && conB) {
          for (const [x, y] of [
            [a, b],
            [b, a],
          ])
            for (const c of await controlesTapados(p, x.caja, y.caja))
              fallas.push(`${x.nombre} over ${y.nombre}: ${c}`);
        }
        await b.cerrar();
        await a.cerrar();
      } catch (e) {
        // Which pair it was, on the failure itself.
        if (e instanceof Error) e.message = `${a.nombre} + ${b.nombre}: ${e.message}`;
        throw e;
      }
    }
  return fallas;
}

async function aLaGaleria(p: Page) {
  await pulsar(p, "seccion-comunidad");
  await pulsar(p, "pestana-foros");
  await pulsar(p, `foro-${FORO}`);
  await pulsar(p, "pestana-juego-captura");
  await p.waitForSelector(sel("galeria-grilla"));
}

/**
 * Where the toast's lines break inside a word ("velquoragames.co|m"): a break after a space, a slash or a dot is
 * a sensible one.
 */
const cortesAMitad = (p: Page) =>
  p.$eval(sel("aviso-flotante-texto"), (t) => {
    const letras: { c: string; arriba: number }[] = [];
    const paseo = document.createTreeWalker(t, NodeFilter.SHOW_TEXT);
    for (let n = paseo.nextNode(); n; n = paseo.nextNode())
      for (let i = 0; i < n.textContent!.length; i++) {
        const r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + 1);
        letras.push({ c: n.textContent![i], arriba: r.getBoundingClientRect().top });
      }
    const cortes: string[] = [];
    for (let i = 1; i < letras.length; i++) {
      const [a, b] = [letras[i - 1], letras[i]];
      if (/\s/.test(a.c + b.c) || b.arriba - a.arriba < 4 || /[/.]/.test(a.c)) continue;
      const texto = letras.map((l) => l.c).join("");
      cortes.push(`${texto.slice(Math.max(0, i - 12), i)}|${texto.slice(i, i + 4)}`);
    }
    return cortes;
  });

describe("floating things two at a time", () => {
  for (const [ancho, alto] of [
    [1280, 800],
    [900, 700],
  ] as const)
    it(`at ${ancho}x${alto}`, { timeout: 600_000 }, async () => {
      const s = await sesion(ancho, alto, `${ancho}`);
      await aLaGaleria(s.p);
      expect(await recorrerPares(s.p, flotantes(s))).toEqual([]);
    });

  it("after narrowing the window from 1280x800 to 900x700", { timeout: 600_000 }, async () => {
    const s = await sesion(1280, 800, "estrechar");
    const { p } = s;
    await aLaGaleria(p);
    const tamano = (w: number, h: number) => async () => {
      await p.setViewport({ width: w, height: h });
      await p.waitForFunction((w: number) => innerWidth === w, {}, w);
      // The layers move with the window's size in the next frames.
      await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    };
    expect(await recorrerPares(p, flotantes(s), tamano(1280, 800), tamano(900, 700))).toEqual([]);
  });

  it.each([
    ["es", 1280, 800],
    ["en", 1280, 800],
    ["es", 900, 700],
    ["en", 900, 700],
  ] as const)(
    "the enlarged viewer and a ringing card, either first, in %s at %ix%i and after a resize",
    { timeout: 120_000 },
    async (idioma, ancho, alto) => {
      const s = await sesion(ancho, alto, `grande-${idioma}-${ancho}`, idioma);
      const { p } = s;
      await aLaGaleria(p);
      const tarjeta = flotantes(s).find((f) => f.nombre === "ringing card")!;
      const [visor, otro] = [visorGrande(s), ancho === 1280 ? [900, 700] : [1280, 800]];
      const tamano = (w: number, h: number) => async () => {
        await p.setViewport({ width: w, height: h });
        await p.waitForFunction((w: number) => innerWidth === w, {}, w);
        await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      };
      const fallas = [
        ...(await recorrerPares(p, [visor, tarjeta])),
        ...(await recorrerPares(p, [tarjeta, visor])),
        ...(await recorrerPares(p, [visor, tarjeta], tamano(otro[0], otro[1]), tamano(ancho, alto))),
      ];
      await visor.abrir();
      await tarjeta.abrir();
      await capturar(p, `visor-grande-llamada-${idioma}-${ancho}x${alto}`);
      expect(fallas).toEqual([]);
    },
  );

  it.each([
    ["es", 1280, 800],
    ["en", 1280, 800],
    ["es", 900, 700],
    ["en", 900, 700],
  ] as const)(
    "a toast with the page's address beside a chat window wraps it after a slash or a dot, in %s at %ix%i",
    { timeout: 120_000 },
    async (idioma, ancho, alto) => {
      const { p, amiga } = await sesion(ancho, alto, `direccion-${idioma}-${ancho}`, idioma);
      await aLaGaleria(p);
      await abrirChat(p, amiga, false);
      await pulsar(p, "compartir-pagina");
      await p.waitForSelector(sel("aviso-flotante"));
      await capturar(p, `aviso-direccion-${idioma}-${ancho}x${alto}`);
      expect(await cortesAMitad(p)).toEqual([]);
      expect(await fallasVista(p, sel("avisos"))).toEqual([]);
    },
  );

  it(
    "a forum thread's reply stays within reach beside a chat window, in a call or not",
    { timeout: 120_000 },
    async () => {
      for (const [ancho, alto] of [
        [1280, 800],
        [900, 700],
      ] as const) {
        const { p, amiga } = await sesion(ancho, alto, `foro-${ancho}`);
        await pulsar(p, "seccion-comunidad");
        await pulsar(p, "pestana-foros");
        await pulsar(p, "foro-velquora");
        await pulsar(p, "hilo-hilo-discusion");
        await p.waitForSelector(sel("enviar-respuesta"));
        for (const enLlamada of [true, false]) {
          if (!enLlamada) {
            await poner(p, { actual: null });
            await quitar(p, sel("barra-llamada"));
          }
          await abrirChat(p, amiga, false);
          await p.$eval(sel("pagina"), (m) => m.scrollTo(0, m.scrollHeight));
          const donde = await p.$eval(sel("enviar-respuesta"), (b) => {
            const r = b.getBoundingClientRect();
            const pagina = document.querySelector(`[data-prueba="pagina"]`)!.getBoundingClientRect();
            const franja = document.querySelector(`[data-prueba="franja-chat"]`)!.getBoundingClientRect();
            const cruza =
              r.left < franja.right && franja.left < r.right && r.top < franja.bottom && franja.top < r.bottom;
            return { dentro: r.top >= pagina.top && r.bottom <= pagina.bottom, libre: !cruza };
          });
          expect({ ancho, enLlamada, ...donde }).toEqual({ ancho, enLlamada, dentro: true, libre: true });
        }
      }
    },
  );
});
