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
import { capturar, controlesTapados, esperarQue, fallasVista, fueraDeLaVentana, pulsar } from "../entorno";
import { servir, type Servidor } from "../servidor";
import { serviciosDe } from "../shellEnPagina";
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

/**
 * Whether the layer stands drawn (not waiting, hidden, for room), and above the open modal's backdrop when one is
 * open (under it, it is inert).
 */
const activa = (p: Page, caja: string, modal: boolean) =>
  p.evaluate(
    (caja: string, modal: boolean) => {
      const el = document.querySelector(caja);
      if (!el) return false;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === "hidden") return false;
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

/** Whether what `selector` finds stands drawn and seen (not waiting, hidden, for room). */
const seVe = (p: Page, selector: string) =>
  p.evaluate((selector: string) => {
    const el = document.querySelector(selector);
    if (!el) return false;
    const r = el.getBoundingClientRect();
    const estilo = getComputedStyle(el);
    return r.width > 0 && r.height > 0 && estilo.visibility !== "hidden" && estilo.display !== "none";
  }, selector);

const cajaDe = (p: Page, selector: string) =>
  p.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return {
      left: Math.round(r.left),
      top: Math.round(r.top),
      right: Math.round(r.right),
      bottom: Math.round(r.bottom),
    };
  });

/** How far a passing thing strays from where the toasts may stand: past the margin the page keeps, or over its first row. */
const fueraDelLugar = (p: Page, selector: string) =>
  p.$eval(selector, (e) => {
    const estilo = getComputedStyle(document.documentElement);
    const [margen, izquierdo, fila] = ["--margen-flotantes", "--margen-flotantes-izquierdo", "--fila-flotantes"].map(
      (v) => parseFloat(estilo.getPropertyValue(v)),
    );
    const pagina = document.querySelector("[data-prueba=pagina]")!.getBoundingClientRect();
    const r = e.getBoundingClientRect();
    const lados = {
      left: pagina.left + izquierdo - r.left,
      right: r.right - (pagina.right - margen),
      top: pagina.top + fila - r.top,
      bottom: r.bottom - pagina.bottom,
    };
    return Object.entries(lados)
      .filter(([, d]) => d > 0.5)
      .map(([lado, d]) => `${lado} ${Math.round(d)}px`);
  });

const cruzan = (a: { left: number; top: number; right: number; bottom: number }, b: typeof a) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** The controls inside `caja` that something else lies over where a press would land (their middle). */
const bajoOtraCapa = (p: Page, caja: string) =>
  p.$eval(caja, (c) =>
    [...c.querySelectorAll("button, a, input")]
      .filter((b) => {
        const r = b.getBoundingClientRect();
        const arriba = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return arriba === null || !c.contains(arriba);
      })
      .map((b) => `${b.tagName.toLowerCase()} "${(b.textContent || b.getAttribute("aria-label") || "").trim()}"`),
  );

/** A toast, shown within a second of its coming: what it covers and what covers it, as "A over B: control" lines. */
async function toastVisto(p: Page, bajo: string[], caso: string) {
  await entorno.shell.entregar("capturas", { tipo: "captura", datos: captura });
  await p.waitForSelector(sel("aviso-flotante"));
  const visto = await esperarQue(
    () => seVe(p, sel("avisos")),
    (v) => v,
    1_000,
  ).catch(() => false);
  const fallas = visto ? [] : [`${caso}: the toast waits hidden`];
  for (const otro of bajo)
    if (await p.$(otro))
      for (const c of await controlesTapados(p, sel("avisos"), otro))
        fallas.push(`${caso}: the toast over ${otro}: ${c}`);
  // Over a viewer's picture it stands above it: its own controls take the presses.
  for (const c of await bajoOtraCapa(p, sel("avisos")))
    fallas.push(`${caso}: the toast's ${c} lies under another layer`);
  await pulsarTodos(p, sel("aviso-flotante-cerrar"));
  await quitar(p, sel("avisos"));
  return fallas;
}

