// Friends, presence and the bell in Chromium: two signed-in windows of two users over the local platform's
// real-time service. (The games environment gives each window the whole main-window shell.)
import type { Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import type { ItemCaptura } from "../../../src/nucleo/contrato";
import {
  capasTransparentes,
  capturar,
  controlesTapados,
  esperarQue,
  fallasVista,
  pulsar,
  texto,
  textos,
} from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import { abrirPanelAmigos, dosAmigos, hacerseAmigos, PANTALLAS } from "./ventanas";

const entorno = usarEntornoJuegos();

const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const nombre = (v: { email: string }) => v.email.split("@")[0];

const LARGO = 60_000;

/**
 * A user signs in on another device (a real-time connection opened from the given page with their token) and
 * starts a game there: the platform tells their friends.
 */
async function conectarEnOtroLado(p: Page, token: string, juego: string) {
  await p.evaluate(
    (url: string, token: string, juego: string) =>
      new Promise<void>((listo, fallo) => {
        const ws = new WebSocket(url);
        ws.onopen = () => ws.send(JSON.stringify({ tipo: "auth", token, estado: "conectado" }));
        ws.onmessage = () => {
          ws.send(JSON.stringify({ tipo: "jugando", juego }));
          listo();
        };
        ws.onerror = () => fallo(new Error("sin conexión en tiempo real"));
      }),
    entorno.plataforma.direcciones.tiempoReal,
    token,
    juego,
  );
}

const caja = (p: Page, selector: string) =>
  p.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  });

describe("friends", () => {
  it(
    "a request sent by name is seen at once by the other user, accepted from the toast, and both lists follow",
    async () => {
      const ana = await entorno.abrir();
      const beto = await entorno.abrir();
      const nombreBeto = beto.email.split("@")[0];
      await abrirPanelAmigos(ana.p);
      expect(await texto(ana.p, sel("sin-amigos"))).toBe(
        "Todavía no tenés amigos. Agregalos con su nombre exacto o su código de amigo.",
      );
      await pulsar(ana.p, "boton-agregar");
      await ana.p.type(sel("buscar-amigo"), nombreBeto);
      await pulsar(ana.p, "buscar");
      await pulsar(ana.p, "mandar-solicitud");
      expect(await texto(ana.p, sel("resultado-estado"))).toBe("Solicitud enviada");
      await pulsar(ana.p, "pestana-solicitudes");
      await ana.p.waitForSelector('[data-prueba^="enviada-"]');
      expect(await textos(ana.p, '[data-prueba^="enviada-"] strong')).toEqual([nombreBeto]);

      // Beto, with the panel closed: a toast, the bell, the friends button's badge.
      const aviso = await texto(beto.p, sel("aviso-flotante-texto"));
      expect(aviso).toContain(`${ana.email.split("@")[0]} te mandó una solicitud de amistad.`);
      expect(await texto(beto.p, sel("insignia-amigos"))).toBe("1");
      expect(await texto(beto.p, sel("campana-insignia"))).toBe("1");
      await pulsar(beto.p, "aviso-flotante-accion");
      await beto.p.waitForSelector(`${sel("pestana-solicitudes")}[aria-selected="true"]`);
      await pulsar(beto.p, "aceptar-solicitud");

      // Ana, who sent it, with her panel still open: her sent requests and her search's result follow.
      await ana.p.waitForSelector(`${sel("panel-amigos")} ${sel("sin-solicitudes")}`);
      expect(await texto(ana.p, `${sel("panel-amigos")} ${sel("resultado-estado")}`)).toBe("Ya son amigos");

      await pulsar(ana.p, "pestana-amigos");
      await pulsar(beto.p, "pestana-amigos");
      for (const { p } of [ana, beto]) {
        await esperarQue(
          () => textos(p, `${sel("lista-amigos")} li[data-seccion] strong`),
          (n) => n.length === 1,
        );
      }
      expect(await textos(ana.p, `${sel("lista-amigos")} li[data-seccion] strong`)).toEqual([nombreBeto]);
      expect(await texto(ana.p, `${sel("lista-amigos")} ${sel("presencia")}`)).toBe("Conectado");
      await esperarQue(
        () => beto.p.$(sel("insignia-amigos")),
        (x) => x === null,
      );
      expect(await texto(ana.p, sel("campana-insignia"))).toBe("1");

      // A message from Beto: the friends button's unread badge and an entry of Ana's bell.
      entorno.plataforma.control.mandarDirecto(beto.email, ana.email, "¡Gracias por agregarme!");
      await esperarQue(
        () => texto(ana.p, sel("campana-insignia")),
        (t) => t === "2",
      );
      expect(await texto(ana.p, sel("insignia-amigos"))).toBe("1");
      await pulsar(ana.p, "campana");
      expect(await textos(ana.p, sel("texto-notificacion"))).toEqual([
        `${nombreBeto}: ¡Gracias por agregarme!`,
        `${nombreBeto} aceptó tu solicitud de amistad.`,
      ]);
    },
    LARGO,
  );

  it(
    "presence changes reach the friend: away from the status choice, offline with a card",
    async () => {
      const [ana, beto] = await dosAmigos(entorno, { ajustes: { notifDesconexion: true } });
      const presencia = () => texto(ana.p, `${sel("lista-amigos")} ${sel("presencia")}`);
      await esperarQue(presencia, (t) => t === "Conectado");

      await beto.p.select(sel("mi-estado"), "ausente");
      await esperarQue(presencia, (t) => t === "Ausente");
      const puntos = () => ana.p.$$eval(sel("punto-presencia"), (e) => e.map((x) => x.getAttribute("data-estado")));
      expect(await puntos()).toEqual(["conectado", "ausente"]);

      await beto.p.close();
      await esperarQue(presencia, (t) => t === "Desconectado");
      await ana.p.waitForSelector(sel("seccion-offline"));
      expect(await texto(ana.p, `${sel("tarjeta-desconexion")} strong`)).toBe(
        `${beto.email.split("@")[0]} se desconectó`,
      );
    },
    LARGO,
  );

  it(
    "the friend menu removes a friend after the confirmation",
    async () => {
      const [ana, beto] = await dosAmigos(entorno);
      await pulsar(ana.p, "menu-amigo");
      await pulsar(ana.p, "menu-eliminar");
      expect(await texto(ana.p, sel("dialogo-titulo"))).toBe(`¿Eliminar a ${beto.email.split("@")[0]} de tus amigos?`);
      await pulsar(ana.p, "confirmar-si");
      await ana.p.waitForSelector(sel("sin-amigos"));
      expect(await ana.p.$(sel("dialogo"))).toBeNull();
    },
    LARGO,
  );
});

