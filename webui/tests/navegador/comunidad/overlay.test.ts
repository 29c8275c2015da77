// The overlay window in Chromium, signed in beside the main window of the same user over the local
// platform: its own connection brings the friends column's live presence, the closed overlay's passing
// cards and achievement toasts ask the shell for their time, and the friend keeps seeing one user.
import type { Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import { itemCaptura } from "../../unit/capturas/falsos";
import { capturar, controlesTapados, esperarQue, pulsar, texto, textos } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import { amigosDesdeAntes, PANTALLAS } from "./ventanas";
import { serviciosDe } from "../shellEnPagina";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const LARGO = 60_000;

/** The overlay page in the same browser profile (and shell) as the user's main window. */
async function abrirOverlay(principal: { p: Page; email: string }, ancho = 1280, alto = 800) {
  const shell = entorno.shell;
  const p = await principal.p.browserContext().newPage();
  p.setDefaultTimeout(10_000);
  await p.setViewport({ width: ancho, height: alto });
  await shell.preparar(p, serviciosDe(entorno.plataforma.direcciones), "overlay");
  await p.goto(`${entorno.urlPagina}#overlay`);
  await p.waitForFunction(() => document.documentElement.classList.contains("modo-overlay"));
  // The overlay holds its own connection: the platform sees a second session of the same user.
  const sesiones = () =>
    entorno.plataforma.control
      .conexiones(principal.email)
      .filter((c: { abierta: boolean; autenticada: boolean }) => c.abierta && c.autenticada).length;
  await esperarQue(sesiones, (n) => n === 2);
  // The window hears the shell once its code and the saved session have loaded: the event is sent until
  // the panel shows.
  const abrir = () =>
    esperarQue(
      async () => {
        await shell.entregar("overlay-abierto", {
          gameId: "pixel-quest",
          titulo: "Pixel Quest",
          inicio: Date.now() - 3_900_000,
        });
        return p.waitForSelector(sel("overlay-panel"), { timeout: 500 }).catch(() => null);
      },
      (panel) => panel !== null,
    );
  const cerrar = () => shell.entregar("overlay-cerrado");
  const avisos = () => shell.de("overlay_aviso");
  return { p, abrir, cerrar, avisos };
}

const CAPTURA = itemCaptura("1750000001000-00000001", "pixel-quest");

const conectados = (p: Page) => texto(p, sel("overlay-conectados"));

describe("the overlay window's friends", () => {
  it(
    "shows the friends column with live presence from its own connection; the friend still sees one user",
    async () => {
      const beto = await entorno.abrir();
      const ana = await entorno.abrir();
      entorno.shell.responder({ overlay_aviso: () => null });
      const ov = await abrirOverlay(ana);
      await ov.abrir();
      entorno.plataforma.control.hacerAmigos(ana.email, beto.email);
      const nombreBeto = beto.email.split("@")[0];
      await ov.p.waitForSelector(`${sel("overlay-amigos")} [data-seccion=online]`);
      expect(await conectados(ov.p)).toBe("1 conectados");
      expect(await textos(ov.p, `[data-seccion=online] strong`)).toEqual([nombreBeto]);
      expect(await texto(ov.p, `[data-seccion=online] ${sel("presencia")}`)).toBe("Conectado");

      // Beto goes away: still counted, the line follows.
      await pulsar(beto.p, "boton-amigos");
      await beto.p.waitForSelector(sel("mi-estado"));
      await beto.p.select(sel("mi-estado"), "ausente");
      await esperarQue(
        () => texto(ov.p, `[data-seccion=online] ${sel("presencia")}`),
        (t) => t === "Ausente",
      );
      expect(await conectados(ov.p)).toBe("1 conectados");

      // Beto sees Ana online through both of her sessions, and still online once the overlay is gone.
      await beto.p.waitForSelector(`${sel("lista-amigos")} [data-seccion=online]`);
      await ov.p.close();
      await esperarQue(
        () => entorno.plataforma.control.conexiones(ana.email).filter((c: { abierta: boolean }) => c.abierta).length,
        (n) => n === 1,
      );
      // A later change of Ana's reaches Beto after any frame the overlay's leaving caused (one socket keeps
      // its order), so Beto never saw her offline in between if she is in his online section now.
      await pulsar(ana.p, "boton-amigos");
      await ana.p.waitForSelector(sel("mi-estado"));
      await ana.p.select(sel("mi-estado"), "ausente");
      await esperarQue(
        () => texto(beto.p, `[data-seccion=online] ${sel("presencia")}`),
        (t) => t === "Ausente",
      );
      expect(await beto.p.$("[data-seccion=offline]")).toBeNull();
    },
    LARGO,
  );

  it(
    "a sign-out in the main window closes the overlay's connection and empties its friends",
    async () => {
      const [beto, ana] = await amigosDesdeAntes(entorno);
      entorno.shell.responder({ overlay_aviso: () => null });
      const ov = await abrirOverlay(ana);
      await ov.abrir();
      await ov.p.waitForSelector(`${sel("overlay-amigos")} [data-seccion=online]`);
      // The main page stays behind the overlay's (as over a game): clicked from inside, with no pointer.
      const tocar = async (prueba: string) =>
        (await ana.p.waitForSelector(sel(prueba)))!.evaluate((el) => (el as HTMLElement).click());
      await tocar("seccion-ajustes");
      await tocar("cerrar-sesion");
      await esperarQue(
        () => entorno.plataforma.control.conexiones(ana.email).filter((c: { abierta: boolean }) => c.abierta).length,
        (n) => n === 0,
      );
      await ov.p.waitForFunction((s) => !document.querySelector(s), {}, `${sel("overlay-amigos")} li`);
      await beto.p.close();
    },
    LARGO,
  );

  it(
    "closed, with notices off: no friend card and no notice for it, while an achievement is drawn and asks 7.3 s",
    async () => {
      const beto = await entorno.abrir();
      const ana = await entorno.abrir({ ajustes: { overlayAvisos: false, notifDesconexion: true } });
      entorno.shell.responder({ overlay_aviso: () => null });
      const ov = await abrirOverlay(ana);
      entorno.plataforma.control.hacerAmigos(ana.email, beto.email);
      // The friends list arrives through the overlay's connection, then Beto signs out.
      await ov.abrir();
      await ov.p.waitForSelector(`${sel("overlay-amigos")} [data-seccion=online]`);
      await ov.cerrar();
      await beto.p.close();
      await ov.p.waitForFunction((s) => !document.querySelector(s), {}, `${sel("overlay-amigos")}`);
      await esperarQue(
        () => entorno.plataforma.control.conexiones(beto.email).filter((c: { abierta: boolean }) => c.abierta).length,
        (n) => n === 0,
      );

      // The achievement's frame comes after Beto's sign-out frame on the same socket: once it is drawn, a
      // card for the sign-out would have been drawn too.
      entorno.plataforma.control.notificar(ana.email, {
        tipo: "logro",
        datos: { nombre: "Explorador", juego: "Sendero Helado", slug: "sendero-helado", rareza: "epico" },
      });
      await ov.p.waitForSelector(sel("aviso-logro"));
      expect(await texto(ov.p, sel("nombre-logro"))).toBe("Explorador");
      expect(await ov.p.$(sel("tarjetas-amigos"))).toBeNull();
      await esperarQue(ov.avisos, (a) => a.length > 0);
      expect(ov.avisos()).toEqual([{ ms: 7_300 }]);
    },
    LARGO,
  );

  it(
    "closed, with notices on: a friend's sign-out card, passive, asks 5.3 s",
    async () => {
      const beto = await entorno.abrir();
      const ana = await entorno.abrir({ ajustes: { notifDesconexion: true } });
      entorno.shell.responder({ overlay_aviso: () => null });
      const ov = await abrirOverlay(ana);
      entorno.plataforma.control.hacerAmigos(ana.email, beto.email);
      await ov.abrir();
      await ov.p.waitForSelector(`${sel("overlay-amigos")} [data-seccion=online]`);
      await ov.cerrar();
      await beto.p.close();
      await ov.p.waitForSelector(sel("tarjeta-desconexion"));
      // Passive: no close button, no chat opening.
      expect(await ov.p.$(`${sel("tarjetas-amigos")} button`)).toBeNull();
      await esperarQue(ov.avisos, (a) => a.length > 0);
      expect(ov.avisos()).toEqual([{ ms: 5_300 }]);
    },
    LARGO,
  );
});

describe("screens", () => {
  it.each(PANTALLAS)(
    "the open overlay with friends in %s at %ix%i",
    async (idioma, ancho, alto) => {
      const beto = await entorno.abrir({ idioma });
      const caro = await entorno.abrir({ idioma });
      const ana = await entorno.abrir({ idioma, ancho, alto });
      entorno.shell.responder({
        overlay_aviso: () => null,
        capturas_estado: () => ({ clip: null, buffer: null, atajo: "F12" }),
      });
      const ov = await abrirOverlay(ana, ancho, alto);
      entorno.plataforma.control.hacerAmigos(ana.email, beto.email);
      entorno.plataforma.control.hacerAmigos(ana.email, caro.email);
      await ov.abrir();
      await esperarQue(
        () => textos(ov.p, `${sel("overlay-amigos")} [data-seccion=online] strong`),
        (n) => n.length === 2,
      );
      // Caro leaves: the column hears it over the overlay's own connection.
      await caro.p.close();
      await ov.p.waitForSelector(`${sel("overlay-amigos")} [data-seccion=offline]`);
      expect(await conectados(ov.p)).toBe(idioma === "en" ? "1 online" : "1 conectados");
      const columnas = await ov.p.$$eval(`${sel("overlay-panel")} .overlay-cuerpo > section`, (s) =>
        s.map((e) => [e.getAttribute("data-prueba"), Math.round(e.getBoundingClientRect().width)]),
      );
      expect(columnas).toEqual([
        ["overlay-amigos", 360],
        ["overlay-capturas", 320],
        ["overlay-logros", 360],
      ]);
      // A chat window over the panel.
      await pulsar(ov.p, `amigo-${beto.usuarioId}`);
      await ov.p.waitForSelector(sel("franja-chat"));
      await capturar(ov.p, `overlay-amigos-${idioma}-${ancho}x${alto}`);
    },
    LARGO,
  );

  it.each(PANTALLAS)(
    "toasts over the open overlay stand clear of its header's controls in %s at %ix%i",
    async (idioma, ancho, alto) => {
      const ana = await entorno.abrir({ idioma, ancho, alto });
      entorno.shell.responder({ overlay_aviso: () => null });
      const ov = await abrirOverlay(ana, ancho, alto);
      await ov.abrir();
      await entorno.shell.entregar("capturas", { tipo: "captura", datos: CAPTURA });
      entorno.plataforma.control.notificar(ana.email, {
        tipo: "logro",
        datos: { nombre: "Explorador", juego: "Sendero Helado", rareza: "epico" },
      });
      await ov.p.waitForSelector(sel("aviso-flotante"));
      await ov.p.waitForSelector(sel("aviso-logro"));
      await capturar(ov.p, `overlay-avisos-${idioma}-${ancho}x${alto}`);
      const panel = sel("overlay-panel");
      expect({
        avisos: await controlesTapados(ov.p, sel("avisos"), panel),
        logros: await controlesTapados(ov.p, sel("avisos-logros"), panel),
      }).toEqual({ avisos: [], logros: [] });
    },
    LARGO,
  );
});
