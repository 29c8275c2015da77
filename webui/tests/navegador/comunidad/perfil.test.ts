// A player's profile and the profile picture dialog in Chromium, against the local platform: the relation
// buttons through every relation, reports, the gallery, the change limit, and an own picture cropped,
// encoded and uploaded for real.
import { mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { ElementHandle, Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import { capasTransparentes, capturar, esperarQue, pulsar, texto } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import type { Respuestas } from "../../shellFalso";
import { amigosDesdeAntes, PANTALLAS } from "./ventanas";

const entorno = usarEntornoJuegos();
const LARGO = 90_000;
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const nombre = (v: { email: string }) => v.email.split("@")[0];

/** The shell's upload command, as the shell does it: the bytes PUT at the address with the given type. */
const conSubida: Respuestas = {
  subir_archivo: async ({ url, contentType, datos }) => {
    const r = await fetch(url, { method: "PUT", headers: { "Content-Type": contentType }, body: Buffer.from(datos) });
    if (!r.ok) throw new Error(`El almacenamiento rechazó la subida (${r.status}).`);
    return null;
  },
};

async function api(ruta: string, token: string, metodo = "GET", cuerpo?: unknown) {
  const r = await fetch(entorno.plataforma.direcciones.api + ruta, {
    method: metodo,
    headers: { Authorization: `Bearer ${token}`, ...(cuerpo ? { "Content-Type": "application/json" } : {}) },
    body: cuerpo ? JSON.stringify(cuerpo) : undefined,
  });
  expect(r.status).toBeLessThan(300);
}

/** Opens the friend's profile from the friends panel's menu. */
async function abrirPerfil(p: Page) {
  if (!(await p.$(sel("panel-amigos")))) await pulsar(p, "boton-amigos");
  await esperarQue(
    () => p.$$(`${sel("lista-amigos")} li[data-seccion]`),
    (l) => l.length > 0,
  );
  await pulsar(p, "menu-amigo");
  await pulsar(p, "menu-ver-perfil");
  await p.waitForSelector(sel("perfil-usuario"));
}

const botones = (p: Page) =>
  p.$$eval('[data-prueba="perfil-botones"] button', (b) => b.map((x) => x.getAttribute("data-prueba")));

/** The report dialog opens and closes with Escape: only it closes, and the profile reads again. */
async function recargarPorReporte(p: Page) {
  await pulsar(p, "perfil-reportar");
  await p.waitForSelector(sel("motivo-reporte"));
  expect(await p.$(sel("perfil"))).toBeNull();
  await p.keyboard.press("Escape");
  await p.waitForSelector(sel("perfil"));
  expect(await p.$(sel("motivo-reporte"))).toBeNull();
}

async function esperarBotones(p: Page, esperados: string[]) {
  await esperarQue(
    () => botones(p),
    (b) => JSON.stringify(b) === JSON.stringify(esperados),
  );
}

describe("player profile", () => {
  it(
    "follows the relation through friend, stranger, sent, received, blocked and private",
    async () => {
      const [ana, beto] = await amigosDesdeAntes(entorno);
      entorno.plataforma.control.perfilesDatos(beto.email, {
        jams: [
          {
            tipo: "ganador",
            puesto: 2,
            jam: { slug: "jam-invierno", nombre: "Jam de invierno" },
            juego: { nombre: "Nieve" },
            equipo: "Los Pingüinos",
          },
          {
            tipo: "participante",
            jam: { slug: "jam-otono", nombre: "Jam de otoño" },
            juego: { nombre: "Hojas" },
            equipo: "Solo",
          },
        ],
        juegos: [
          {
            slug: "sendero-helado",
            nombre: "Sendero Helado",
            horas: 12.345,
            ultimaVez: new Date(Date.now() - 86_400_000).toISOString(),
            logros: { obtenidos: 3, total: 4 },
          },
        ],
        ultimoJuego: { nombre: "Sendero Helado", ultimaVez: new Date(Date.now() - 86_400_000).toISOString() },
        logros: { total: 3, recientes: [{ nombre: "Primer paso", juego: "Sendero Helado", rareza: "raro" }] },
        totales: { juegos: 2, jugados: 1, horas: 12.345 },
      });
      const p = ana.p;
      await abrirPerfil(p);
      expect(await texto(p, sel("perfil-usuario"))).toBe(nombre(beto));
      await esperarBotones(p, ["perfil-mensaje", "perfil-reportar"]);
      expect(await p.$$eval(sel("perfil-jam"), (b) => b.map((x) => x.textContent?.trim()))).toEqual([
        "2.º puesto",
        "Participante",
      ]);
      expect(await texto(p, sel("perfil-barra-logros"))).toBe("3/4 logros");
      expect(await texto(p, '[data-prueba="perfil-juego"] .pf-juego-texto > span')).toContain(
        "12,3 h registradas · última sesión: ayer",
      );
      await capturar(p, "perfil-amigo-es-1280");

      // Beto ends the friendship: the next reading (after the report dialog) offers the request.
      await api(`/comunidad/amigos/${encodeURIComponent(ana.usuarioId)}`, beto.token, "DELETE");
      await recargarPorReporte(p);
      await esperarBotones(p, ["perfil-agregar", "perfil-reportar"]);
      await pulsar(p, "perfil-agregar");
      await esperarBotones(p, ["perfil-cancelar", "perfil-reportar"]);
      expect(await texto(p, sel("perfil-cancelar"))).toBe("Solicitud enviada · Cancelar solicitud");
      expect(await p.$eval(sel("perfil-cancelar"), (b) => b.getAttribute("title"))).toBe("Cancelar solicitud");
      expect(await p.$(sel("perfil-nota"))).not.toBeNull();
      await pulsar(p, "perfil-cancelar");
      await esperarBotones(p, ["perfil-agregar", "perfil-reportar"]);
      expect(entorno.plataforma.control.solicitudesDe(ana.email)).toEqual([]);

      // A request from Beto: accepted from the profile.
      await api("/comunidad/solicitudes", beto.token, "POST", { usuarioId: ana.usuarioId });
      await recargarPorReporte(p);
      await esperarBotones(p, ["perfil-aceptar", "perfil-rechazar", "perfil-reportar"]);
      await pulsar(p, "perfil-aceptar");
      await esperarBotones(p, ["perfil-mensaje", "perfil-reportar"]);

      // Blocked by Ana: no jams, no activity, but unblock and report stay.
      await api("/comunidad/bloqueos", ana.token, "POST", { usuarioId: beto.usuarioId });
      await recargarPorReporte(p);
      await p.waitForSelector(sel("perfil-bloqueado"));
      expect(await p.$(sel("perfil-jams"))).toBeNull();
      await esperarBotones(p, ["perfil-desbloquear", "perfil-reportar"]);
      await capturar(p, "perfil-bloqueado-es-1280");
      await pulsar(p, "perfil-desbloquear");
      await esperarBotones(p, ["perfil-agregar", "perfil-reportar"]);

      // Private to strangers: level, e-mail and buttons, no activity.
      await api("/comunidad/privacidad", beto.token, "PATCH", { perfilPublico: false });
      await recargarPorReporte(p);
      await p.waitForSelector(sel("perfil-privado"));
      expect(await p.$(sel("perfil-juego"))).toBeNull();
      expect(await texto(p, sel("perfil-nivel"))).toBe("1");
      expect(await texto(p, sel("perfil-email"))).toBe("Mail verificado");
      await p.setViewport({ width: 900, height: 700 });
      await capturar(p, "perfil-privado-es-900");

      // Escape with nothing over it closes the profile and leaves the place.
      await p.keyboard.press("Escape");
      await esperarQue(
        () => p.$(sel("perfil")),
        (x) => x === null,
      );
    },
    LARGO,
  );

  it(
    "sends a message from a friend's profile, reports the photo, and shows failures in place of the body",
    async () => {
      const [ana, beto] = await amigosDesdeAntes(
        entorno,
        { idioma: "en", ancho: 900, alto: 700, respuestas: conSubida },
        { respuestas: conSubida },
      );
      // Beto's own picture, uploaded by the real flow, to report.
      await subirFoto(beto.p);

      const p = ana.p;
      await abrirPerfil(p);
      await esperarBotones(p, ["perfil-mensaje", "perfil-reportar", "perfil-reportarFoto"]);
      await capturar(p, "perfil-amigo-en-900");
      await pulsar(p, "perfil-reportarFoto");
      await p.type(sel("motivo-reporte"), "foto ofensiva");
      await pulsar(p, "mandar-reporte");
      await p.waitForSelector(sel("reporte-hecho"));
      await p.keyboard.press("Escape");
      await p.waitForSelector(sel("perfil"));
      expect(entorno.plataforma.control.reportes().slice(-1)[0]).toMatchObject({
        usuarioId: beto.usuarioId,
        motivo: "foto ofensiva",
        avatar: true,
      });

      await pulsar(p, "perfil-mensaje");
      await p.waitForSelector(sel("chat-nombre"));
      expect(await p.$(sel("perfil"))).toBeNull();

      // Failures: the community off (5xx), the platform down (offline), and a player who is gone (404).
      await abrirPerfil(p);
      entorno.plataforma.control.comunidadApagada(true);
      await pulsar(p, "perfil-reportar");
      await p.keyboard.press("Escape");
      await p.waitForSelector(sel("perfil-error"));
      expect(await texto(p, sel("perfil-error"))).toBe("La comunidad está apagada por mantenimiento.");
      expect(await p.$(sel("perfil-juego"))).toBeNull();
      entorno.plataforma.control.comunidadApagada(false);
      await recargarPorReporte(p);
      await esperarQue(
        () => p.$(sel("perfil-error")),
        (x) => x === null,
      );
      await api("/comunidad/bloqueos", beto.token, "POST", { usuarioId: ana.usuarioId });
      await recargarPorReporte(p);
      await p.waitForSelector(sel("perfil-error"));
      expect(await texto(p, sel("perfil-error"))).toBe("No existe ese jugador.");
      await capturar(p, "perfil-error-en-900");
      expect(await capasTransparentes(p, [sel("perfil")])).toEqual([]);
      await p.keyboard.press("Escape");
      await abrirAvatares(p);
      await capturar(p, "avatares-en-900");
      expect(await capasTransparentes(p, [sel("avatares")])).toEqual([]);
    },
    LARGO,
  );
});

describe("the profile picture dialog on screen", () => {
  it.each(PANTALLAS)("in %s at %ix%i keeps its size and place on every tab", async (idioma, ancho, alto) => {
    const { p } = await entorno.abrir({ idioma, ancho, alto });
    await abrirAvatares(p);
    const cajas = [];
    for (const pestana of ["velquora", "juegos", "personalizada"]) {
      await pulsar(p, `avatar-pestana-${pestana}`);
      await p.waitForSelector(`${sel(`avatar-pestana-${pestana}`)}[aria-selected="true"]`);
      await capturar(p, `avatares-${pestana}-${idioma}-${ancho}x${alto}`);
      cajas.push(await p.$eval(sel("avatares"), (e) => e.getBoundingClientRect().toJSON() as DOMRect));
    }
    expect(cajas.slice(1)).toEqual([cajas[0], cajas[0]]);
    expect([cajas[0].top >= 0, cajas[0].bottom <= alto]).toEqual([true, true]);
  });
});

/** A 1000 x 500 PNG drawn in the page: its left half red, its right half blue. */
async function pngDosColores(p: Page): Promise<string> {
  const base64 = await p.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = 1000;
    c.height = 500;
    const x = c.getContext("2d")!;
    x.fillStyle = "#ff0000";
    x.fillRect(0, 0, 500, 500);
    x.fillStyle = "#0000ff";
    x.fillRect(500, 0, 500, 500);
    return c.toDataURL("image/png").split(",")[1];
  });
  const carpeta = await mkdtemp(join(tmpdir(), "velquora-foto-"));
  const ruta = join(carpeta, "dos-colores.png");
  await writeFile(ruta, Buffer.from(base64, "base64"));
  return ruta;
}

