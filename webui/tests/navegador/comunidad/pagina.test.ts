// The Community page in Chromium over the local platform: where a sign-in lands, its tab bar and social row,
// the friends layout, and a forum reply's notification leading into the section and Back out of it.
import type { KeyInput, Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import { capturar, esperarQue, fallasVista, pulsar, texto, textos } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import { amigosDesdeAntes, PANTALLAS } from "./ventanas";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;

const pestanas = (p: Page) =>
  p.$$eval('[role="tablist"].fo-pestanas [role="tab"]', (ts) => ts.map((t) => t.getAttribute("data-prueba")));
const titulo = (p: Page) => texto(p, "h1.titulo-seccion");
/** The Forums tab's badge: its text and tooltip, or null when hidden. */
const insigniaForos = (p: Page) =>
  p.$eval(sel("insignia-foros"), (b) => [b.textContent, b.getAttribute("title")]).catch(() => null);
const NUEVAS = "Respuestas nuevas en tus hilos";
// A sign-in lands on the News tab; the friends layout is its own tab.
const aAmigos = async (p: Page) => {
  await pulsar(p, "pestana-amigos");
  await p.waitForSelector(sel("disposicion-amigos"));
};

describe("the Community page", () => {
  it("is where a sign-in lands: the heading, the tabs in their order on News, the social row, the friends tab", async () => {
    const { p } = await entorno.abrir();
    expect(await titulo(p)).toBe("Comunidad");
    expect(await pestanas(p)).toEqual([
      "pestana-noticias",
      "pestana-amigos",
      "pestana-foros",
      "pestana-jams",
      "pestana-capturas",
    ]);
    expect(await p.$eval(sel("pestana-noticias"), (t) => t.getAttribute("aria-selected"))).toBe("true");
    expect(
      await p.$$eval(`${sel("redes")} .red`, (rs) =>
        rs.map((r) => [r.tagName, r.getAttribute("aria-label"), r.getAttribute("title")]),
      ),
    ).toEqual([
      ["BUTTON", "Instagram de Velquora Games", "Instagram"],
      ["BUTTON", "Facebook de Velquora Games", "Facebook"],
      ["BUTTON", "TikTok de Velquora Games", "TikTok"],
      ["SPAN", "Discord de Velquora Games (próximamente)", "Discord: próximamente"],
    ]);
    expect(await p.$eval(sel("redes"), (r) => [r.className, r.getAttribute("aria-label")])).toEqual([
      "redes chica",
      "Velquora Games en redes",
    ]);
    await pulsar(p, "red-instagram");
    await esperarQue(
      () => entorno.shell.llamadas.filter((l) => l.nombre === "plugin:opener|open_url").map((l) => l.args),
      (a) => a.length === 1,
    );
    expect(entorno.shell.llamadas.find((l) => l.nombre === "plugin:opener|open_url")?.args).toEqual({
      url: "https://www.instagram.com/velquoragames",
    });
    await aAmigos(p);
    expect(await p.$eval(sel("pestana-amigos"), (t) => t.getAttribute("aria-selected"))).toBe("true");
  });

  it("the tab bar follows the keyboard: arrows wrap, Home and End reach the ends, Alt with an arrow is Back", async () => {
    const { p } = await entorno.abrir();
    await p.focus(sel("pestana-noticias"));
    const estado = () =>
      p.evaluate(() => [
        document.querySelector('.fo-pestanas [role="tab"][aria-selected="true"]')?.getAttribute("data-prueba"),
        document.activeElement?.getAttribute("data-prueba"),
      ]);
    const pasos: [KeyInput, string][] = [
      ["ArrowRight", "pestana-amigos"],
      ["End", "pestana-capturas"],
      ["ArrowRight", "pestana-noticias"],
      ["ArrowLeft", "pestana-capturas"],
      ["Home", "pestana-noticias"],
    ];
    for (const [tecla, pestana] of pasos) {
      await p.keyboard.press(tecla);
      await esperarQue(estado, (e) => e[0] === pestana);
      expect(await estado(), tecla).toEqual([pestana, pestana]);
    }
    // Each move is a place of the history: Alt with the left arrow goes back to the tab before.
    await p.keyboard.down("Alt");
    await p.keyboard.press("ArrowLeft");
    await p.keyboard.up("Alt");
    await esperarQue(estado, (e) => e[0] === "pestana-capturas");
  });

  it("the friends layout: the code, a blocked card only while someone is blocked, no search while suspended", async () => {
    const yo = await entorno.abrir();
    const otro = await entorno.abrir();
    const { p } = yo;
    await p.bringToFront();
    await aAmigos(p);
    expect(await texto(p, sel("codigo-grande"))).toMatch(/^[0-9A-F]{4}-[0-9A-F]{4}$/);
    await p.waitForSelector(`${sel("tarjeta-agregar")} ${sel("buscar-amigo")}`);
    expect(await p.$(sel("tarjeta-bloqueados"))).toBeNull();

    await fetch(`${entorno.plataforma.direcciones.api}/comunidad/bloqueos`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${yo.token}` },
      body: JSON.stringify({ usuarioId: otro.usuarioId }),
    });
    entorno.plataforma.control.mandarTiempoReal(yo.email, { tipo: "amigos" });
    await p.waitForSelector(sel("tarjeta-bloqueados"));
    const nombreOtro = otro.email.split("@")[0];
    expect(await textos(p, `${sel("tarjeta-bloqueados")} li strong`)).toEqual([nombreOtro]);
    expect(await texto(p, `${sel("tarjeta-bloqueados")} h3`)).toBe("Bloqueados 1");
    await pulsar(p, "desbloquear");
    await esperarQue(
      () => p.$(sel("tarjeta-bloqueados")),
      (c) => c === null,
    );

    entorno.plataforma.control.suspender(yo.email, undefined, "spam");
    await p.waitForSelector(`${sel("tarjeta-agregar")} ${sel("aviso-suspension")}`);
    expect(await p.$(sel("buscar-amigo"))).toBeNull();
  });

  it("a forum reply's notification opens the section from the Library, Back returns; a bad thread id goes nowhere", async () => {
    const { p } = await entorno.abrir();
    await pulsar(p, "seccion-biblioteca");
    await esperarQue(
      () => p.$("h1.titulo-seccion"),
      (h) => h === null,
    );
    await entorno.shell.entregar("notificacion", "foro:..");
    await entorno.shell.entregar("notificacion", "foro:");
    await new Promise((r) => setTimeout(r, 300));
    expect(await p.$("h1.titulo-seccion")).toBeNull();

    await entorno.shell.entregar("notificacion", "foro:h-1");
    expect(await titulo(p)).toBe("Comunidad");
    await pulsar(p, "atras");
    await esperarQue(
      () => p.$("h1.titulo-seccion"),
      (h) => h === null,
    );
    await pulsar(p, "adelante");
    expect(await titulo(p)).toBe("Comunidad");
  });
});

describe("a reply in the player's thread", () => {
  it("arrives as a toast whose action leads from the Library into the section", async () => {
    const { p, email } = await entorno.abrir();
    await pulsar(p, "seccion-biblioteca");
    await esperarQue(
      () => p.$("h1.titulo-seccion"),
      (h) => h === null,
    );
    entorno.plataforma.control.mandarTiempoReal(email, { tipo: "foro", hiloId: "h-7", de: "tomi", titulo: "Bug" });
    await esperarQue(
      () => textos(p, sel("aviso-flotante-texto")),
      (ts) => ts.some((t) => t.startsWith("tomi respondió en «Bug»")),
    );
    const avisos = await p.$$(sel("aviso-flotante"));
    for (const a of avisos) {
      const dicho = await a.$eval(sel("aviso-flotante-texto"), (t) => t.textContent ?? "");
      if (!dicho.startsWith("tomi respondió en «Bug»")) continue;
      const accion = await a.$(sel("aviso-flotante-accion"));
      expect(await accion!.evaluate((b) => b.textContent)).toBe("Ver");
      await accion!.click();
    }
    expect(await titulo(p)).toBe("Comunidad");
  });
});

describe("the bell", () => {
  it("a forum reply's entry opens the section from the Library; one with a bad thread id goes nowhere", async () => {
    const { p, email } = await entorno.abrir();
    const control = entorno.plataforma.control;
    await esperarQue(
      () => control.conexiones(email),
      (c) => c.some((x) => x.abierta && x.autenticada),
    );
    await pulsar(p, "seccion-biblioteca");
    await esperarQue(
      () => p.$("h1.titulo-seccion"),
      (h) => h === null,
    );
    const mala = control.notificar(email, { tipo: "foro_respuesta", datos: { hiloId: "..", de: "Caro", titulo: "X" } });
    const buena = control.notificar(email, {
      tipo: "foro_respuesta",
      datos: { hiloId: "h 2", de: "Caro", titulo: "Y" },
    });
    await pulsar(p, "campana");
    await pulsar(p, `notificacion-${mala.id}`);
    await new Promise((r) => setTimeout(r, 300));
    expect(await p.$("h1.titulo-seccion")).toBeNull();
    if (!(await p.$(sel("panel-campana")))) await pulsar(p, "campana");
    await pulsar(p, `notificacion-${buena.id}`);
    expect(await titulo(p)).toBe("Comunidad");
    await pulsar(p, "atras");
    await esperarQue(
      () => p.$("h1.titulo-seccion"),
      (h) => h === null,
    );
  });
});

describe("the Forums tab's badge", () => {
  it("shows the count the platform gives after each thread load: above 99 as 99+, 0 hides it", async () => {
    const { p } = await entorno.abrir();
    const direccion = `${entorno.plataforma.direcciones.api}/notificaciones-foro`;
    let sinLeer = 0;
    await p.setRequestInterception(true);
    p.on("request", (r) => {
      if (r.method() !== "GET" || r.url() !== direccion) return void r.continue();
      void r.respond({
        status: 200,
        contentType: "application/json",
        headers: { "Access-Control-Allow-Origin": "*" },
        body: JSON.stringify({ sinLeer }),
      });
    });
    await pulsar(p, "pestana-foros");
    await pulsar(p, "foro-velquora");
    for (const [cuenta, esperada] of [
      [150, ["99+", NUEVAS]],
      [99, ["99", NUEVAS]],
      [100, ["99+", NUEVAS]],
      [1, ["1", NUEVAS]],
      [0, null],
    ] as const) {
      sinLeer = cuenta;
      await pulsar(p, "hilo-hilo-bienvenida");
      await p.waitForSelector(sel("titulo-hilo"));
      await esperarQue(
        () => insigniaForos(p),
        (v) => JSON.stringify(v) === JSON.stringify(esperada),
      );
      await pulsar(p, "volver-foro");
      await p.waitForSelector(sel("lista-hilos"));
    }
  });
});

describe("replies in the player's threads, from the bell", () => {
  it("an entry draws its thread with the reply in the Forums tab, and the count drops by that thread", async () => {
    const ana = await entorno.abrir();
    const beto = await entorno.abrir();
    const { p } = ana;
    await p.bringToFront();
    await esperarQue(
      () => entorno.plataforma.control.conexiones(ana.email),
      (c) => c.some((x) => x.abierta && x.autenticada),
    );
    const crearHilo = async (titulo: string) => {
      const r = await fetch(`${entorno.plataforma.direcciones.api}/foros/velquora/hilos`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${ana.token}` },
        body: JSON.stringify({ seccion: "general", titulo, texto: "¿Alguien más?" }),
      });
      expect(r.status).toBeLessThan(300);
      return ((await r.json()) as { id: string }).id;
    };
    const uno = await crearHilo("La nieve no carga");
    const dos = await crearHilo("Se cierra al abrir");
    entorno.plataforma.control.forosResponder(beto.email, uno, "Probá borrar la caché");
    entorno.plataforma.control.forosResponder(beto.email, dos, "A mí también");
    await esperarQue(
      () => insigniaForos(p),
      (v) => v?.[0] === "2",
    );

    await pulsar(p, "campana");
    // The older reply's entry, found by the thread the platform put into it.
    const r = await fetch(`${entorno.plataforma.direcciones.api}/notificaciones`, {
      headers: { Authorization: `Bearer ${ana.token}` },
    });
    const { notificaciones } = (await r.json()) as { notificaciones: { id: string; datos: { hiloId?: string } }[] };
    const entrada = notificaciones.find((n) => n.datos.hiloId === uno);
    await pulsar(p, `notificacion-${entrada!.id}`);
    expect(await texto(p, sel("titulo-hilo"))).toBe("La nieve no carga");
    expect(await p.$eval(sel("pestana-foros"), (t) => t.getAttribute("aria-selected"))).toBe("true");
    await esperarQue(
      () => textos(p, `[data-prueba^="publicacion-"] ${sel("prosa")}`),
      (ts) => ts.includes("Probá borrar la caché"),
    );
    await esperarQue(
      () => insigniaForos(p),
      (v) => v?.[0] === "1",
    );
  }, 60_000);
});

