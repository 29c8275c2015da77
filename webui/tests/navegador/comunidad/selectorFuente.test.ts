// The share's source picker in Chromium, over the shell's commands: opened from a friend's chat with no call
// open, it lists the shell's windows, asks their previews one after the other, and the window picked is the
// one the capture starts with, before the call to that friend.
import { describe, expect, it } from "vitest";
import type { FuenteCompartir } from "../../../src/nucleo/contrato";
import { esperarQue, pulsar } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;

const ventana = (id: string, juego = false): FuenteCompartir => ({
  tipo: "ventana",
  id,
  titulo: `Ventana ${id}`,
  proceso: `${id}.bin`,
  juego,
  ancho: 1280,
  alto: 720,
});
const FUENTES: FuenteCompartir[] = [
  ventana("editor"),
  { tipo: "monitor", id: "0", titulo: "Pantalla", proceso: "", juego: false, ancho: 1920, alto: 1080 },
  ventana("juego", true),
  ventana("navegador"),
];
// A one-pixel JPEG: what the shell answers for a preview.
const JPEG =
  "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHSEaHx4dGhwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQy/8AACwgAAQABAQERAP/EABQAAQAAAAAAAAAAAAAAAAAAAAn/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/9oACAEBAAA/ACoD/9k=";

describe("the source picker over the shell", () => {
  it("lists the windows, asks each preview after the last, and starts the capture with the one picked", async () => {
    // Each preview waits for the test, so the order they are asked in is plain.
    const pendientes: { id: string; responder: (texto: string) => void }[] = [];
    const { p, email } = await entorno.abrir({
      respuestas: {
        pantalla_fuentes: () => FUENTES,
        pantalla_vista: ({ id }) => new Promise<string>((responder) => pendientes.push({ id, responder })),
        pantalla_iniciar: () => "Ventana navegador",
        pantalla_detener: () => null,
        pantalla_perfil: () => null,
      },
    });
    const { usuario: amiga } = entorno.plataforma.control.crearUsuario({
      username: "ana_rios",
      email: "ana-selector@juegos.test",
      password: "clave-de-ana-segura",
    });
    // The friendship arrives as the open panel's live update.
    await pulsar(p, "boton-amigos");
    await p.waitForSelector(sel("panel-amigos"));
    entorno.plataforma.control.hacerAmigos(email, "ana-selector@juegos.test");
    await pulsar(p, `amigo-${amiga.id}`);
    await pulsar(p, "boton-compartir");
    await pulsar(p, "compartir-app");
    await p.waitForSelector(sel("selector-fuente"));
    const orden = await p.$$eval(sel("selector-fuente"), (bs) => bs.map((b) => b.getAttribute("data-fuente")));
    expect(orden).toEqual(["juego", "editor", "navegador"]);

    for (const [i, id] of orden.entries()) {
      await esperarQue(
        () => pendientes.map((v) => v.id),
        (ids) => ids.length === i + 1,
      );
      expect(pendientes.map((v) => v.id)).toEqual(orden.slice(0, i + 1));
      pendientes[i].responder(JPEG);
      await p.waitForSelector(`${sel("selector-fuente")}[data-fuente="${id}"] img`);
    }
    expect(entorno.shell.de("pantalla_iniciar")).toEqual([]);

    await p.click(`${sel("selector-fuente")}[data-fuente="navegador"]`);
    await p.waitForSelector(sel("selector-fuente-dialogo"), { hidden: true });
    const [inicio] = await esperarQue(
      () => entorno.shell.de("pantalla_iniciar"),
      (l) => l.length === 1,
    );
    expect(inicio.pedido).toEqual({ tipo: "ventana", id: "navegador", altoMax: 1080, fps: 30 });
    // Each preview asked once, in the list's order, whatever number of times the list was read.
    expect(entorno.shell.de("pantalla_vista")).toEqual(orden.map((id) => ({ tipo: "ventana", id })));
  });
});