async function elegirArchivo(p: Page, ruta: string) {
  const campo = (await p.$(sel("avatar-archivo"))) as ElementHandle<HTMLInputElement>;
  await campo.uploadFile(ruta);
}

async function abrirAvatares(p: Page) {
  await pulsar(p, "usuario-foto");
  await p.waitForSelector(sel("avatar-cambios"));
}

async function subirFoto(p: Page) {
  await abrirAvatares(p);
  await pulsar(p, "avatar-pestana-personalizada");
  await elegirArchivo(p, await pngDosColores(p));
  await p.waitForSelector(`${sel("recorte-subir")}:not([disabled])`);
  await pulsar(p, "recorte-subir");
  await p.waitForSelector(sel("avatar-propia-imagen"));
  await esperarQue(
    () => p.$(sel("recorte")),
    (x) => x === null,
  );
  await pulsar(p, "avatar-cerrar");
}

describe("the games a profile names", () => {
  it("bear the catalogue's title in English, named by slug or by the Spanish name alone", async () => {
    const [ana, beto] = await amigosDesdeAntes(entorno, { idioma: "en" });
    const ayer = new Date(Date.now() - 86_400_000).toISOString();
    entorno.plataforma.control.perfilesDatos(beto.email, {
      jams: [
        {
          tipo: "participante",
          jam: { slug: "jam-invierno", nombre: "Jam de invierno" },
          juego: { nombre: "Sendero Helado" },
          equipo: "Solo",
        },
      ],
      juegos: [{ slug: "sendero-helado", nombre: "Sendero Helado", horas: 2, ultimaVez: ayer }],
      ultimoJuego: { nombre: "Sendero Helado", ultimaVez: ayer },
      logros: { total: 1, recientes: [{ nombre: "Primer paso", juego: "Sendero Helado", rareza: "raro" }] },
    });
    await abrirPerfil(ana.p);
    await ana.p.waitForSelector(sel("perfil-ultimo-juego"));
    const nombres = await ana.p.evaluate(() => [
      ...["perfil-jams", "perfil-juego", "perfil-ultimo-juego"].map(
        (s) => document.querySelector(`[data-prueba="${s}"]`)!.textContent,
      ),
      document.querySelector('[data-prueba="perfil-logro"]')!.getAttribute("title"),
    ]);
    expect(nombres.map((n) => [n?.includes("Icy Trail"), n?.includes("Sendero")])).toEqual(
      Array(4).fill([true, false]),
    );
    await capturar(ana.p, "perfil-juegos-en-1280");
  });
});

