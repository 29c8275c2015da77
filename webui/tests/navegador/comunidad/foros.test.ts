// The forums in Chromium over the local platform: browsing, posting, replies that land on another page,
// quotes, edits, helpful marks, reports, moderation, removed threads, notices, failures and the Markdown policy.
import type { Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import { capturar, controlesTapados, esperarQue, pulsar, texto, textos } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import { abrirPanelAmigos, dosAmigos } from "./ventanas";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const LARGO = 60_000;

async function abrirForos(p: Page) {
  await pulsar(p, "seccion-comunidad");
  await pulsar(p, "pestana-foros");
  await p.waitForSelector(sel("pagina-foros"));
}

async function abrirHilo(p: Page, foro: string, hilo: string) {
  await abrirForos(p);
  await pulsar(p, `foro-${foro}`);
  await pulsar(p, `hilo-${hilo}`);
  await p.waitForSelector(sel("titulo-hilo"));
}

async function escribir(p: Page, prueba: string, valor: string) {
  await p.click(sel(prueba), { count: 3 });
  await p.keyboard.press("Backspace");
  await p.type(sel(prueba), valor);
}

const publicaciones = (p: Page) =>
  p.$$eval('[data-prueba^="publicacion-"]', (e) => e.map((x) => (x as HTMLElement).dataset.prueba!));

/** Sends the reply written and answers the selector of the post it adds to this page. */
async function responder(p: Page) {
  const antes = (await publicaciones(p)).length;
  await pulsar(p, "enviar-respuesta");
  return esperarQue(
    () => publicaciones(p),
    (l) => l.length === antes + 1,
  ).then((l) => sel(l.slice(-1)[0]));
}

describe("forums", () => {
  it(
    "list → forum → new thread → a reply on a long thread moves to the page it landed on",
    async () => {
      const { p } = await entorno.abrir();
      await abrirForos(p);
      expect(await texto(p, `${sel("foro-velquora")} ${sel("nombre-foro")}`)).toBe("Foro de Velquora");
      expect(await textos(p, `${sel("foros-juegos")} ${sel("nombre-foro")}`)).toEqual([
        "Sendero Helado",
        "Forja de Brasas",
      ]);
      expect(await texto(p, sel("subtitulo-juegos"))).toBe("Foros de los juegos");

      await pulsar(p, "foro-velquora");
      expect(await texto(p, sel("titulo-foro"))).toBe("Foro de Velquora");
      await pulsar(p, "abrir-nuevo-hilo");
      // Announcements are the moderators' section.
      expect(
        await p.$$eval(`${sel("nuevo-seccion")} option`, (o) => o.map((x) => (x as HTMLOptionElement).value)),
      ).toEqual(["general", "ayuda"]);
      await p.type(sel("nuevo-titulo"), "Mi primer hilo");
      await p.type(sel("editor-texto"), "Hola **a todos**");
      await pulsar(p, "nuevo-publicar");
      expect(await texto(p, sel("titulo-hilo"))).toBe("Mi primer hilo");
      expect(await texto(p, `${sel("prosa")} strong`)).toBe("a todos");

      await pulsar(p, "volver-foro");
      await pulsar(p, "seccion-general");
      await pulsar(p, "hilo-hilo-largo");
      expect(await texto(p, sel("pagina-actual"))).toBe("1 / 26");
      const primera = (await publicaciones(p))[1]!;
      await p.click(`${sel(primera)} ${sel("citar")}`);
      expect(await texto(p, sel("citando"))).toContain("Citando a lectora_nieve");
      await p.type(sel("editor-texto"), "Yo también sigo con Sendero Helado");
      // Reading on while writing keeps the reply and its quote.
      await pulsar(p, "pagina-siguiente");
      await esperarQue(
        () => texto(p, sel("pagina-actual")),
        (t) => t === "2 / 26",
      );
      expect(await p.$eval(sel("editor-texto"), (e) => (e as HTMLTextAreaElement).value)).toBe(
        "Yo también sigo con Sendero Helado",
      );
      expect(await texto(p, sel("citando"))).toContain("Citando a lectora_nieve");
      // Posted from the preview.
      await pulsar(p, "editor-vista");
      await pulsar(p, "enviar-respuesta");
      await esperarQue(
        () => texto(p, sel("pagina-actual")),
        (t) => t === "26 / 26",
      );
      const ultima = (await publicaciones(p)).slice(-1)[0];
      expect(await texto(p, `${sel(ultima)} ${sel("autor")}`)).toMatch(/^jugador\d+$/);
      expect(await texto(p, `${sel(ultima)} ${sel("cita")}`)).toContain("lectora_nieve escribió:");
      expect(await texto(p, `${sel(ultima)} ${sel("prosa")}`)).toBe("Yo también sigo con Sendero Helado");
      // The reader's own reply offers nothing to report, and the box is back to writing, empty.
      expect(await p.$(`${sel(ultima)} ${sel("reportar")}`)).toBeNull();
      expect(await p.$eval(sel("editor-texto"), (e) => (e as HTMLTextAreaElement).value)).toBe("");
    },
    LARGO,
  );

  it("in English a game's forum bears its game's catalogue title, in the list, on its page and in its threads", async () => {
    const { p } = await entorno.abrir({ idioma: "en" });
    await abrirForos(p);
    expect(await textos(p, `${sel("foros-juegos")} ${sel("nombre-foro")}`)).toEqual(["Icy Trail", "Ember Forge"]);
    await pulsar(p, "foro-id-sendero-helado");
    expect(await texto(p, sel("titulo-foro"))).toBe("Icy Trail");
    await p.waitForSelector("[data-prueba^=hilo-]");
    await p.click("[data-prueba^=hilo-]");
    expect(await texto(p, sel("volver-foro"))).toBe("Icy Trail");
  });

  it(
    "edit within the window, a helpful mark, and a report thanked with the server's words",
    async () => {
      const { p } = await entorno.abrir();
      await abrirHilo(p, "velquora", "hilo-discusion");
      // The opening post is someone else's: mark it helpful, then report it.
      const inicial = sel((await publicaciones(p))[0]!);
      await p.click(`${inicial} ${sel("me-sirve")}`);
      expect(await texto(p, `${inicial} ${sel("me-sirve-cuenta")}`)).toBe("1");
      expect(await p.$eval(`${inicial} ${sel("me-sirve")}`, (b) => b.classList.contains("on"))).toBe(true);
      await p.click(`${inicial} ${sel("reportar")}`);
      await p.type(`${inicial} ${sel("motivo-reporte")}`, " spam ");
      await p.click(`${inicial} ${sel("enviar-reporte")}`);
      expect(await texto(p, `${inicial} ${sel("reporte-gracias")}`)).toBe(
        "Gracias: el equipo de Velquora va a revisar la publicación.",
      );
      const reporte = entorno.plataforma.control.forosReportes().slice(-1)[0];
      expect(reporte.motivo).toBe(" spam ");
      // A deleted account's post offers no report; a hidden one no actions.
      expect(await p.$$eval(sel("autor-eliminado"), (e) => e.length)).toBe(1);
      const eliminada = await p.$eval(sel("autor-eliminado"), (e) => e.closest("article")!.dataset.prueba!);
      expect(await p.$(`${sel(eliminada)} ${sel("reportar")}`)).toBeNull();
      expect(await texto(p, sel("publicacion-oculta"))).toBe("Esta publicación fue ocultada por la moderación.");
      expect(await texto(p, `${sel("cita")} ${sel("cita-texto")}`)).toBe("(publicación ocultada)");

      await p.type(sel("editor-texto"), "Probá eligiendo la carpeta otra vez");
      const mia = await responder(p);
      await p.click(`${mia} ${sel("editar")}`);
      await escribir(p, "editor-texto", "Probá eligiendo la carpeta en Ajustes");
      await p.click(`${mia} ${sel("edicion-guardar")}`);
      await esperarQue(
        () => texto(p, `${mia} ${sel("prosa")}`),
        (t) => t === "Probá eligiendo la carpeta en Ajustes",
      );
      expect(await texto(p, `${mia} ${sel("fecha-publicacion")}`)).toBe("recién · editado");
    },
    LARGO,
  );

  it(
    "a moderator pins and closes; a reader then sees the closed text and no reply box",
    async () => {
      const mod = await entorno.abrir({ rol: "admin" });
      await abrirHilo(mod.p, "id-sendero-helado", "hilo-paso");
      await pulsar(mod.p, "moderar-fijar");
      await esperarQue(
        () => texto(mod.p, sel("titulo-hilo")),
        (t) => t.startsWith("Fijado"),
      );
      await pulsar(mod.p, "moderar-cerrar");
      await esperarQue(
        () => texto(mod.p, sel("titulo-hilo")),
        (t) => t.startsWith("FijadoCerrado"),
      );
      expect(await texto(mod.p, sel("moderar-cerrar"))).toBe("Reabrir");
      // The moderator may still reply.
      expect(await mod.p.$(sel("caja-respuesta"))).not.toBeNull();

      const lector = await entorno.abrir();
      await abrirForos(lector.p);
      await pulsar(lector.p, "foro-id-sendero-helado");
      await lector.p.waitForSelector(sel("hilo-hilo-paso"));
      expect(await lector.p.$(`${sel("hilo-hilo-paso")} ${sel("icono-fijado")}`)).not.toBeNull();
      expect(await lector.p.$(`${sel("hilo-hilo-paso")} ${sel("icono-cerrado")}`)).not.toBeNull();
      await pulsar(lector.p, "hilo-hilo-paso");
      expect(await texto(lector.p, sel("hilo-cerrado"))).toBe("Este hilo está cerrado: ya no se puede responder.");
      expect(await lector.p.$(sel("caja-respuesta"))).toBeNull();
      expect(await lector.p.$(sel("moderar-fijar"))).toBeNull();
      // Closed threads still take helpful marks.
      expect(await lector.p.$eval(sel("me-sirve"), (b) => (b as HTMLButtonElement).disabled)).toBe(false);
    },
    LARGO,
  );

  it(
    "a thread removed meanwhile, and the posting notices of suspended and unverified players",
    async () => {
      const { p, email } = await entorno.abrir();
      await abrirForos(p);
      await pulsar(p, "foro-id-forja-de-brasas");
      const fila = await p.waitForSelector('[data-prueba^="hilo-hilo-"]');
      const id = (await fila!.evaluate((e) => (e as HTMLElement).dataset.prueba!)).slice("hilo-".length);
      entorno.plataforma.control.forosBorrarHilo(id);
      await fila!.click();
      expect(await texto(p, sel("hilo-error"))).toBe("Ese hilo ya no existe.");
      await pulsar(p, "volver-lista");
      await p.waitForSelector(sel("lista-foros"));

      entorno.plataforma.control.suspender(email, null, "spam");
      await pulsar(p, "foro-velquora");
      expect(await texto(p, sel("aviso-publicar"))).toBe(
        "Tu cuenta está suspendida en la comunidad: podés leer, pero no publicar.",
      );
      expect(await p.$eval(sel("aviso-publicar"), (e) => e.classList.contains("fo-error"))).toBe(true);
      expect(await p.$(sel("abrir-nuevo-hilo"))).toBeNull();

      const otra = await entorno.abrir({ idioma: "en" });
      // The platform runs in this process: its account record is the one it reads.
      const { estado } = entorno.plataforma as unknown as {
        estado: { usuarioPorEmail(email: string): { emailVerified: boolean } };
      };
      estado.usuarioPorEmail(otra.email).emailVerified = false;
      await abrirForos(otra.p);
      await pulsar(otra.p, "foro-velquora");
      expect(await texto(otra.p, sel("aviso-publicar"))).toBe("To post, confirm your email (Settings → Account).");
      expect(await otra.p.$(sel("abrir-nuevo-hilo"))).toBeNull();
      await pulsar(otra.p, "hilo-hilo-discusion");
      expect(await texto(otra.p, sel("aviso-publicar"))).toBe("To post, confirm your email (Settings → Account).");
    },
    LARGO,
  );

  it(
    "HTML and script links in a post render as nothing that runs",
    async () => {
      const { p } = await entorno.abrir();
      await abrirHilo(p, "velquora", "hilo-discusion");
      await p.type(sel("editor-texto"), '<img src=x onerror="window.__roto=1"> y [x](javascript:window.__roto=2)');
      await pulsar(p, "editor-vista");
      const vista = await p.$eval(`${sel("caja-respuesta")} ${sel("prosa")}`, (e) => ({
        elementos: [...e.querySelectorAll("*")].map((x) => x.tagName),
        atributos: [...e.querySelectorAll("*")].flatMap((x) => x.getAttributeNames()),
      }));
      expect(vista.elementos).toEqual(["P"]);
      expect(vista.atributos).toEqual([]);
      await pulsar(p, "editor-escribir");
      const ultima = await responder(p);
      const prosa = await p.$eval(`${ultima} ${sel("prosa")}`, (e) => ({
        elementos: [...e.querySelectorAll("*")].map((x) => x.tagName),
        atributos: [...e.querySelectorAll("*")].flatMap((x) => x.getAttributeNames()),
        texto: e.textContent,
      }));
      expect([prosa.elementos, prosa.atributos]).toEqual([["P"], []]);
      expect(prosa.texto).toContain("[x](javascript:window.__roto=2)");
      expect(await p.evaluate(() => (window as { __roto?: number }).__roto)).toBeUndefined();
    },
    LARGO,
  );

  it(
    "a post's lists keep their bullets inside the text, in the preview and once posted, in both languages and sizes",
    async () => {
      const LISTAS = "Para empezar:\n\n- una mochila\n- dos linternas\n\n1. cruzar el paso\n2. subir la cumbre";
      // Where each item's text starts from the left of the text around it: the bullet or number is drawn in that room.
      const sangrias = (p: Page, dentro: string) =>
        p.$eval(`${dentro} ${sel("prosa")}`, (prosa) => {
          const borde = prosa.getBoundingClientRect().left;
          return [...prosa.querySelectorAll("li")].map((li) => Math.round(li.getBoundingClientRect().left - borde));
        });
      for (const idioma of ["es", "en"] as const) {
        const { p } = await entorno.abrir({ idioma, ancho: 1280, alto: 800 });
        await abrirHilo(p, "velquora", "hilo-discusion");
        await p.type(sel("editor-texto"), LISTAS);
        await pulsar(p, "editor-vista");
        const enVista = await sangrias(p, sel("caja-respuesta"));
        expect(enVista).toHaveLength(4);
        for (const x of enVista) expect(x).toBeGreaterThanOrEqual(16);
        await pulsar(p, "editor-escribir");
        const ultima = await responder(p);
        for (const [ancho, alto] of [
          [1280, 800],
          [900, 700],
        ]) {
          await p.setViewport({ width: ancho, height: alto });
          await p.$eval(ultima, (e) => e.scrollIntoView({ block: "center" }));
          expect(await sangrias(p, ultima)).toEqual(enVista);
          await capturar(p, `foros-listas-${idioma}-${ancho}`);
        }
        await entorno.cerrarVentanas();
      }
    },
    LARGO,
  );

  it(
    "failures: the community down (5xx) shows the client's message and a later load clears it; offline the frame's notice",
    async () => {
      const { p } = await entorno.abrir();
      entorno.plataforma.control.comunidadApagada(true);
      try {
        await abrirForos(p);
        expect(await texto(p, sel("foros-error"))).toBe("La comunidad está apagada por mantenimiento.");
      } finally {
        entorno.plataforma.control.comunidadApagada(false);
      }
      await pulsar(p, "seccion-biblioteca");
      await pulsar(p, "seccion-comunidad");
      await p.waitForSelector(sel("lista-foros"));
      expect(await p.$(sel("foros-error"))).toBeNull();

      await pulsar(p, "foro-velquora");
      await p.waitForSelector(sel("lista-hilos"));
      // Offline, the frame leaves the sections that need the connection and says so itself.
      entorno.plataforma.control.caer();
      try {
        // A request that finds no network is what tells the frame; the screen may be gone by the click.
        await p.click(sel("orden-populares")).catch(() => undefined);
        await p.waitForSelector(sel("barra-sin-conexion"), { timeout: 30_000 });
        expect(await p.$(sel("pagina-foros"))).toBeNull();
      } finally {
        entorno.plataforma.control.levantar();
      }
    },
    LARGO,
  );

  for (const idioma of ["es", "en"] as const)
    for (const [ancho, alto] of [
      [1280, 800],
      [900, 700],
    ])
      it(
        `screenshots in ${idioma} at ${ancho}x${alto}: forum list, forum, new thread, thread, reply box, under a chat`,
        async () => {
          const [{ p }, amigo] = await dosAmigos(entorno, { idioma, ancho, alto }, { idioma });
          await pulsar(p, "boton-amigos");
          await p.waitForSelector(sel("panel-amigos"), { hidden: true });
          await abrirForos(p);
          await p.waitForSelector(sel("lista-foros"));
          await capturar(p, `foros-lista-${idioma}-${ancho}`);
          await pulsar(p, "foro-velquora");
          await p.waitForSelector(sel("lista-hilos"));
          await capturar(p, `foros-foro-${idioma}-${ancho}`);
          await pulsar(p, "abrir-nuevo-hilo");
          await capturar(p, `foros-nuevo-${idioma}-${ancho}`);
          await pulsar(p, "nuevo-cancelar");
          await pulsar(p, "hilo-hilo-discusion");
          await p.waitForSelector(sel("publicaciones"));
          await capturar(p, `foros-hilo-${idioma}-${ancho}`);
          await p.$eval(sel("caja-respuesta"), (e) => e.scrollIntoView({ block: "end" }));
          await capturar(p, `foros-respuesta-${idioma}-${ancho}`);

          // A chat open, unfolded or folded to its tabs: the page scrolls the reply's controls up from under it.
          await abrirPanelAmigos(p);
          await pulsar(p, `amigo-${amigo.usuarioId}`);
          await pulsar(p, "boton-amigos");
          await p.waitForSelector(sel("panel-amigos"), { hidden: true });
          for (const plegada of [false, true]) {
            if (plegada) await pulsar(p, "franja-minimizar");
            await p.waitForSelector(sel(`ventana-chat-${amigo.usuarioId}`), { hidden: plegada });
            await p.$eval(sel("pagina"), (m) => m.scrollTo(0, m.scrollHeight));
            expect(await controlesTapados(p, sel("franja-chat"), sel("caja-respuesta"))).toEqual([]);
            await capturar(p, `foros-respuesta-chat${plegada ? "-plegado" : ""}-${idioma}-${ancho}`);
          }
        },
        LARGO,
      );
});
