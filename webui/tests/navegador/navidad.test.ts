// The December event in Chromium over the platform fake: the window's dress while the event runs, the
// store's hero with and without a gift, and nothing at all outside the event's window.
import { afterEach, describe, expect, it } from "vitest";
import { versionLanzador } from "../../versionLanzador.mjs";
import { caja, capturar, esperarQue, pulsar, texto, textos } from "./entorno";
import { usarEntornoJuegos } from "./juegos/entorno";

// The snow is checked while its window is hidden behind another tab.
const entorno = usarEntornoJuegos({ conPestanas: true });
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const HORA = 3_600_000;
const iso = (ms: number) => new Date(ms).toISOString();

/** The page's clock and the event's window start at the same instant, noon of 15 December in the platform's time. */
const AHORA = Date.UTC(2026, 11, 15, 15);
const abrir = (o: Parameters<typeof entorno.abrir>[0] = {}) => entorno.abrir({ reloj: AHORA, ...o });

/** Today in the platform's calendar (three hours behind UTC). */
const diaDeHoy = () => new Date(AHORA - 3 * HORA).getUTCDate();

function evento({ desde = AHORA - 2 * 24 * HORA, hasta = AHORA + 2 * 24 * HORA, conRegalo = true } = {}) {
  const hoy = diaDeHoy();
  return {
    activo: true,
    desde: iso(desde),
    hasta: iso(hasta),
    calendario: Array.from({ length: 24 }, (_, i) => ({
      dia: i + 1,
      abierto: i + 1 < hoy || (conRegalo && i + 1 === hoy),
      juego: {
        slug: "sendero-helado",
        titulo: "Sendero Helado",
        genero: "Aventura",
        portada: "",
        capsula: "",
        banner: "",
        plataformas: ["linux-x64"],
      },
    })),
  };
}

afterEach(() => entorno.plataforma.control.navidadFijar(null));

