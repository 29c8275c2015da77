// What the user is writing in a chat survives its window being taken down: a switch to another tab of the strip,
// a fold and the friends panel taking its room, in both languages and at both window sizes; and what they type
// on when it comes back goes after it.
import type { ElementHandle, Page } from "puppeteer-core";
import { mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { capturar, esperarQue, fallasVista, pulsar } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import { abrirPanelAmigos, dosAmigos, PANTALLAS } from "./ventanas";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;

/** What the composer in front shows: its text and the chosen file's name; null with no window drawn. */
const borrador = (p: Page) =>
  p.evaluate(() => {
    const area = document.querySelector<HTMLTextAreaElement>('[data-prueba="compositor-texto"]');
    if (!area) return null;
    const ficha = document.querySelector('[data-prueba="adjunto-elegido"] b');
    return { texto: area.value, archivo: ficha?.textContent ?? null };
  });

/** Types on where the window came back, without placing the caret: the line reads the draft, then the new text. */
async function seguirEscribiendo(p: Page, antes: { texto: string; archivo: string | null }) {
  await p.keyboard.type(" x");
  const despues = { ...antes, texto: `${antes.texto} x` };
  expect(await borrador(p)).toEqual(despues);
  return despues;
}

describe("a chat's draft", () => {
  it.each(PANTALLAS)(
    "in %s at %ix%i: kept across a tab switch, a fold and the friends panel",
    async (idioma, ancho, alto) => {
      const [ana, beto] = await dosAmigos(entorno, { idioma, ancho, alto }, { idioma });
      const { p } = ana;
      await p.bringToFront();
      const estrecha = ancho <= 980;
      // Without room for a window beside the friends panel, its tab brings it (and closes the panel).
      const alFrente = async (id: string, ventana: string) => {
        if (estrecha) await pulsar(p, `pestana-chat-${id}`);
        await p.waitForSelector(sel(ventana));
      };
      await abrirPanelAmigos(p);
      await pulsar(p, `amigo-${beto.usuarioId}`);
      await alFrente(beto.usuarioId, `ventana-chat-${beto.usuarioId}`);

      // Beto's chat: a line and a file, not sent.
      await p.focus(sel("compositor-texto"));
      await p.keyboard.type("mañana a las 9?");
      const ruta = join(await mkdtemp(join(tmpdir(), "velquora-borrador-")), "plan.txt");
      await writeFile(ruta, "plan");
      const entrada = (await p.$(sel("adjuntar-archivo"))) as ElementHandle<HTMLInputElement>;
      await entrada.uploadFile(ruta);
      let paraBeto: { texto: string; archivo: string | null } = { texto: "mañana a las 9?", archivo: "plan.txt" };
      await esperarQue(
        () => borrador(p),
        (b) => b?.archivo === "plan.txt",
      );

      // A group with Beto from the panel: its window takes the front (in a narrow window the panel folds Beto's).
      await abrirPanelAmigos(p);
      if (estrecha)
        await esperarQue(
          () => borrador(p),
          (b) => b === null,
        );
      await pulsar(p, "pestana-grupos");
      await pulsar(p, "nuevo-grupo");
      await p.type(sel("nombre-grupo"), "Equipo");
      await pulsar(p, `elegir-${beto.usuarioId}`);
      await pulsar(p, "crear-grupo");
      const [grupo] = await esperarQue(
        () => entorno.plataforma.control.gruposDe(ana.email),
        (g) => g.length > 0,
      );
      await alFrente(`g:${grupo.id}`, `ventana-grupo-${grupo.id}`);

      // The group's own composer, empty; a line there too.
      expect(await borrador(p)).toEqual({ texto: "", archivo: null });
      await p.focus(sel("compositor-texto"));
      await p.keyboard.type("llevo el mate");

      // Back to Beto's: what was written there.
      await pulsar(p, `pestana-chat-${beto.usuarioId}`);
      await p.waitForSelector(sel(`ventana-chat-${beto.usuarioId}`));
      expect(await borrador(p)).toEqual(paraBeto);
      await capturar(p, `chat-borrador-${idioma}-${ancho}x${alto}`);
      expect(await fallasVista(p, sel(`ventana-chat-${beto.usuarioId}`))).toEqual([]);
      paraBeto = await seguirEscribiendo(p, paraBeto);

      // Folded and unfolded by hand.
      await pulsar(p, "franja-minimizar");
      await esperarQue(
        () => borrador(p),
        (b) => b === null,
      );
      await pulsar(p, "franja-minimizar");
      await p.waitForSelector(sel(`ventana-chat-${beto.usuarioId}`));
      expect(await borrador(p)).toEqual(paraBeto);
      paraBeto = await seguirEscribiendo(p, paraBeto);

      // The group's line is still its own.
      await pulsar(p, `pestana-chat-g:${grupo.id}`);
      await p.waitForSelector(sel(`ventana-grupo-${grupo.id}`));
      expect(await borrador(p)).toEqual({ texto: "llevo el mate", archivo: null });
      await seguirEscribiendo(p, { texto: "llevo el mate", archivo: null });

      // In a narrow window the friends panel takes the window's room; its tab brings it back.
      if (estrecha) {
        await pulsar(p, "boton-amigos");
        await p.waitForSelector(sel("panel-amigos"));
        await esperarQue(
          () => borrador(p),
          (b) => b === null,
        );
        await pulsar(p, `pestana-chat-${beto.usuarioId}`);
        await p.waitForSelector(sel(`ventana-chat-${beto.usuarioId}`));
        expect(await borrador(p)).toEqual(paraBeto);
        await seguirEscribiendo(p, paraBeto);
      }
    },
    90_000,
  );
});
