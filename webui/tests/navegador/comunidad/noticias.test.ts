// The News tab in Chromium against the local platform: the front page after sign-in, sections, an article
// with its like, a comment with a mention, delete and report, the stories below drawn as they are scrolled to,
// a story beyond the front page's 60, and the failures of each screen.
import type { Page } from "puppeteer-core";
import { beforeEach, describe, expect, it } from "vitest";
import { bandasArte, caja, capturar, esperarQue, pulsar, recortesArte, texto, textos } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const LARGO = 60_000;

const pedidosDe = (ruta: string) => entorno.plataforma.control.registro(ruta).filter((p) => p.metodo === "GET").length;

async function abrirNota(p: Page, id: string) {
  await pulsar(p, `nota-${id}`);
  await p.waitForSelector(sel("noticia-titular"));
}

const fotoCargada = (p: Page, selector: string) =>
  esperarQue(
    () => p.$eval(selector, (i) => (i as HTMLImageElement).complete && (i as HTMLImageElement).naturalWidth),
    (ancho) => Number(ancho) > 0,
  );

describe("news", () => {
  beforeEach(() => entorno.plataforma.control.noticiasSembrar());

  it(
    "sign-in lands on the front page; sections filter; an article is liked, commented with a mention, and reported",
    async () => {
      const beto = await entorno.abrir();
      const ana = await entorno.abrir();
      const { p } = ana;
      await pulsar(p, "boton-amigos");
      entorno.plataforma.control.hacerAmigos(ana.email, beto.email);
      await p.waitForSelector(`${sel("lista-amigos")} li[data-seccion]`);
      await pulsar(p, "boton-amigos");
      expect(await texto(p, ".dr-cabecera-titulo")).toBe("Crónica de Velquora");
      expect(await texto(p, `${sel("pestana-noticias")}[aria-selected="true"]`)).toBe("Noticias");
      await p.waitForSelector(sel("nota-bienvenida-invierno"));
      expect(await p.$eval(sel("nota-bienvenida-invierno"), (b) => b.className)).toBe("dr-nota principal");
      expect(await textos(p, ".dr-costado .dr-titular")).toEqual([
        "Forja de Brasas 1.2 ya está disponible",
        "Un parche para el paso de montaña",
      ]);
      expect(await p.$$eval(".dr-columnas .dr-nota", (n) => n.length)).toBe(12);
      await fotoCargada(p, `${sel("nota-bienvenida-invierno")} .dr-foto-img`);

      await pulsar(p, "seccion-lanzamientos");
      expect(await textos(p, ".dr-nota .dr-volanta")).toEqual(["NUEVO · Forja de Brasas"]);
      await pulsar(p, "seccion-actualizaciones");
      expect(await textos(p, ".dr-nota .dr-titular")).toEqual(["Un parche para el paso de montaña"]);
      // Its own picture is http off the loopback: the game's banner is drawn instead.
      expect(await p.$eval(`${sel("nota-sendero-parche")} .dr-foto-img`, (i) => i.getAttribute("src"))).toMatch(
        /\/noticias-fotos\/sendero-helado$/,
      );
      await pulsar(p, "seccion-todas");

      await abrirNota(p, "sendero-parche");
      expect(await texto(p, sel("noticia-firma"))).toMatch(/^Por el equipo de Velquora Games · /);
      await p.waitForSelector(`${sel("noticia-megusta")}:not([disabled])`);
      await pulsar(p, "noticia-megusta");
      await p.waitForSelector(`${sel("noticia-megusta")}.on`);
      expect(await texto(p, `${sel("noticia-megusta")} b`)).toBe("1");

      await p.type(sel("campo-mencion-texto"), "Buen parche @" + beto.email.split("@")[0].slice(0, 4));
      await p.waitForSelector('[data-prueba="mencion-lista"] [role="option"]');
      await p.keyboard.press("Enter");
      await p.keyboard.press("Enter");
      const nombreBeto = beto.email.split("@")[0];
      await esperarQue(
        () => textos(p, ".dr-comentario .mencion"),
        (m) => m.includes(`@${nombreBeto}`),
      );
      expect(await p.$eval(sel("campo-mencion-texto"), (i) => (i as HTMLInputElement).value)).toBe("");
      expect(await texto(p, ".dr-comentarios h3")).toBe("Comentarios (1)");
      expect(await texto(beto.p, sel("campana-insignia"))).toBe("1");

      await pulsar(p, "comentario-borrar");
      await p.waitForSelector(sel("sin-comentarios"));
      expect(entorno.plataforma.control.noticiasComentarios("sendero-parche")).toEqual([]);

      // Back to the front page: the list is not asked again and the card took the new like.
      const listas = pedidosDe("/noticias");
      await pulsar(p, "noticia-volver");
      await p.waitForSelector(sel("noticias-portada"));
      expect(await texto(p, `${sel("nota-sendero-parche")} ${sel("nota-megusta")}`)).toBe("1");
      expect(pedidosDe("/noticias")).toBe(listas);

      await abrirNota(p, "bienvenida-invierno");
      expect(await texto(p, ".dr-comentario .dr-quitado")).toBe("Comentario quitado por la moderación.");
      expect(await textos(p, `.dr-comentario ${sel("comentario-autor")}`)).toEqual([
        "equipo",
        "Cuenta eliminada",
        "Cuenta eliminada",
      ]);
      await pulsar(p, "comentario-reportar");
      await p.type(sel("reporte-motivo"), "no");
      expect(await p.$eval(sel("reporte-enviar"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
      await p.type(sel("reporte-motivo"), " corresponde");
      await pulsar(p, "reporte-enviar");
      expect(await texto(p, sel("comentarios-estado"))).toBe("Gracias: el equipo de Velquora lo va a revisar.");
      expect(entorno.plataforma.control.noticiasReportes().map((r) => r.motivo)).toEqual(["no corresponde"]);
    },
    LARGO,
  );

  it(
    "the stories below the front page come in as the reader scrolls down: twelve at first, all 57 at the foot",
    async () => {
      const notas = Array.from({ length: 60 }, (_, i) => ({ id: `n-${i}`, titulo: `Nota ${i}` }));
      entorno.plataforma.control.noticiasSembrar(notas);
      const { p } = await entorno.abrir();
      await p.waitForSelector(sel("noticias-mas"));
      const debajo = () => p.$$eval(".dr-mas .dr-nota", (b) => b.map((x) => x.getAttribute("data-prueba")));
      expect(await debajo()).toEqual(notas.slice(3, 15).map((n) => `nota-${n.id}`));
      const alPie = await esperarQue(
        async () => {
          await p.$eval(sel("pagina"), (m) => m.scrollTo(0, m.scrollHeight));
          return debajo();
        },
        (l) => l.length === 57,
      );
      expect(alPie[alPie.length - 1]).toBe("nota-n-59");
      expect(await p.$(sel("noticias-mas-final"))).toBeNull();
      await capturar(p, "noticias-al-pie");
    },
    LARGO,
  );

  it(
    "a story beyond the first 60 is fetched alone when returned to; a removed one says it is no longer available",
    async () => {
      const { control } = entorno.plataforma;
      const nuevas = Array.from({ length: 60 }, (_, i) => ({ id: `n-${i}`, titulo: `Nota ${i}` }));
      control.noticiasSembrar([{ id: "vieja", titulo: "La vieja" }, ...nuevas.slice(0, 3)]);
      const { p } = await entorno.abrir();
      await abrirNota(p, "vieja");
      await pulsar(p, "seccion-biblioteca");
      // While away, sixty newer stories push it off the front page.
      control.noticiasSembrar([...nuevas, { id: "vieja", titulo: "La vieja", horas: 999 }]);
      const desde = control.registro().length;
      await pulsar(p, "atras");
      expect(await texto(p, sel("noticia-titular"))).toBe("La vieja");
      await p.waitForSelector(sel("sin-comentarios"));
      expect(
        control
          .registro()
          .slice(desde)
          .map((r) => `${r.metodo} ${r.ruta}`)
          .filter((r) => r.startsWith("GET /noticias"))
          .sort(),
      ).toEqual(["GET /noticias", "GET /noticias/vieja", "GET /noticias/vieja/comunidad"]);

      await pulsar(p, "seccion-biblioteca");
      control.noticiasSembrar(nuevas);
      await pulsar(p, "atras");
      expect(await texto(p, sel("noticia-no-disponible"))).toBe("Esta noticia ya no está disponible.");
      expect(await p.$$eval(`${sel("noticia")} button`, (b) => b.map((x) => x.getAttribute("data-prueba")))).toEqual([
        "noticia-volver",
      ]);
    },
    LARGO,
  );

  it(
    "the front page's failure shows the message and Retry; a lone story stands alone; an empty section says so",
    async () => {
      const { control } = entorno.plataforma;
      control.comunidadApagada(true);
      const { p } = await entorno.abrir();
      expect(await texto(p, sel("noticias-error"))).toBe("La comunidad está apagada por mantenimiento.");
      control.comunidadApagada(false);
      control.noticiasSembrar([{ id: "juego", titulo: "Solo de un juego", slug: "sendero-helado" }]);
      await pulsar(p, "noticias-reintentar");
      await p.waitForSelector(sel("nota-juego"));
      expect(await p.$(sel("noticias-error"))).toBeNull();
      expect(await p.$eval(sel("noticias-frente"), (f) => f.className)).toBe("dr-frente sola");
      expect(await p.$(sel("noticias-mas"))).toBeNull();
      await pulsar(p, "seccion-velquora");
      expect(await texto(p, sel("noticias-vacia"))).toBe("Todavía no hay noticias en esta sección.");

      // Offline the frame leaves the community for the library; the news are not drawn from anything old.
      control.caer();
      await pulsar(p, "seccion-todas");
      await pulsar(p, "seccion-biblioteca");
      await pulsar(p, "seccion-comunidad");
      await esperarQue(
        () => p.$(sel("noticias-portada")),
        (x) => x === null,
      );
      await capturar(p, "noticias-sin-conexion");
      control.levantar();
    },
    LARGO,
  );

  it(
    "a suspended reader sees the like button disabled with the reason and no comment box",
    async () => {
      const { p, email } = await entorno.abrir();
      await abrirNota(p, "forja-1-2");
      await p.waitForSelector(`${sel("noticia-megusta")}:not([disabled])`);
      entorno.plataforma.control.suspender(email, undefined, "spam");
      await esperarQue(
        () => p.$eval(sel("noticia-megusta"), (b) => [(b as HTMLButtonElement).disabled, b.getAttribute("title")]),
        ([apagado, titulo]) => apagado === true && titulo === "Tu cuenta está suspendida en la comunidad.",
      );
      expect(await p.$(sel("campo-mencion"))).toBeNull();
      expect(await texto(p, sel("comentar-no-puede"))).toBe("Tu cuenta está suspendida en la comunidad.");
      expect(await p.$(sel("comentario-reportar"))).toBeNull();
    },
    LARGO,
  );

  it(
    "pictures whole over a blurred copy filling their frames whatever their shape; a lead story without one shows the whole mark; a drop cap " +
      "leaves the next paragraph at the margin; in both languages and sizes",
    async () => {
      entorno.plataforma.control.noticiasSembrar([
        { id: "primera", titulo: "Una portada sin foto", texto: "Corta.\n\nEl segundo párrafo empieza en el margen." },
        { id: "ancha", titulo: "Una foto apaisada", texto: "Corta.\n\nSigue.", foto: "ancha" },
        { id: "alta", titulo: "Una foto vertical", foto: "alta" },
        { id: "ancha-2", titulo: "Otra apaisada", foto: "ancha" },
        { id: "alta-2", titulo: "Otra vertical", foto: "alta" },
        { id: "propia", titulo: "Una foto propia", foto: "propia" },
      ]);
      const fotos = (dentro: string) => `${sel(dentro)} ${sel("nota-foto")}`;
      // Loaded, and the frame after: a picture's blurred copy is shown once its load has said it leaves bands.
      const cargadas = async (p: Page, dentro: string) => {
        await p.waitForFunction(
          (s: string) => [...document.querySelectorAll<HTMLImageElement>(s)].every((i) => i.complete),
          {},
          fotos(dentro),
        );
        await p.evaluate(() => new Promise((listo) => requestAnimationFrame(() => requestAnimationFrame(listo))));
      };
      for (const idioma of ["es", "en"] as const) {
        const { p } = await entorno.abrir({ idioma });
        const marco = `${sel("nota-primera")} ${sel("nota-sin-foto")}`;
        await p.waitForSelector(marco);
        for (const [ancho, alto] of [
          [1280, 800],
          [900, 700],
        ]) {
          await p.setViewport({ width: ancho, height: alto });
          await p.$eval(sel("pagina"), (m) => m.scrollTo(0, 0));
          // The lead story's frame spans the story, and the mark in its middle is whole.
          const [nota, enMarco, marca] = await Promise.all([
            caja(p, sel("nota-primera")),
            caja(p, marco),
            caja(p, `${marco} svg`),
          ]);
          expect(Math.round(enMarco.width)).toBe(Math.round(nota.width));
          expect(enMarco.height).toBeGreaterThan(100);
          expect([marca.width, marca.height]).toEqual([48, 48]);
          expect([marca.x >= enMarco.x, marca.y >= enMarco.y]).toEqual([true, true]);
          expect([marca.x + 48 <= enMarco.x + enMarco.width, marca.y + 48 <= enMarco.y + enMarco.height]).toEqual([
            true,
            true,
          ]);
          await capturar(p, `noticias-formas-portada-${idioma}-${ancho}x${alto}`);
          await p.$eval(sel("noticias-mas"), (h) => h.scrollIntoView());
          await cargadas(p, "noticias-portada");
          expect(await bandasArte(p, [fotos("noticias-portada")])).toEqual([]);
          expect(await recortesArte(p, [fotos("noticias-portada")])).toEqual([]);
          await capturar(p, `noticias-formas-columnas-${idioma}-${ancho}x${alto}`);
        }

        await abrirNota(p, "ancha");
        await cargadas(p, "noticia");
        expect(await bandasArte(p, [fotos("noticia")])).toEqual([]);
        expect(await recortesArte(p, [fotos("noticia")])).toEqual([]);
        await capturar(p, `noticias-formas-articulo-${idioma}-900x700`);
        await pulsar(p, "noticia-volver");
        await abrirNota(p, "primera");
        // The second paragraph's first line starts where the text column does.
        const sangria = await p.$eval(sel("noticia-cuerpo"), (c) => {
          const rango = document.createRange();
          rango.selectNodeContents(c.querySelectorAll("p")[1]);
          return Math.round(rango.getClientRects()[0].left - c.getBoundingClientRect().left);
        });
        expect(sangria).toBe(0);
        await p.setViewport({ width: 1280, height: 800 });
        await p.$eval(sel("noticia-cuerpo"), (c) => c.scrollIntoView({ block: "center" }));
        await capturar(p, `noticias-formas-capitular-${idioma}-1280x800`);
        await entorno.cerrarVentanas();
      }
    },
    LARGO,
  );

  for (const idioma of ["es", "en"] as const) {
    for (const [ancho, alto] of [
      [1280, 800],
      [900, 700],
    ]) {
      it(`screens in ${idioma} at ${ancho}x${alto}`, async () => {
        const { p } = await entorno.abrir({ idioma, ancho, alto });
        await p.waitForSelector(sel("nota-bienvenida-invierno"));
        await fotoCargada(p, `${sel("nota-bienvenida-invierno")} .dr-foto-img`);
        await capturar(p, `noticias-portada-${idioma}-${ancho}x${alto}`);
        // The newspaper fits the content column: nothing pushes it sideways.
        const sobra = await p.$eval(sel("pagina"), (m) => m.scrollWidth - m.clientWidth);
        expect(sobra).toBeLessThanOrEqual(1);
        await p.$eval(sel("noticias-mas"), (h) => h.scrollIntoView());
        await capturar(p, `noticias-columnas-${idioma}-${ancho}x${alto}`);
        await abrirNota(p, "bienvenida-invierno");
        await p.waitForSelector(".dr-comentario");
        await fotoCargada(p, `${sel("noticia")} .dr-foto-img`);
        await capturar(p, `noticias-articulo-${idioma}-${ancho}x${alto}`);
        await p.type(sel("campo-mencion-texto"), "@");
        await capturar(p, `noticias-comentarios-${idioma}-${ancho}x${alto}`);
      });
    }
  }
});