describe("the December event", () => {
  it("while it runs: snow, the mark, the tree and the store's hero opening today's gift", async () => {
    entorno.plataforma.control.navidadFijar(evento());
    const { p } = await abrir();
    await p.waitForSelector(sel("nv-nieve"));
    expect(await p.$eval(sel("app"), (e) => e.classList.contains("navidad"))).toBe(true);
    expect(await texto(p, sel("nv-marca"))).toBe("Edición Navidad");
    expect(await p.$eval(sel("nv-nieve"), (e) => getComputedStyle(e).pointerEvents)).toBe("none");
    expect(await p.$(`${sel("barra-lateral")} ${sel("nv-arbol")}`)).not.toBeNull();
    const pedidos = entorno.plataforma.control.navidadPedidos();
    expect(pedidos[pedidos.length - 1]).toEqual({ launcher: versionLanzador(), autorizacion: null });

    await p.click(sel("seccion-tienda"));
    await p.waitForSelector(sel("nv-hero"));
    expect(await texto(p, sel("nv-dia"))).toBe(`Calendario de diciembre · Día ${Math.min(24, diaDeHoy())}`);
    expect(await texto(p, sel("nv-titulo"))).toBe("Sendero Helado");
    const cajas = await textos(p, `${sel("nv-caja")} strong`);
    expect(cajas).toEqual(
      Array.from({ length: Math.min(6, Math.max(0, 24 - diaDeHoy())) }, (_, i) => String(diaDeHoy() + 1 + i)),
    );
    await capturar(p, "navidad-tienda-es-1280");
    await pulsar(p, "nv-abrir");
    expect(await texto(p, sel("ficha-titulo"))).toBe("Sendero Helado");
    await p.goBack().catch(() => {});
  });

  it("the hero's snow moves while shown, and draws nothing while hidden or when motion is reduced", async () => {
    entorno.plataforma.control.navidadFijar(evento());
    const { p } = await abrir();
    await p.click(sel("seccion-tienda"));
    await p.waitForSelector(sel("nv-hero-copos"));
    // Every drawing of the snow clears its canvas first: counting the clears counts the frames.
    await p.evaluate(() => {
      const w = window as unknown as { dibujosNieve: number };
      w.dibujosNieve = 0;
      const original = CanvasRenderingContext2D.prototype.clearRect;
      CanvasRenderingContext2D.prototype.clearRect = function (...a) {
        w.dibujosNieve++;
        return original.apply(this, a);
      };
    });
    const dibujos = () => p.evaluate(() => (window as unknown as { dibujosNieve: number }).dibujosNieve);
    const imagen = () => p.$eval(sel("nv-hero-copos"), (c) => (c as HTMLCanvasElement).toDataURL());
    const espera = (ms: number) => new Promise((r) => setTimeout(r, ms));

    const antes = await imagen();
    expect(await p.$eval(sel("nv-hero-copos"), (c) => (c as HTMLCanvasElement).width)).toBeGreaterThan(0);
    await espera(2_200);
    expect(await imagen()).not.toBe(antes);
    expect(await dibujos()).toBeGreaterThanOrEqual(2);

    const delante = await p.browserContext().newPage();
    await delante.bringToFront();
    await p.waitForFunction(() => document.hidden);
    const oculta = await dibujos();
    await espera(2_500);
    expect(await dibujos()).toBe(oculta);
    await p.bringToFront();
    await esperarQue(dibujos, (n) => n > oculta);

    await p.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
    // The page hears of the change at its next frame's update; a frame asked for before it may still draw.
    await p.evaluate(
      () =>
        new Promise((listo) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(listo)))),
    );
    const quieta = await imagen();
    const reducida = await dibujos();
    await espera(2_500);
    expect(await dibujos()).toBe(reducida);
    expect(await imagen()).toBe(quieta);
  });

  it("the programs store has no hero; a day without a gift shows the generic heading", async () => {
    entorno.plataforma.control.navidadFijar(evento({ conRegalo: false }));
    const { p } = await abrir({ idioma: "en" });
    await p.click(sel("seccion-tienda"));
    await p.waitForSelector(sel("nv-hero"));
    expect(await texto(p, sel("nv-generico"))).toBe("A new gift every day until Christmas Eve");
    expect(await p.$eval(sel("nv-hero"), (e) => e.classList.contains("sin-regalo"))).toBe(true);
    expect(await p.$(sel("nv-regalo"))).toBeNull();
    await pulsar(p, "tienda-tipo-software");
    await p.waitForSelector('[data-prueba="tienda-tipo-software"][aria-selected="true"]');
    expect(await p.$(sel("nv-hero"))).toBeNull();
  });

  it.each([
    ["before its start", { desde: AHORA + HORA }],
    ["after its end", { desde: AHORA - 5 * 24 * HORA, hasta: AHORA - HORA }],
  ])("outside its window nothing is drawn: %s", async (_, ventana) => {
    entorno.plataforma.control.navidadFijar(evento(ventana));
    const { p } = await abrir();
    await p.click(sel("seccion-tienda"));
    await p.waitForSelector(sel("tienda-tipo-juego"));
    // The page holds the whole answer once its timing entry is listed; two frames later its state is drawn.
    await esperarQue(
      () => p.evaluate(() => performance.getEntriesByType("resource").some((e) => e.name.endsWith("/navidad"))),
      Boolean,
    );
    await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    for (const prueba of ["nv-nieve", "nv-marca", "nv-arbol", "nv-hero"]) expect(await p.$(sel(prueba))).toBeNull();
    expect(await p.$eval(sel("app"), (e) => e.classList.contains("navidad"))).toBe(false);
  });

  it("screens of the store with the hero in both languages and sizes; the tree gives way when short of room", async () => {
    entorno.plataforma.control.navidadFijar(evento());
    for (const idioma of ["es", "en"] as const) {
      for (const [ancho, alto] of [
        [1280, 800],
        [900, 700],
      ]) {
        const { p } = await abrir({ idioma, ancho, alto });
        await p.click(sel("seccion-tienda"));
        await p.waitForSelector(sel("nv-hero"));
        await capturar(p, `navidad-tienda-${idioma}-${ancho}`);
        // The gift the event names in Spanish bears the catalogue's title in the window's language.
        expect([await texto(p, sel("nv-titulo")), await texto(p, sel("nv-etiqueta"))]).toEqual(
          Array(2).fill(idioma === "es" ? "Sendero Helado" : "Icy Trail"),
        );
        // The sleigh flies in every size, clear of the text column.
        const trineo = await caja(p, sel("nv-trineo"));
        const columna = await caja(p, sel("nv-hero-texto"));
        expect(trineo.width).toBeGreaterThan(100);
        expect(trineo.x > columna.x + columna.width || trineo.y > columna.y + columna.height).toBe(true);
        const visible = await p.$eval(`${sel("nv-arbol")} svg`, (e) => getComputedStyle(e).display !== "none");
        const alto56 = await p.$eval(sel("nv-arbol"), (e) => e.getBoundingClientRect().height);
        expect(visible).toBe(alto56 > 56);
        if (ancho === 1280) {
          await p.$eval(".tarjeta", (e) => e.scrollIntoView());
          await capturar(p, `navidad-tarjetas-${idioma}`);
        }
        // The window's dress stays on the other pages; the hero belongs to the games store alone.
        await pulsar(p, "seccion-comunidad");
        await p.waitForSelector(["noticias-portada", "noticias-vacia", "noticias-error"].map(sel).join(","));
        expect(await p.$(sel("nv-hero"))).toBeNull();
        expect(await p.$(sel("nv-nieve"))).not.toBeNull();
        await capturar(p, `navidad-comunidad-${idioma}-${ancho}`);
        await entorno.cerrarVentanas();
      }
    }
  }, 180_000);
});