/** The friend starts a game (another each time): a card tells it. */
let partida = 0;
async function tarjetaDeActividad({ p, email, amiga, control }: Sesion) {
  partida += 1;
  const slug = partida % 2 ? "sendero-helado" : "paleta-libre";
  await quitar(p, sel("tarjetas-amigos"));
  control.mandarTiempoReal(email, {
    tipo: "presencia",
    usuarioId: amiga,
    presencia: { estado: "conectado", juego: { slug, nombre: slug }, movil: false },
    ultimaConexion: null,
  });
  await p.waitForSelector(sel("tarjeta-juego"));
}

/**
 * What stays open beside the passing things, at one size: toasts during a share (small or enlarged, beside no chat,
 * a folded strip or an open chat window) show within a second and cover nothing; a folded strip leaves the toasts
 * where they stand; the activity card in each corner stands where the toasts may; the enlarged viewer leaves the
 * call bar, the sidebar and the top bar their controls; a popover over the viewer hides it only while it stands; a
 * viewer that enlarges again by itself leaves a chat being written in as it was.
 */
async function juntoALoAbierto(s: Sesion, f: Flotante[], ancho: number, alto: number, tras = "") {
  const { p } = s;
  const fallas: string[] = [];
  const de = (n: string) => f.find((x) => x.nombre === n)!;
  const visor = visorGrande(s);
  const caso = (x: string) => `${ancho}x${alto}${tras} ${x}`;

  // A folded strip is its tab row: the toasts stand where they stand with nothing open.
  await entorno.shell.entregar("capturas", { tipo: "captura", datos: captura });
  await p.waitForSelector(sel("aviso-flotante"));
  const solo = await cajaDe(p, sel("avisos"));
  await abrirChat(p, s.amiga, true);
  await esperarQue(
    () => cajaDe(p, sel("avisos")),
    (c) => c.right === solo.right,
    2_000,
  ).catch(() => {});
  const conTabs = await cajaDe(p, sel("avisos"));
  if (conTabs.right !== solo.right || conTabs.top !== solo.top)
    fallas.push(caso(`folded strip moves the toasts from ${JSON.stringify(solo)} to ${JSON.stringify(conTabs)}`));
  await pulsarTodos(p, sel("aviso-flotante-cerrar"));
  await de("folded chat").cerrar();

  // Toasts during a share.
  const bajo = [sel("visor-pantalla"), sel("franja-chat"), sel("barra-llamada")];
  for (const chat of ["no chat", "folded chat", "chat window"])
    for (const grande of [false, true]) {
      if (chat !== "no chat") await de(chat).abrir();
      await de("screen viewer").abrir();
      if (grande) await visor.abrir();
      fallas.push(...(await toastVisto(p, bajo, caso(`${grande ? "enlarged" : "small"} viewer, ${chat}`))));
      await (grande ? visor : de("screen viewer")).cerrar();
      if (chat !== "no chat") await de(chat).cerrar();
    }

  // The enlarged viewer leaves the call's controls, the sidebar and the top bar in reach, and the strip's tabs.
  await abrirChat(p, s.amiga, true);
  await de("screen viewer").abrir();
  await visor.abrir();
  for (const bajoVisor of [sel("barra-llamada"), ".sidebar", ".topbar", sel("franja-chat")])
    for (const c of await controlesTapados(p, sel("visor-pantalla"), bajoVisor))
      fallas.push(caso(`enlarged viewer over ${bajoVisor}: ${c}`));
  fallas.push(
    ...(await fueraDeLaVentana(p, sel("visor-pantalla"))).map((l) => caso(`enlarged viewer out of the window: ${l}`)),
  );

  // The call's settings over it: it gives way while they stand, and comes back when they close.
  await abrirEmergente(p, "llamada-ajustes", "panel-ajustes-llamada");
  await p.keyboard.press("Escape");
  await quitar(p, sel("panel-ajustes-llamada"));
  if (!(await p.waitForSelector(".cp-visor.grande", { timeout: 1_000 }).catch(() => null)))
    fallas.push(caso("the viewer stays closed after the call's settings closed"));

  // Enlarged by hand, it shrinks while a call rings; the user writes in a chat meanwhile; the ring ends.
  await de("screen viewer").abrir();
  await visor.abrir();
  await poner(p, { entrantes: [SONANDO] });
  await p.waitForSelector(".cp-visor:not(.grande)");
  await pulsar(p, `pestana-chat-${s.amiga}`);
  await esperarQue(
    async () => (await p.$(`${sel("franja-chat")}.min`)) === null,
    (v) => v,
  );
  await p.focus(sel("compositor-texto"));
  await p.keyboard.type("ya voy");
  await poner(p, { entrantes: [] });
  await quitar(p, sel("entrantes-llamada"));
  await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const escribe = await p.evaluate(() => {
    const activo = document.activeElement;
    return activo instanceof HTMLTextAreaElement && activo.closest("[data-prueba=franja-chat]") !== null
      ? activo.value
      : null;
  });
  if (escribe !== "ya voy") fallas.push(caso(`the re-enlarged viewer took the chat being written in (${escribe})`));
  for (const c of await controlesTapados(p, sel("visor-pantalla"), sel("franja-chat")))
    fallas.push(caso(`re-enlarged viewer over the chat: ${c}`));
  // The draft goes (a chat folded over it keeps it: unfolded for that).
  if (await p.$(`${sel("franja-chat")}.min`)) await pulsar(p, "franja-minimizar");
  await p.$eval(sel("compositor-texto"), (t) => {
    const area = t as HTMLTextAreaElement;
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, "");
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await poner(p, { pantallaDe: null });
  await quitar(p, sel("visor-pantalla"));
  await de("chat window").cerrar();

  // The activity card in each corner, a folded strip at the foot: where the toasts may stand, over no control of
  // the strip, and inside the window.
  await abrirChat(p, s.amiga, true);
  for (const esquina of ["arriba-derecha", "arriba-izquierda", "abajo-derecha", "abajo-izquierda"]) {
    await p.evaluate((e: string) => window.__ajustes!({ notifPosicion: e as "arriba-derecha" }), esquina);
    await tarjetaDeActividad(s);
    const donde = sel("tarjetas-amigos");
    fallas.push(...(await fueraDelLugar(p, donde)).map((l) => caso(`activity card ${esquina}: ${l}`)));
    for (const c of await controlesTapados(p, donde, sel("franja-chat")))
      fallas.push(caso(`activity card ${esquina} over the strip: ${c}`));
    await pulsarTodos(p, sel("cerrar-tarjeta"));
  }
  await p.evaluate(() => window.__ajustes!({ notifPosicion: "arriba-derecha" }));
  await de("folded chat").cerrar();

  // A toast beside a usual dialog stays clear of its box (or waits for it).
  const dialogo = de("dialog");
  await dialogo.abrir();
  await entorno.shell.entregar("capturas", { tipo: "captura", datos: captura });
  await p.waitForSelector(sel("aviso-flotante"));
  if (await seVe(p, sel("avisos"))) {
    const [toast, caja] = [await cajaDe(p, sel("avisos")), await cajaDe(p, '[aria-modal="true"]')];
    if (cruzan(toast, caja))
      fallas.push(caso(`toast ${JSON.stringify(toast)} over the dialog ${JSON.stringify(caja)}`));
  }
  await dialogo.cerrar();
  await pulsarTodos(p, sel("aviso-flotante-cerrar"));
  await quitar(p, sel("avisos"));
  return fallas;
}

/**
 * The overlay window of the same session, open over a game (its panel shown), with the same scripted call: its
 * toasts, achievements, a chat window with the friend and a ringing card.
 */
async function enElOverlay(s: Sesion, ancho: number, alto: number) {
  const p = await s.p.browserContext().newPage();
  p.setDefaultTimeout(10_000);
  await p.setViewport({ width: ancho, height: alto });
  await entorno.shell.preparar(p, serviciosDe(entorno.plataforma.direcciones), "overlay");
  await p.evaluateOnNewDocument((llamadas: Partial<EstadoLlamadas>) => (window.__PRUEBA__ = { llamadas }), {
    remotos: { "u-ana": { usuario: "ana_rios", silenciado: false, hablando: true, volumen: 1, conectado: true } },
    actual: enGrupo("u-yo"),
  });
  await p.goto(`${arnes.url}/#overlay`);
  await p.waitForFunction(() => document.documentElement.classList.contains("modo-overlay"));
  await esperarQue(
    async () => {
      await entorno.shell.entregar("overlay-abierto", { gameId: SLUG, titulo: "Sendero Helado", inicio: Date.now() });
      return p.waitForSelector(sel("overlay-panel"), { timeout: 500 }).catch(() => null);
    },
    (panel) => panel !== null,
  );
  await p.waitForSelector(sel(`amigo-${s.amiga}`));
  const lista: Flotante[] = [
    {
      nombre: "toast",
      caja: `${sel("overlay-avisos")} ${sel("avisos")}`,
      abrir: async () => {
        await entorno.shell.entregar("capturas", { tipo: "captura", datos: captura });
        await p.waitForSelector(sel("aviso-flotante"));
      },
      cerrar: async () => {
        await pulsarTodos(p, sel("aviso-flotante-cerrar"));
        await quitar(p, sel("aviso-flotante"));
        await pulsarTodos(s.p, sel("aviso-flotante-cerrar"));
      },
    },
    {
      nombre: "achievement toast",
      caja: sel("avisos-logros"),
      abrir: async () => {
        s.control.notificar(s.email, {
          tipo: "logro",
          datos: { nombre: "Primer paso", juego: "Astro", rareza: "epica" },
        });
        await p.waitForSelector(sel("aviso-logro"));
      },
      cerrar: async () => {
        await pulsarTodos(p, sel("cerrar-logro"));
        await quitar(p, sel("aviso-logro"));
        await pulsarTodos(s.p, sel("cerrar-logro"));
      },
    },
    {
      nombre: "chat window",
      caja: sel("franja-chat"),
      porClic: true,
      abrir: async () => {
        if (!(await p.$(sel("franja-chat")))) await pulsar(p, `amigo-${s.amiga}`);
        await p.waitForSelector(`${sel("franja-chat")}:not(.min)`);
      },
      cerrar: async () => {
        await pulsarTodos(p, sel("pestana-cerrar"));
        await quitar(p, sel("franja-chat"));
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
  ];
  return { p, lista };
}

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

  it.each([
    [1280, 800, 900, 700],
    [1100, 800, 1280, 800],
    [900, 700, 1280, 800],
  ] as const)(
    "passing things beside what stays open at %ix%i, and after a resize from %ix%i",
    { timeout: 300_000 },
    async (ancho, alto, otroAncho, otroAlto) => {
      const s = await sesion(ancho, alto, `abierto-${ancho}`);
      await aLaGaleria(s.p);
      const f = flotantes(s);
      const fallas = await juntoALoAbierto(s, f, ancho, alto);
      await s.p.setViewport({ width: otroAncho, height: otroAlto });
      await s.p.waitForFunction((w: number) => innerWidth === w, {}, otroAncho);
      await s.p.setViewport({ width: ancho, height: alto });
      await s.p.waitForFunction((w: number) => innerWidth === w, {}, ancho);
      fallas.push(...(await juntoALoAbierto(s, f, ancho, alto, ` after ${otroAncho}x${otroAlto}`)));
      expect(fallas).toEqual([]);
    },
  );

  it("in the overlay's open panel, at 1280x800 and after a resize from 900x700", { timeout: 300_000 }, async () => {
    const s = await sesion(1280, 800, "overlay");
    const { p, lista } = await enElOverlay(s, 1280, 800);
    const tamano = (w: number, h: number) => async () => {
      await p.setViewport({ width: w, height: h });
      await p.waitForFunction((w: number) => innerWidth === w, {}, w);
      await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    };
    const fallas: string[] = [];
    // Each thing also stays inside the window, and off the call bar floating over the game.
    const dentro = async () => {
      for (const f of lista)
        if (await p.$(f.caja)) {
          const [r, barra] = [await cajaDe(p, f.caja), await cajaDe(p, sel("barra-llamada"))];
          const [w, h] = await p.evaluate(() => [innerWidth, innerHeight]);
          if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h) fallas.push(`${f.nombre} out of the window`);
          if (cruzan(r, barra)) fallas.push(`${f.nombre} over the call bar`);
        }
    };
    fallas.push(...(await recorrerPares(p, lista, undefined, dentro)));
    fallas.push(
      ...(await recorrerPares(p, lista, tamano(900, 700), async () => {
        await tamano(1280, 800)();
        await dentro();
      })),
    );
    await lista[2].abrir();
    await lista[3].abrir();
    await capturar(p, "overlay-llamada-chat-1280x800");
    expect(fallas).toEqual([]);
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