describe("the bell and achievements", () => {
  it("a platform notification raises the badge, lists under today, and mark-all-read tells the platform", async () => {
    const ana = await entorno.abrir();
    const control = entorno.plataforma.control;
    await esperarQue(
      () => control.conexiones(ana.email),
      (c) => c.some((x) => x.abierta && x.autenticada),
    );
    control.notificar(ana.email, { tipo: "foro_respuesta", datos: { de: "Caro", titulo: "Trucos" } });
    expect(await texto(ana.p, sel("campana-insignia"))).toBe("1");
    await pulsar(ana.p, "campana");
    expect(await textos(ana.p, sel("dia-campana"))).toEqual(["Hoy"]);
    expect(await textos(ana.p, sel("texto-notificacion"))).toEqual(["Caro respondió en «Trucos»"]);
    control.limpiarRegistro();
    await pulsar(ana.p, "marcar-todas");
    await esperarQue(
      () => ana.p.$(sel("campana-insignia")),
      (x) => x === null,
    );
    await esperarQue(
      () => control.registro("/notificaciones/leer"),
      (r) => r.length === 1,
    );
    expect(control.registro("/notificaciones/leer")[0].cuerpo).toEqual({});
  });

  it("an unlocked achievement shows its toast with the rarity's name and colour", async () => {
    const ana = await entorno.abrir({ idioma: "en" });
    const control = entorno.plataforma.control;
    await esperarQue(
      () => control.conexiones(ana.email),
      (c) => c.some((x) => x.abierta && x.autenticada),
    );
    control.notificar(ana.email, { tipo: "logro", datos: { nombre: "Primer paso", juego: "Astro", rareza: "epica" } });
    expect(await texto(ana.p, sel("nombre-logro"))).toBe("Primer paso");
    const color = await ana.p.$eval(sel("aviso-logro"), (e) => getComputedStyle(e).getPropertyValue("--rareza").trim());
    expect(color).toBe("#b57bff");
    expect(await texto(ana.p, `${sel("aviso-logro")} .linea-logro`)).toBe("Astro · Epic");
    const [aviso, barra] = await Promise.all([caja(ana.p, sel("avisos-logros")), caja(ana.p, sel("barra-superior"))]);
    expect(aviso.top).toBeGreaterThanOrEqual(barra.bottom);
  });
});