describe("screens", () => {
  it.each(PANTALLAS)("the friends layout in %s at %ix%i", async (idioma, ancho, alto) => {
    const [yo] = await amigosDesdeAntes(entorno, { idioma, ancho, alto }, { idioma });
    // A request each way and a blocked player: a row of every kind the requests and blocked cards draw.
    const tres = await entorno.abrir({ idioma });
    const control = entorno.plataforma.control;
    const nuevo = (nombre: string) => {
      const usuario = `${nombre}${Math.random().toString(36).slice(2, 8)}`;
      return control.crearUsuario({ username: usuario, email: `${usuario}@x.test`, password: "clave-larga-1" }).usuario
        .id;
    };
    const api = (token: string, camino: string, usuarioId: string) =>
      fetch(`${entorno.plataforma.direcciones.api}${camino}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ usuarioId }),
      });
    await api(tres.token, "/comunidad/solicitudes", yo.usuarioId);
    await api(yo.token, "/comunidad/solicitudes", nuevo("cuatro"));
    await api(yo.token, "/comunidad/bloqueos", nuevo("cinco"));
    const { p } = yo;
    await p.bringToFront();
    await aAmigos(p);
    control.mandarTiempoReal(yo.email, { tipo: "amigos" });
    await esperarQue(
      () => p.$$(`${sel("lista-amigos")} li[data-seccion]`),
      (l) => l.length > 0,
    );
    await esperarQue(
      () => p.$$(`${sel("disposicion-amigos")} li.fila-solicitud`),
      (l) => l.length === 3,
    );
    await capturar(p, `comunidad-pagina-amigos-${idioma}-${ancho}x${alto}`);
    expect(await fallasVista(p, sel("disposicion-amigos"))).toEqual([]);
    // The search field starts where its card's heading does, as the code under it.
    const izquierdas = await p.$eval(sel("tarjeta-agregar"), (t) =>
      [
        t.querySelector("h2"),
        t.querySelector("[data-prueba=buscar-amigo]"),
        t.querySelector("[data-prueba=codigo-grande]")!.parentElement,
      ].map((e) => e!.getBoundingClientRect().left),
    );
    expect(new Set(izquierdas).size).toBe(1);
    // The side cards, under the list in a small window.
    await p.$eval(sel("tarjeta-bloqueados"), (e) => e.scrollIntoView({ block: "end" }));
    await capturar(p, `comunidad-pagina-solicitudes-${idioma}-${ancho}x${alto}`);
  });
});