describe("one's own profile", () => {
  const NOTA = { es: "Este es tu perfil.", en: "This is your profile." };
  it.each(PANTALLAS)(
    "opened from one's own news comment in %s at %ix%i: the own note, no relation or report buttons",
    async (idioma, ancho, alto) => {
      entorno.plataforma.control.noticiasSembrar();
      const yo = await entorno.abrir({ idioma, ancho, alto });
      const { p } = yo;
      await pulsar(p, "nota-sendero-parche");
      await p.waitForSelector(sel("noticia-titular"));
      await p.type(sel("campo-mencion-texto"), "Yo también lo probé");
      await p.keyboard.press("Enter");
      await pulsar(p, "comentario-autor");
      await p.waitForSelector(sel("perfil-usuario"));
      expect(await texto(p, sel("perfil-usuario"))).toBe(nombre(yo));
      expect(await texto(p, sel("perfil-propio"))).toBe(NOTA[idioma]);
      expect(await botones(p)).toEqual([]);
      expect(await p.$$(`${sel("perfil")} button.danger`)).toEqual([]);
      await capturar(p, `perfil-propio-${idioma}-${ancho}x${alto}`);
      await p.keyboard.press("Escape");
      await esperarQue(
        () => p.$(sel("perfil")),
        (d) => d === null,
      );
      expect(await p.$(sel("noticia-titular"))).not.toBeNull();
    },
    LARGO,
  );
});

