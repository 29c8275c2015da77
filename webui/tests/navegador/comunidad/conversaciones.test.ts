// Direct chat and groups in Chromium: two (or three) signed-in windows of different users over the local
// platform's real-time service, writing to each other.
import type { ElementHandle, Page } from "puppeteer-core";
import { writeFile, mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { capasTransparentes, capturar, esperarQue, fueraDeLaVentana, pulsar, texto, textos } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import { abrirPanelAmigos, dosAmigos, hacerseAmigos, PANTALLAS, type Ventana } from "./ventanas";
import type { Respuestas } from "../../shellFalso";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const LARGO = 60_000;

const nombre = (v: Ventana) => v.email.split("@")[0];

/** Opens the chat with a friend from the friends list. */
async function abrirChat(v: Ventana, con: Ventana) {
  await v.p.bringToFront();
  await abrirPanelAmigos(v.p);
  await pulsar(v.p, `amigo-${con.usuarioId}`);
  await v.p.waitForSelector(sel(`ventana-chat-${con.usuarioId}`));
}

async function escribirYMandar(p: Page, t: string) {
  await p.focus(sel("compositor-texto"));
  await p.keyboard.type(t);
  await p.keyboard.press("Enter");
}

const burbujas = (p: Page) => textos(p, `${sel("chat-mensajes")} ${sel("burbuja-texto")}`);
const pendientes = (p: Page) => p.$$(`${sel("chat-mensajes")} .cv-burbuja.pendiente`);

describe("direct chat", () => {
  it(
    "a message raises a toast whose Reply opens the chat; typing, the answer and the read mark arrive live",
    async () => {
      const [ana, beto] = await dosAmigos(entorno);
      await pulsar(beto.p, "boton-amigos");
      await abrirChat(ana, beto);
      expect(await texto(ana.p, sel("chat-nombre"))).toBe(nombre(beto));
      await escribirYMandar(ana.p, "hola, mirá https://velquora.com/juegos");

      // Beto has no window open: a toast with Reply.
      expect(await texto(beto.p, sel("aviso-flotante-texto"))).toContain(
        `${nombre(ana)}: hola, mirá https://velquora.com/juegos`,
      );
      await beto.p.bringToFront();
      await pulsar(beto.p, "aviso-flotante-accion");
      await beto.p.waitForSelector(sel(`ventana-chat-${ana.usuarioId}`));
      await esperarQue(
        () => burbujas(beto.p),
        (b) => b.length === 1,
      );
      expect(await texto(beto.p, sel("enlace-mensaje"))).toBe("https://velquora.com/juegos");

      // Opening it marked it read: Ana's last message says so.
      await esperarQue(
        () => texto(ana.p, `${sel("chat-mensajes")} ${sel("burbuja-hora")}`),
        (h) => h.endsWith(" · Visto"),
      );

      // Beto types: Ana sees it; Beto sends: the line goes and the bubble comes.
      await beto.p.focus(sel("compositor-texto"));
      await beto.p.keyboard.type("ya");
      expect(await texto(ana.p, sel("escribiendo"))).toBe(`${nombre(beto)} escribiendo…`);
      await beto.p.keyboard.type(" voy");
      await beto.p.keyboard.press("Enter");
      await esperarQue(
        () => burbujas(ana.p),
        (b) => b.length === 2,
      );
      expect((await burbujas(ana.p))[1]).toBe("ya voy");
      expect(await ana.p.$(sel("escribiendo"))).toBeNull();

      // The link asks before it leaves.
      await pulsar(beto.p, "enlace-mensaje");
      expect(await texto(beto.p, sel("dialogo-titulo"))).toBe("Vas a salir de Velquora");
      expect(await texto(beto.p, sel("salir-abrir"))).toBe("Abrir velquora.com");
      await pulsar(beto.p, "salir-cancelar");

      // A right click on the friend's message: copy, and the friend menu with the message's report; the
      // header's menu is the friend menu. Both start with the profile.
      const entradas = () =>
        beto.p.$$eval(`${sel("menu-contextual")} [role=menuitem]`, (b) => b.map((x) => x.getAttribute("data-prueba")));
      await beto.p.click(`${sel("chat-mensajes")} .cv-burbuja.suya`, { button: "right" });
      await beto.p.waitForSelector(sel("menu-contextual"));
      expect((await entradas()).slice(0, 3)).toEqual(["copiar-mensaje", "menu-ver-perfil", "menu-reportar-mensaje"]);
      expect(await entradas()).toContain("menu-bloquear");
      await beto.p.keyboard.press("Escape");
      await pulsar(beto.p, "chat-menu-amigo");
      await beto.p.waitForSelector(sel("menu-contextual"));
      expect((await entradas())[0]).toBe("menu-ver-perfil");
      await pulsar(beto.p, "menu-ver-perfil");
      expect(await texto(beto.p, sel("perfil-usuario"))).toContain(nombre(ana));

      await capturar(ana.p, "chat-directo-es-1280x800");
    },
    LARGO,
  );

  it(
    "two identical messages sent at once show twice on both sides, none left pending",
    async () => {
      const [ana, beto] = await dosAmigos(entorno);
      await abrirChat(beto, ana);
      await abrirChat(ana, beto);
      await ana.p.focus(sel("compositor-texto"));
      for (let i = 0; i < 2; i++) {
        await ana.p.keyboard.type("igual");
        await ana.p.keyboard.press("Enter");
      }
      for (const p of [ana.p, beto.p]) {
        await esperarQue(
          () => burbujas(p),
          (b) => b.filter((x) => x === "igual").length === 2,
        );
      }
      await esperarQue(
        () => pendientes(ana.p),
        (l) => l.length === 0,
      );
      await new Promise((r) => setTimeout(r, 300));
      expect(await burbujas(ana.p)).toEqual(["igual", "igual"]);
      expect(entorno.plataforma.control.mensajesDirectos(ana.email, beto.email).map((m) => m.texto)).toEqual([
        "igual",
        "igual",
      ]);
    },
    LARGO,
  );

  it(
    "a program's name is refused before anything is sent, a trailing dot included",
    async () => {
      const [ana, beto] = await dosAmigos(entorno);
      await abrirChat(ana, beto);
      const carpeta = await mkdtemp(join(tmpdir(), "velquora-adjunto-"));
      const ruta = join(carpeta, "virus.exe.");
      await writeFile(ruta, "MZ");
      const entrada = (await ana.p.waitForSelector(sel("adjuntar-archivo"))) as ElementHandle<HTMLInputElement>;
      await entrada.uploadFile(ruta);
      expect(await texto(ana.p, sel("adjunto-error"))).toBe("Por seguridad no se pueden mandar programas ni scripts.");
      expect(await ana.p.$(sel("adjunto-elegido"))).toBeNull();
      expect(await ana.p.$eval(sel("enviar"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
    },
    LARGO,
  );
});

describe("attachments", () => {
  it(
    "a picture goes through the shell's upload with a WebP thumbnail; the friend sees the thumbnail, the viewer the picture",
    async () => {
      const subidas: { tipo: string; bytes: number }[] = [];
      const respuestas: Respuestas = {
        // As the shell does: the raw body put at the signed address with its type.
        subir_adjunto: async ({ cuerpo, cabeceras }) => {
          subidas.push({ tipo: cabeceras["x-tipo"], bytes: (cuerpo as Uint8Array).length });
          const r = await fetch(cabeceras["x-url"], {
            method: "PUT",
            headers: { "Content-Type": cabeceras["x-tipo"] },
            body: Buffer.from(cuerpo as Uint8Array),
          });
          if (!r.ok) throw `El almacenamiento rechazó la subida (${r.status}).`;
          return null;
        },
      };
      const [ana, beto] = await dosAmigos(entorno, { respuestas });
      await abrirChat(beto, ana);
      await abrirChat(ana, beto);
      // A picture drawn by the engine itself.
      const png = await ana.p.evaluate(() => {
        const c = document.createElement("canvas");
        c.width = 640;
        c.height = 320;
        const x = c.getContext("2d")!;
        x.fillStyle = "#2ec5f5";
        x.fillRect(0, 0, 640, 320);
        x.fillStyle = "#ffffff";
        x.fillRect(100, 100, 200, 80);
        return c.toDataURL("image/png").split(",")[1];
      });
      const ruta = join(await mkdtemp(join(tmpdir(), "velquora-adjunto-")), "foto.png");
      await writeFile(ruta, Buffer.from(png, "base64"));
      const entrada = (await ana.p.waitForSelector(sel("adjuntar-archivo"))) as ElementHandle<HTMLInputElement>;
      await entrada.uploadFile(ruta);
      await ana.p.waitForSelector(sel("adjunto-elegido"));
      await pulsar(ana.p, "enviar");

      const miniatura = `${sel("chat-mensajes")} ${sel("adjunto-imagen")} img`;
      await beto.p.waitForSelector(miniatura);
      await esperarQue(
        () => beto.p.$eval(miniatura, (i) => (i as HTMLImageElement).naturalWidth),
        (w) => w > 0,
      );
      expect(subidas.map((s) => s.tipo)).toEqual(["image/png", "image/webp"]);
      const [adjunto] = entorno.plataforma.control.adjuntos();
      expect([adjunto.nombre, adjunto.mime]).toEqual(["foto.png", "image/png"]);
      expect(Buffer.from(adjunto.miniatura!.subarray(0, 4)).toString()).toBe("RIFF");
      expect(await beto.p.$eval(miniatura, (i) => (i as HTMLImageElement).naturalWidth)).toBe(480);

      await capturar(beto.p, "chat-imagen-es-1280x800");
      await beto.p.click(`${sel("chat-mensajes")} ${sel("adjunto-imagen")}`);
      const grande = `${sel("visor-adjunto")} img`;
      await beto.p.waitForSelector(grande);
      await esperarQue(
        () => beto.p.$eval(grande, (i) => (i as HTMLImageElement).naturalWidth),
        (w) => w === 640,
      );
      await pulsar(beto.p, "visor-cerrar");
      expect(await beto.p.$(sel("visor-adjunto"))).toBeNull();
    },
    LARGO,
  );
});

describe("history", () => {
  it(
    "scrolling to the top loads the older page before the first message and keeps the reader's place",
    async () => {
      const [ana, beto] = await dosAmigos(entorno);
      for (let i = 0; i < 45; i++) {
        const enviado = new Date(Date.UTC(2026, 0, 1, 10, i)).toISOString();
        entorno.plataforma.control.mandarDirecto(beto.email, ana.email, `mensaje ${i}`, enviado);
      }
      await abrirChat(ana, beto);
      // Only the rows near the view are drawn: the newest page shows its last message.
      await esperarQue(
        () => burbujas(ana.p),
        (b) => b[b.length - 1] === "mensaje 44" && !b.includes("mensaje 14"),
      );
      const caja = `${sel("chat-mensajes")}`;
      // At the bottom as painted: between a render that puts the measured heights in and the frame that puts
      // the view back, a read from outside may land on the content grown under a view not yet moved.
      await esperarQue(
        () => ana.p.$eval(caja, (e) => e.scrollHeight - e.scrollTop - e.clientHeight),
        (abajo) => abajo <= 1,
      );
      // The first bubble in view once the rows at the top are drawn: right after the jump the view shows only
      // the space that stands for rows not drawn yet, and the drawn rows all lie below it.
      await ana.p.$eval(caja, (e) => void (e.scrollTop = 0));
      const visible = await esperarQue(
        () =>
          ana.p.$eval(caja, (e) => {
            const c = e.getBoundingClientRect();
            const b = [...e.querySelectorAll<HTMLElement>("[data-prueba^='burbuja-']")].find((x) => {
              const r = x.getBoundingClientRect();
              return r.top >= c.top - 1 && r.top <= c.bottom;
            });
            return b?.dataset.prueba;
          }),
        (v) => v !== undefined,
      );
      await esperarQue(
        () => burbujas(ana.p),
        (b) => b.includes("mensaje 14"),
      );
      // The bubble that was at the top is still in view after the older ones came in front of it.
      const dentro = await ana.p.$eval(
        caja,
        (e, prueba) => {
          const b = e.querySelector(`[data-prueba='${prueba}']`)!.getBoundingClientRect();
          const c = e.getBoundingClientRect();
          return b.top >= c.top - 1 && b.top <= c.bottom;
        },
        visible!,
      );
      expect(dentro).toBe(true);
      await ana.p.$eval(caja, (e) => void (e.scrollTop = 0));
      await esperarQue(
        () => burbujas(ana.p),
        (b) => b[0] === "mensaje 0" && b[1] === "mensaje 1",
      );
      expect(
        entorno.plataforma.control
          .registro(`/comunidad/chat/${beto.usuarioId}`)
          .filter((r) => r.metodo === "GET")
          .map((r) => r.consulta.startsWith("antes=")),
      ).toEqual([false, true]);
    },
    LARGO,
  );
});

describe("groups", () => {
  it(
    "a group made from the panel: members see its lines and messages, who is typing and who read",
    async () => {
      const ana = await entorno.abrir();
      const beto = await entorno.abrir();
      const caro = await entorno.abrir();
      await hacerseAmigos(entorno, ana, beto, caro);
      await ana.p.bringToFront();
      await pulsar(ana.p, "pestana-grupos");
      await pulsar(ana.p, "nuevo-grupo");
      await ana.p.type(sel("nombre-grupo"), "Equipo");
      expect(await capasTransparentes(ana.p, [".modal"])).toEqual([]);
      await pulsar(ana.p, `elegir-${beto.usuarioId}`);
      await pulsar(ana.p, `elegir-${caro.usuarioId}`);
      await pulsar(ana.p, "crear-grupo");
      // The click only starts the request: the platform knows the group once it has answered.
      const [grupo] = await esperarQue(
        () => entorno.plataforma.control.gruposDe(ana.email),
        (g) => g.length > 0,
      );
      await ana.p.waitForSelector(sel(`ventana-grupo-${grupo.id}`));
      await esperarQue(
        () => texto(ana.p, sel("grupo-miembros")),
        (m) => m.split(", ").length === 3,
      );
      expect(await texto(ana.p, sel("mensaje-sistema"))).toContain("creó el grupo «Equipo»");

      // Beto opens it from his groups tab and writes; Ana sees the typing line and the message.
      await beto.p.bringToFront();
      await abrirPanelAmigos(beto.p);
      await pulsar(beto.p, "pestana-grupos");
      await pulsar(beto.p, `grupo-${grupo.id}`);
      await beto.p.waitForSelector(sel(`ventana-grupo-${grupo.id}`));
      await beto.p.focus(sel("compositor-texto"));
      await beto.p.keyboard.type("hola equipo");
      expect(await texto(ana.p, sel("escribiendo"))).toBe(`${nombre(beto)} escribiendo…`);
      await beto.p.keyboard.press("Enter");
      await esperarQue(
        () => burbujas(ana.p),
        (b) => b.includes("hola equipo"),
      );

      // Ana answers; with the window in front, Beto reads it at once: one of two others read it.
      await ana.p.bringToFront();
      await escribirYMandar(ana.p, "dale");
      await beto.p.bringToFront();
      await esperarQue(
        () => textos(ana.p, `${sel("chat-mensajes")} ${sel("burbuja-hora")}`),
        (h) => h.some((x) => x.endsWith(" · Leído por 1")),
      );
      await capturar(ana.p, "chat-grupo-es-1280x800");
      await pulsar(ana.p, "grupo-info");
      expect(await texto(ana.p, sel("grupo-cupo"))).toBe("3 de 20 miembros");
      expect(await ana.p.$(sel("grupo-denunciar"))).toBeNull();
      await capturar(ana.p, "chat-grupo-info-es-1280x800");
      expect(await capasTransparentes(ana.p, [".modal", sel("franja-chat")])).toEqual([]);
      // A member's menu opens at its button, by the window's right edge: it stays inside the window.
      await pulsar(ana.p, "miembro-menu");
      await ana.p.waitForSelector(sel("menu-contextual"));
      await capturar(ana.p, "chat-grupo-miembro-es-1280x800");
      expect(await fueraDeLaVentana(ana.p, sel("menu-contextual"))).toEqual([]);
    },
    LARGO,
  );
});

describe("chat windows on screen", () => {
  it.each(PANTALLAS)(
    "%s at %ix%i",
    async (idioma, ancho, alto) => {
      const [ana, beto] = await dosAmigos(entorno, { idioma, ancho, alto }, { idioma });
      entorno.plataforma.control.mandarDirecto(beto.email, ana.email, "¿Jugamos una partida esta noche?");
      const lateral = await ana.p.$eval(sel("barra-lateral"), (e) => e.getBoundingClientRect().right);
      const izquierdaFranja = () => ana.p.$eval(sel("franja-chat"), (e) => e.getBoundingClientRect().left);
      await ana.p.bringToFront();
      await abrirPanelAmigos(ana.p);
      await pulsar(ana.p, `amigo-${beto.usuarioId}`);
      await ana.p.waitForSelector(sel("franja-chat"));
      if (ancho <= 980) {
        // No room for a window between the sidebar and the panel: the strip keeps its tabs there, and a tab
        // makes way for its window by closing the panel.
        expect(await ana.p.$(sel(`ventana-chat-${beto.usuarioId}`))).toBeNull();
        expect(await izquierdaFranja()).toBeGreaterThanOrEqual(lateral + 16);
        await capturar(ana.p, `chat-pestanas-${idioma}-${ancho}x${alto}`);
        await pulsar(ana.p, `pestana-chat-${beto.usuarioId}`);
        await ana.p.waitForSelector(sel("panel-amigos"), { hidden: true });
      }
      await ana.p.waitForSelector(sel(`ventana-chat-${beto.usuarioId}`));
      expect(await izquierdaFranja()).toBeGreaterThanOrEqual(lateral + 16);
      await esperarQue(
        () => burbujas(ana.p),
        (b) => b.length === 1,
      );
      await escribirYMandar(ana.p, "Dale, a las 22 entro. Te paso el link: https://velquora.com/juegos/sendero");
      await esperarQue(
        () => burbujas(ana.p),
        (b) => b.length === 2,
      );
      const franja = await ana.p.$eval(sel("franja-chat"), (e) => {
        const r = e.getBoundingClientRect();
        return {
          derecha: window.innerWidth - r.right,
          abajo: window.innerHeight - r.bottom,
          ancho: r.width,
          alto: r.height,
        };
      });
      expect(franja.ancho).toBe(380);
      // Short enough to leave the page's last controls a band under its first 120 px.
      expect(franja.alto).toBe(Math.min(500, alto - 66 - (14 + 26 + 64 + 120)));
      expect(franja.abajo).toBe(66);
      expect(franja.derecha).toBe(ancho > 980 ? 360 : 18);
      await capturar(ana.p, `chat-${idioma}-${ancho}x${alto}`);
      expect(await capasTransparentes(ana.p, [sel("franja-chat")])).toEqual([]);

      // The friend's menu on their message (copy, profile and the rest) opened at the foot of the last bubble, by
      // the window's bottom edge once the list is full: it stays inside the window.
      for (let i = 1; i <= 6; i++) entorno.plataforma.control.mandarDirecto(beto.email, ana.email, `Mensaje ${i}`);
      await esperarQue(
        () => burbujas(ana.p),
        (b) => b.length === 8,
      );
      const ultima = await ana.p.$$eval(`${sel("chat-mensajes")} [data-prueba^="burbuja-"]`, (bs) => {
        const r = bs[bs.length - 1].getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.bottom - 3 };
      });
      await ana.p.mouse.click(ultima.x, ultima.y, { button: "right" });
      await ana.p.waitForSelector(sel("menu-contextual"));
      await capturar(ana.p, `chat-menu-${idioma}-${ancho}x${alto}`);
      expect(await fueraDeLaVentana(ana.p, sel("menu-contextual"))).toEqual([]);
      await ana.p.keyboard.press("Escape");
      await ana.p.waitForSelector(sel("menu-contextual"), { hidden: true });

      // A toast for another conversation stays off the strip, beside the friends panel open or closed.
      const caro = await entorno.abrir({ idioma });
      entorno.plataforma.control.hacerAmigos(ana.email, caro.email);
      await caro.p.close();
      const cajas = () =>
        ana.p.evaluate(() =>
          ["[data-prueba=avisos]", "[data-prueba=franja-chat]"].map((s) => {
            const r = document.querySelector(s)!.getBoundingClientRect();
            return { izquierda: r.left, derecha: r.right, arriba: r.top, abajo: r.bottom };
          }),
        );
      const seTocan = ([a, b]: Awaited<ReturnType<typeof cajas>>) =>
        a.izquierda < b.derecha && b.izquierda < a.derecha && a.arriba < b.abajo && b.arriba < a.abajo;
      for (const panelAbierto of [true, false]) {
        if (((await ana.p.$(sel("panel-amigos"))) === null) === panelAbierto) await pulsar(ana.p, "boton-amigos");
        await ana.p.waitForSelector(sel("panel-amigos"), { hidden: !panelAbierto });
        // Long enough to make the toast as wide as it may be.
        const mensaje = `¿Y mañana? ${panelAbierto} Armamos partida con los del grupo a las diez, falta uno para el equipo.`;
        entorno.plataforma.control.mandarDirecto(caro.email, ana.email, mensaje);
        await esperarQue(
          () => textos(ana.p, sel("aviso-flotante-texto")),
          (t) => t.some((x) => x.includes(`¿Y mañana? ${panelAbierto}`)),
        );
        const [aviso] = await cajas();
        expect(seTocan(await cajas())).toBe(false);
        expect(aviso.izquierda).toBeGreaterThanOrEqual(214);
        expect(aviso.abajo).toBeLessThanOrEqual(alto - 56);
      }
      await capturar(ana.p, `chat-aviso-${idioma}-${ancho}x${alto}`);
    },
    LARGO,
  );
});

describe("a chat hidden behind the friends panel of a narrow window", () => {
  it(
    "a message in it stays unread and alerts until its tab draws the window, which reads it",
    async () => {
      const [ana, beto] = await dosAmigos(entorno, { ancho: 900, alto: 700 });
      const control = entorno.plataforma.control;
      const leido = `/comunidad/chat/${beto.usuarioId}/leido`;
      await ana.p.bringToFront();
      await abrirPanelAmigos(ana.p);
      // Opened from the panel: only the strip's tabs fit beside it, and nothing is read.
      await pulsar(ana.p, `amigo-${beto.usuarioId}`);
      await ana.p.waitForSelector(sel(`pestana-chat-${beto.usuarioId}`));
      expect(await ana.p.$(sel(`ventana-chat-${beto.usuarioId}`))).toBeNull();
      const { id } = control.mandarDirecto(beto.email, ana.email, "¿Estás para una partida?");
      await esperarQue(
        () => texto(ana.p, `${sel(`pestana-chat-${beto.usuarioId}`)} ${sel("pestana-no-leidos")}`),
        (t) => t === "1",
      );
      expect(await texto(ana.p, `${sel(`amigo-${beto.usuarioId}`)} ${sel("no-leidos")}`)).toBe("1");
      await esperarQue(
        () => textos(ana.p, sel("aviso-flotante-texto")),
        (t) => t.some((x) => x.includes("¿Estás para una partida?")),
      );
      expect(control.registro(leido)).toEqual([]);
      expect(control.mensajesDirectos(beto.email, ana.email).find((m) => m.id === id)?.leido).toBeNull();

      // Its tab makes way by closing the panel: the window is drawn, and what it shows is read.
      await pulsar(ana.p, `pestana-chat-${beto.usuarioId}`);
      await ana.p.waitForSelector(sel(`ventana-chat-${beto.usuarioId}`));
      await esperarQue(
        () => control.mensajesDirectos(beto.email, ana.email).find((m) => m.id === id)?.leido ?? null,
        (l) => l !== null,
      );
      expect(await ana.p.$(`${sel(`pestana-chat-${beto.usuarioId}`)} ${sel("pestana-no-leidos")}`)).toBeNull();
    },
    LARGO,
  );
});

describe("a message not sent when the page went offline", () => {
  it(
    "marks the friend's row once back, its chat closed; the chat shows it failed, and a Retry sends it and clears the mark",
    async () => {
      const [ana, beto] = await dosAmigos(entorno);
      const control = entorno.plataforma.control;
      const marca = `${sel(`amigo-${beto.usuarioId}`)} ${sel("no-enviado")}`;
      await abrirChat(ana, beto);
      control.comunidadApagada(true);
      try {
        await escribirYMandar(ana.p, "¿Seguís ahí?");
        await ana.p.waitForSelector(sel("burbuja-falla"));
      } finally {
        control.comunidadApagada(false);
      }
      // Offline: the chat windows close, and nothing else shows the message.
      await pulsar(ana.p, "conexion");
      await ana.p.waitForSelector(sel("barra-sin-conexion"));
      await ana.p.waitForSelector(sel("franja-chat"), { hidden: true });
      await pulsar(ana.p, "barra-volver");
      await ana.p.waitForSelector(sel("barra-sin-conexion"), { hidden: true });
      await abrirPanelAmigos(ana.p);
      const nombre = await (await ana.p.waitForSelector(marca))!.evaluate((e) => e.getAttribute("aria-label"));
      expect(nombre).toBe("Hay un mensaje sin mandar");

      await pulsar(ana.p, `amigo-${beto.usuarioId}`);
      await ana.p.waitForSelector(`${sel(`ventana-chat-${beto.usuarioId}`)} ${sel("burbuja-falla")}`);
      await pulsar(ana.p, "reintentar");
      await esperarQue(
        () => control.mensajesDirectos(ana.email, beto.email).map((m) => m.texto),
        (t) => t.length === 1 && t[0] === "¿Seguís ahí?",
      );
      await esperarQue(
        () => ana.p.$(marca),
        (x) => x === null,
      );
      expect(await ana.p.$(sel("burbuja-falla"))).toBeNull();
    },
    LARGO,
  );
});
