// A game's public gallery where the app shows it: inside the game's forum, beside the sidebar, in both languages
// and both window sizes; its grid and its detail.
import { describe, expect, it } from "vitest";
import { capturar, pulsar } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const FORO = "id-sendero-helado";
const SLUG = "sendero-helado";

describe("the gallery inside a game's forum", () => {
  for (const idioma of ["es", "en"] as const)
    for (const [ancho, alto] of [
      [1280, 800],
      [900, 700],
    ])
      it(`screens in ${idioma} at ${ancho}x${alto}`, { timeout: 90_000 }, async () => {
        const { p, email } = await entorno.abrir({ idioma, ancho, alto });
        // A game's forum is named by the game's id; its gallery asks for the game's uploads by slug.
        if (entorno.plataforma.control.mediosDe(SLUG, "captura").length === 0)
          for (let i = 1; i <= 7; i++)
            entorno.plataforma.control.mediosSubido(email, {
              juego: SLUG,
              titulo: i % 3 ? `Atardecer helado ${i}` : "",
            });
        await pulsar(p, "seccion-comunidad");
        await pulsar(p, "pestana-foros");
        await pulsar(p, `foro-${FORO}`);
        await pulsar(p, "pestana-juego-captura");
        await p.waitForSelector(sel("galeria-grilla"));
        await p.waitForFunction(() => [...document.images].every((i) => i.complete));
        // The grid stays inside the content column, whatever the window's width.
        const sobra = await p.$eval(sel("galeria-grilla"), (g) => g.scrollWidth - g.clientWidth);
        expect(sobra).toBe(0);
        // Every thumbnail keeps its 16:9 frame, titled or not, whatever other pages' styles are loaded.
        const proporciones = await p.$$eval('[data-prueba^="medio-"] > span:first-child', (ss) =>
          ss.map((s) => Math.round((s.clientWidth / s.clientHeight) * 100) / 100),
        );
        expect(proporciones.length).toBeGreaterThan(0);
        for (const r of proporciones) expect(Math.abs(r - 16 / 9)).toBeLessThan(0.03);
        await capturar(p, `galeria-foro-${idioma}-${ancho}x${alto}`);
        const primera = await p.$eval('[data-prueba^="medio-"]', (t) => t.getAttribute("data-prueba")!);
        await pulsar(p, primera);
        await p.waitForSelector(sel("detalle-medio"));
        await p.waitForFunction(() => [...document.images].every((i) => i.complete));
        await capturar(p, `galeria-foro-detalle-${idioma}-${ancho}x${alto}`);
      });
});