describe("profile picture", () => {
  it(
    "chooses an avatar, refuses locked ones, runs out of changes and goes back to the default",
    async () => {
      const ana = await entorno.abrir();
      const p = ana.p;
      await abrirAvatares(p);
      expect(await texto(p, sel("avatar-cambios"))).toBe("Cambios disponibles hoy: 5 de 5");
      await capturar(p, "avatares-es-1280");
      await pulsar(p, "avatar-vq-nebulosa");
      expect(await p.$eval(sel("avatar-usar"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
      expect(await texto(p, sel("avatar-progreso"))).toBe("0 de 1,5 horas");
      await pulsar(p, "avatar-vq-cometa");
      await pulsar(p, "avatar-usar");
      await p.waitForSelector(sel("avatar-es-actual"));
      expect(await texto(p, sel("avatar-cambios"))).toBe("Cambios disponibles hoy: 4 de 5");
      await esperarQue(
        () => p.$eval('[data-prueba="usuario-foto"] img', (i) => i.getAttribute("src")).catch(() => ""),
        (src) => /vq-cometa/.test(src ?? ""),
      );

      entorno.plataforma.control.avataresGastarCambios(ana.email, 5);
      await pulsar(p, "avatar-cerrar");
      await abrirAvatares(p);
      expect(await texto(p, sel("avatar-cambios"))).toBe("Ya hiciste 5 cambios hoy. Probá mañana.");
      expect(await p.$eval(sel("avatar-cambios"), (e) => e.classList.contains("rojo"))).toBe(true);
      await pulsar(p, "avatar-vq-estrella");
      expect(await p.$eval(sel("avatar-usar"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
      await pulsar(p, "avatar-pestana-personalizada");
      expect(await p.$eval(sel("avatar-subir"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
      await pulsar(p, "avatar-predeterminado");
      await esperarQue(
        () => p.$(sel("avatar-predeterminado")),
        (x) => x === null,
      );
      await esperarQue(
        () => p.$('[data-prueba="usuario-foto"] img'),
        (x) => x === null,
      );
    },
    LARGO,
  );

  it(
    "uploads a real PNG as a 512 x 512 WebP of what the frame showed; refuses a 6 MB PNG and a GIF before the platform",
    async () => {
      const ana = await entorno.abrir({ idioma: "en", respuestas: conSubida });
      const p = ana.p;
      await abrirAvatares(p);
      await pulsar(p, "avatar-pestana-personalizada");

      const carpeta = await mkdtemp(join(tmpdir(), "velquora-malos-"));
      await writeFile(join(carpeta, "grande.png"), Buffer.alloc(6 * 1024 * 1024));
      await writeFile(join(carpeta, "anim.gif"), Buffer.from("GIF89a"));
      const subidas = () => entorno.plataforma.control.registro("/avatar/personalizado/subida").length;
      const subidasAntes = subidas();
      await elegirArchivo(p, join(carpeta, "grande.png"));
      expect(await texto(p, sel("avatar-error"))).toBe("The image is larger than 5 MB.");
      await elegirArchivo(p, join(carpeta, "anim.gif"));
      expect(await texto(p, sel("avatar-error"))).toBe("That file is not a PNG, JPG or WebP image.");
      expect(await p.$(sel("recorte"))).toBeNull();
      expect(subidas()).toBe(subidasAntes);

      await elegirArchivo(p, await pngDosColores(p));
      await p.waitForSelector(`${sel("recorte-subir")}:not([disabled])`);
      const img = await p.$eval(sel("recorte-imagen"), (i) => {
        const e = i as HTMLImageElement;
        return { w: e.style.width, h: e.style.height, t: e.style.transform };
      });
      expect(img).toEqual({ w: "600px", h: "300px", t: "translate(-150px, 0px)" });
      await capturar(p, "avatares-recorte-en-1280");
      await pulsar(p, "recorte-subir");
      await p.waitForSelector(sel("avatar-propia-imagen"));
      expect(await p.$(sel("avatar-error"))).toBeNull();
      await capturar(p, "avatares-propia-en-1280");

      const guardada = entorno.plataforma.control.avataresFotoPropia(ana.email);
      expect(guardada?.subarray(0, 4).toString("ascii")).toBe("RIFF");
      expect(guardada?.subarray(8, 12).toString("ascii")).toBe("WEBP");
      const decodificada = await p.evaluate(async (b64: string) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const mapa = await createImageBitmap(new Blob([bytes], { type: "image/webp" }));
        const c = document.createElement("canvas");
        c.width = mapa.width;
        c.height = mapa.height;
        const x = c.getContext("2d")!;
        x.drawImage(mapa, 0, 0);
        const pixel = (px: number, py: number) => Array.from(x.getImageData(px, py, 1, 1).data.slice(0, 3));
        return { ancho: mapa.width, alto: mapa.height, izquierda: pixel(128, 256), derecha: pixel(384, 256) };
      }, guardada!.toString("base64"));
      expect([decodificada.ancho, decodificada.alto]).toEqual([512, 512]);
      // The frame showed the middle of the picture: red on its left half, blue on its right.
      const [ri, gi, bi] = decodificada.izquierda;
      const [rd, gd, bd] = decodificada.derecha;
      expect(ri > 200 && gi < 60 && bi < 60).toBe(true);
      expect(rd < 60 && gd < 60 && bd > 200).toBe(true);
    },
    LARGO,
  );

  it(
    "shows the gallery's failures and a later good load clears them",
    async () => {
      const ana = await entorno.abrir({ ancho: 900, alto: 700 });
      const p = ana.p;
      entorno.plataforma.control.comunidadApagada(true);
      await pulsar(p, "usuario-foto");
      await p.waitForSelector(sel("avatar-error"));
      expect(await texto(p, sel("avatar-error"))).toBe("La comunidad está apagada por mantenimiento.");
      entorno.plataforma.control.comunidadApagada(false);
      await pulsar(p, "avatar-cerrar");
      await abrirAvatares(p);
      expect(await p.$(sel("avatar-error"))).toBeNull();
      await capturar(p, "avatares-es-900");
      await pulsar(p, "avatar-vq-cometa");
      entorno.plataforma.control.caer();
      await pulsar(p, "avatar-usar");
      await p.waitForSelector(sel("avatar-error"));
      entorno.plataforma.control.levantar();
      await p.keyboard.press("Escape");
      await esperarQue(
        () => p.$(sel("avatares")),
        (x) => x === null,
      );
    },
    LARGO,
  );
});

describe("unlock announcements", () => {
  it(
    "the first look is silent; an avatar unlocked later is announced once, after an achievement, with a way to the dialog",
    async () => {
      const ana = await entorno.abrir();
      const p = ana.p;
      const clave = `velquora.avatares.desbloqueados.${ana.usuarioId}`;
      const vistos = () =>
        p.evaluate((k: string) => JSON.parse(localStorage.getItem(k) ?? "null") as string[] | null, clave);
      await esperarQue(vistos, (v) => Array.isArray(v) && v.length > 0);
      expect(await vistos()).toEqual(["vq-estrella", "vq-cometa"]);
      // The toasts' own words, without their action's.
      const anuncios = () =>
        p.$$eval(sel("aviso-flotante-texto"), (e) =>
          e
            .map((x) =>
              [...x.childNodes]
                .filter((n) => n.nodeType === Node.TEXT_NODE)
                .map((n) => n.textContent)
                .join("")
                .trim(),
            )
            .filter((t) => t.includes("avatar desbloqueado")),
        );
      expect(await anuncios()).toEqual([]);

      entorno.plataforma.control.avataresDesbloquear(ana.email, "vq-aurora");
      const logro = { tipo: "logro", datos: { nombre: "Primer paso", juego: "Astro", rareza: "comun" } };
      entorno.plataforma.control.notificar(ana.email, logro);
      await esperarQue(anuncios, (a) => a.length === 1);
      expect(await anuncios()).toEqual(["¡Nuevo avatar desbloqueado! «Aurora»"]);
      await esperarQue(vistos, (v) => v?.includes("vq-aurora") === true);

      // Another achievement with nothing new, then one more with two new unlocks: the checks run in order, so a
      // repeated announcement would stand before the new one.
      entorno.plataforma.control.notificar(ana.email, logro);
      entorno.plataforma.control.avataresHoras(ana.email, "sendero-helado", 2);
      entorno.plataforma.control.notificar(ana.email, logro);
      await esperarQue(anuncios, (a) => a.length >= 3);
      expect(await anuncios()).toEqual([
        "¡Nuevo avatar desbloqueado! «Aurora»",
        "¡Nuevo avatar desbloqueado! «Nebulosa»",
        "¡Nuevo avatar desbloqueado! «Búho nival»",
      ]);

      const accion = await p.$$eval(sel("aviso-flotante"), (avisos) => {
        const i = avisos.findIndex((a) => a.textContent?.includes("avatar desbloqueado"));
        (avisos[i].querySelector('[data-prueba="aviso-flotante-accion"]') as HTMLElement).click();
        return avisos[i].querySelector('[data-prueba="aviso-flotante-accion"]')?.textContent;
      });
      expect(accion).toBe("Verlo");
      await p.waitForSelector(sel("avatar-cambios"));
    },
    LARGO,
  );
});
