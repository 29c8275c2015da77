// The keyboard's focus across the window: every control Tab reaches shows the app's one ring, fields as well as
// buttons, in the frame and the store, a chat window and a forum thread's reply box.
import { describe, expect, it } from "vitest";
import { capturar, pulsar, recorrerFoco } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import { abrirPanelAmigos, dosAmigos } from "./ventanas";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;

describe("the focus ring", () => {
  it("the frame and the store: the sidebar, the top bar, the search field and the cards", async () => {
    const { p } = await entorno.abrir();
    await pulsar(p, "seccion-tienda");
    await p.waitForSelector("[data-prueba^=tienda-juego-]");
    const { vistos, sinAnillo } = await recorrerFoco(p, sel("seccion-tienda"), 30);
    expect(sinAnillo).toEqual([]);
    expect(vistos).toEqual(expect.arrayContaining(["seccion-biblioteca", "tienda-buscar"]));
    // The search field reached from the control before it, as a person sees it.
    await recorrerFoco(p, sel("tienda-buscar"), 1);
    await capturar(p, "foco-tienda-buscar-es-1280x800");
  });

  it("a chat window's composer and buttons", async () => {
    const [ana, beto] = await dosAmigos(entorno);
    await ana.p.bringToFront();
    await abrirPanelAmigos(ana.p);
    await pulsar(ana.p, `amigo-${beto.usuarioId}`);
    await ana.p.waitForSelector(sel(`ventana-chat-${beto.usuarioId}`));
    const { vistos, sinAnillo } = await recorrerFoco(ana.p, sel("compositor-texto"), 4);
    await capturar(ana.p, "foco-chat-es-1280x800");
    // The friends panel's rows and buttons, back on the friend's row.
    const panel = await recorrerFoco(ana.p, sel(`amigo-${beto.usuarioId}`), 3);
    await capturar(ana.p, "foco-panel-amigos-es-1280x800");
    expect([...sinAnillo, ...panel.sinAnillo]).toEqual([]);
    expect(vistos).toContain("compositor-texto");
    expect(panel.vistos).toContain(`amigo-${beto.usuarioId}`);
  }, 60_000);

  it("a forum thread's reply box", async () => {
    const { p } = await entorno.abrir();
    await pulsar(p, "seccion-comunidad");
    await pulsar(p, "pestana-foros");
    await pulsar(p, "foro-velquora");
    await pulsar(p, "hilo-hilo-discusion");
    await p.waitForSelector(sel("editor-texto"));
    const { vistos, sinAnillo } = await recorrerFoco(p, sel("editor-escribir"), 4);
    expect(sinAnillo).toEqual([]);
    expect(vistos).toEqual(expect.arrayContaining(["editor-escribir", "editor-vista", "editor-texto"]));
  });
});