describe("screens", () => {
  it.each(PANTALLAS)(
    "the friends panel and the bell in %s at %ix%i",
    async (idioma, ancho, alto) => {
      // Sign-in cards start 52 px from the top, over the bell: a friend coming online here must not hide it.
      const ana = await entorno.abrir({ idioma, ancho, alto, ajustes: { notifConexion: false } });
      const beto = await entorno.abrir({ idioma });
      const caro = await entorno.abrir({ idioma });
      await caro.p.close();
      entorno.plataforma.control.hacerAmigos(ana.email, caro.email);
      await hacerseAmigos(entorno, ana, beto);
      await esperarQue(
        () => ana.p.$$(`${sel("lista-amigos")} li[data-seccion]`),
        (l) => l.length === 2,
      );
      const control = entorno.plataforma.control;
      control.notificar(ana.email, { tipo: "mensaje", datos: { de: "Beto", deId: "x", extracto: "¿jugamos?" } });
      control.notificar(ana.email, {
        tipo: "logro",
        leida: true,
        datos: { nombre: "Explorador", juego: "Sendero Helado", slug: "sendero-helado" },
        fecha: new Date(Date.now() - 86_400_000).toISOString(),
      });
      await ana.p.waitForSelector(sel("seccion-offline"));
      const panel = await ana.p.$eval(sel("panel-amigos"), (e) => {
        const r = e.getBoundingClientRect();
        return { derecha: window.innerWidth - r.right, abajo: window.innerHeight - r.bottom, ancho: r.width };
      });
      expect(panel).toEqual({ derecha: 18, abajo: 66, ancho: 330 });
      await capturar(ana.p, `comunidad-amigos-${idioma}-${ancho}x${alto}`);
      expect(await capasTransparentes(ana.p, [sel("panel-amigos")])).toEqual([]);
      // Nobody by that name: the refusal in the window's language, not in the platform's.
      await pulsar(ana.p, "boton-agregar");
      await ana.p.type(sel("buscar-amigo"), "nadie-se-llama-asi");
      const nadie =
        idioma === "es" ? "No encontramos a nadie con ese nombre o código." : "We found no one with that name or code.";
      await pulsar(ana.p, "buscar");
      expect(await texto(ana.p, sel("error-busqueda"))).toBe(nadie);
      // A platform that answers nobody found with a code and words of its own: the same text of ours.
      control.busquedaSinResultado("user_not_found", "User does not exist.");
      try {
        const antes = control.registro("/comunidad/buscar").length;
        await pulsar(ana.p, "buscar");
        await esperarQue(
          () => control.registro("/comunidad/buscar"),
          (r) => r.length === antes + 1,
        );
        expect(await texto(ana.p, sel("error-busqueda"))).toBe(nadie);
      } finally {
        control.busquedaSinResultado();
      }

      // Beto starts a game on another device: the card stands in the corner where the toasts do, under the page's
      // first row and inside the margin they keep, and every card there (a sign-in one too) is as wide as the stack.
      await conectarEnOtroLado(beto.p, beto.token, "sendero-helado");
      await esperarQue(
        () => textos(ana.p, `${sel("tarjeta-juego")} strong`),
        (l) =>
          l.includes(
            idioma === "es" ? `${nombre(beto)} está jugando Sendero Helado` : `${nombre(beto)} is playing Icy Trail`,
          ),
      );
      await esperarQue(
        () => textos(ana.p, `${sel("lista-amigos")} ${sel("presencia")}`),
        (l) => l.includes(idioma === "es" ? "Jugando Sendero Helado" : "Playing Icy Trail"),
      );
      const [pila, barra, pagina] = await Promise.all([
        caja(ana.p, sel("tarjetas-amigos")),
        caja(ana.p, sel("barra-superior")),
        caja(ana.p, sel("pagina")),
      ]);
      const [margen, fila] = await ana.p.evaluate(() =>
        ["--margen-flotantes", "--fila-flotantes"].map((v) =>
          parseFloat(getComputedStyle(document.documentElement).getPropertyValue(v)),
        ),
      );
      expect(pila.top).toBeGreaterThanOrEqual(barra.bottom);
      expect(pila.top).toBeGreaterThanOrEqual(pagina.top + fila);
      expect(pagina.right - pila.right).toBeGreaterThanOrEqual(margen);
      expect(await controlesTapados(ana.p, sel("tarjetas-amigos"), sel("panel-amigos"))).toEqual([]);
      const anchos = await ana.p.$$eval(`${sel("tarjetas-amigos")} > *`, (l) =>
        l.map((e) => e.getBoundingClientRect().width),
      );
      expect(new Set(anchos)).toEqual(new Set([pila.right - pila.left]));
      await capturar(ana.p, `comunidad-tarjeta-${idioma}-${ancho}x${alto}`);

      await pulsar(ana.p, "campana");
      await ana.p.waitForSelector(sel("panel-campana"));
      const campana = await ana.p.$eval(sel("panel-campana"), (e) => {
        const r = e.getBoundingClientRect();
        return r.left >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
      });
      expect(campana).toBe(true);
      // A card that arrives while the panel is open passes under it: its head stays in reach.
      await conectarEnOtroLado(beto.p, beto.token, "bosque-rojo");
      await esperarQue(
        () => textos(ana.p, `${sel("tarjeta-juego")} strong`),
        (l) => l.some((x) => x.endsWith("Bosque Rojo")),
      );
      const alcance = await ana.p.$eval(sel("marcar-todas"), (b) => {
        const r = b.getBoundingClientRect();
        return b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      });
      expect(alcance).toBe(true);
      await capturar(ana.p, `comunidad-campana-${idioma}-${ancho}x${alto}`);
      // The game the platform named in Spanish reads with the catalogue's title in English.
      expect(await texto(ana.p, sel("panel-campana"))).toContain(idioma === "es" ? "(Sendero Helado)" : "(Icy Trail)");
      expect(await capasTransparentes(ana.p, [sel("panel-campana"), sel("tarjeta-juego")])).toEqual([]);
    },
    LARGO,
  );
});

/** A screenshot the shell saved: its toast is the ordinary kind, with an action. */
const CAPTURA: ItemCaptura = {
  id: "1750000001000-00000001",
  juego: "sendero-helado",
  tipo: "captura",
  archivo: "1.jpg",
  miniatura: "1-mini.jpg",
  ancho: 1920,
  alto: 1080,
  duracionMs: null,
  bytes: 2_400_000,
  miniaturaBytes: 20_000,
  creado: 1_750_000_000_000,
  subido: null,
};

describe("toasts over the layers a user opens", () => {
  it.each(PANTALLAS)(
    "each kind stands clear of the friends panel in a fresh session, a dialog, the bell's panel and a chat in %s at %ix%i",
    async (idioma, ancho, alto) => {
      // Ana's window opens last: the shell the test speaks through is hers.
      const [beto, ana] = await dosAmigos(entorno, { idioma }, { idioma, ancho, alto });
      const control = entorno.plataforma.control;
      await esperarQue(
        () => control.conexiones(ana.email),
        (c) => c.some((x) => x.abierta && x.autenticada),
      );
      let logros = 0;
      /** A toast of each kind shown, then the controls of the layers in `bajo` either kind lies over. */
      const tapados = async (bajo: string) => {
        await entorno.shell.entregar("capturas", { tipo: "captura", datos: CAPTURA });
        logros += 1;
        control.notificar(ana.email, { tipo: "logro", datos: { nombre: `Logro ${logros}`, juego: "Astro" } });
        await esperarQue(
          () => textos(ana.p, sel("nombre-logro")),
          (l) => l.includes(`Logro ${logros}`),
        );
        await ana.p.waitForSelector(sel("aviso-flotante"));
        // Neither kind over the other, nor its words cut or run into each other's.
        const medir = async () => {
          const [avisos, pila] = await Promise.all([caja(ana.p, sel("avisos")), caja(ana.p, sel("avisos-logros"))]);
          const juntos =
            avisos.left < pila.right &&
            pila.left < avisos.right &&
            avisos.top < pila.bottom &&
            pila.top < avisos.bottom;
          return [
            ...(juntos ? ["the toasts over the achievements"] : []),
            ...(await fallasVista(ana.p, sel("avisos"))),
            ...(await fallasVista(ana.p, sel("avisos-logros"))),
            ...(await controlesTapados(ana.p, sel("avisos"), bajo)),
            ...(await controlesTapados(ana.p, sel("avisos-logros"), bajo)),
          ];
        };
        // The achievements' new height reaches the other toasts' place through a resize observer, a layout later
        // on a slow machine: what still holds after some frames is what a user sees.
        let fallas = await medir();
        for (let i = 0; i < 20 && fallas.length > 0; i++) {
          await ana.p.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
          fallas = await medir();
        }
        return fallas;
      };
      const foto = (capa: string) => capturar(ana.p, `avisos-${capa}-${idioma}-${ancho}x${alto}`);

      // Before any chat has opened, so before the chat's code has come.
      await abrirPanelAmigos(ana.p);
      expect(await ana.p.$(sel("franja-chat"))).toBeNull();
      expect(await tapados(sel("panel-amigos"))).toEqual([]);
      await foto("panel-amigos");

      await pulsar(ana.p, "menu-amigo");
      await pulsar(ana.p, "menu-eliminar");
      await ana.p.waitForSelector(sel("dialogo"));
      expect(await tapados(sel("dialogo"))).toEqual([]);
      // Beside the dialog where the window leaves room clear of it, above its backdrop as the other toasts are: an
      // achievement's close button takes the press. Where none is clear they wait, hidden, and show once it closes.
      const { visto, alcance } = await ana.p.$eval(sel("cerrar-logro"), (b) => {
        const r = b.getBoundingClientRect();
        const arriba = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return { visto: r.width > 0, alcance: r.width > 0 && b.contains(arriba) };
      });
      expect(alcance).toBe(visto);
      await foto("dialogo");
      await ana.p.keyboard.press("Escape");
      await ana.p.waitForSelector(sel("dialogo"), { hidden: true });
      await ana.p.waitForSelector(sel("cerrar-logro"), { visible: true });

      await pulsar(ana.p, "boton-amigos");
      await ana.p.waitForSelector(sel("panel-amigos"), { hidden: true });
      await pulsar(ana.p, "campana");
      await ana.p.waitForSelector(sel("panel-campana"));
      expect(await tapados(sel("panel-campana"))).toEqual([]);
      await foto("campana");
      await pulsar(ana.p, "campana");
      await ana.p.waitForSelector(sel("panel-campana"), { hidden: true });

      // A chat beside the friends panel, then alone (in a narrow window its tab brings it, closing the panel).
      await abrirPanelAmigos(ana.p);
      await pulsar(ana.p, `amigo-${beto.usuarioId}`);
      await ana.p.waitForSelector(sel("franja-chat"));
      expect(await tapados(`${sel("franja-chat")}, ${sel("panel-amigos")}`)).toEqual([]);
      await foto("chat-panel");
      if (ancho <= 980) await pulsar(ana.p, `pestana-chat-${beto.usuarioId}`);
      else await pulsar(ana.p, "boton-amigos");
      await ana.p.waitForSelector(sel(`ventana-chat-${beto.usuarioId}`));
      await ana.p.waitForSelector(sel("panel-amigos"), { hidden: true });
      expect(await tapados(sel("franja-chat"))).toEqual([]);
      await foto("chat");
    },
    LARGO,
  );
});
