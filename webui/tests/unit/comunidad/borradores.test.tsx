import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FranjaChat } from "../../../src/comunidad/chat/FranjaChat";
import { ContextoChat, type ServiciosChat } from "../../../src/comunidad/comun/contextoChat";
import { crearConversaciones } from "../../../src/comunidad/comun/conversaciones";
import { crearGruposChat } from "../../../src/comunidad/comun/gruposChat";
import { textosGrupos } from "../../../src/comunidad/comun/textosGrupos";
import { CapaLlamadas } from "../../../src/comunidad/llamadas/PiezasLlamada";
import { desmontar } from "../montaje";
import { amigoCrudo, entornoConversaciones, listas, montarChatAmigos, perfil } from "./falsos";
import { directa, escena, remoto } from "./llamadas/escenaLlamadas";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const area = () => $("compositor-texto") as HTMLTextAreaElement | null;

/** Where the strip and the viewer stand: the same spot, so each would cover the other. */
function cajasQueSeCruzan() {
  const original = Element.prototype.getBoundingClientRect;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return this.classList.contains("cv-franja") || this.classList.contains("cp-visor")
      ? DOMRect.fromRect({ x: 300, y: 300, width: 400, height: 400 })
      : original.call(this);
  });
}

async function montar() {
  let estrecha = false;
  const avisarAncho = new Set<() => void>();
  const m = montarChatAmigos({
    "GET /comunidad/yo": perfil({ adjuntos: { maxMB: 25 } }),
    "GET /comunidad/amigos": listas({ amigos: [amigoCrudo("ana"), amigoCrudo("beto")] }),
  });
  await m.store.recargar();
  const comunes = entornoConversaciones({
    anchoEstrecho: {
      ahora: () => estrecha,
      seguir(avisar) {
        avisarAncho.add(avisar);
        return () => avisarAncho.delete(avisar);
      },
    },
  });
  const conversaciones = crearConversaciones(m.store, comunes);
  conversaciones.conectar();
  const grupos = crearGruposChat({ ...comunes, chat: m.store, conversaciones, textosGrupos: () => textosGrupos.es });
  const servicios: ServiciosChat = {
    chat: m.store,
    conversaciones,
    grupos,
    subidas: { direccion: async () => "https://x" },
    silencio: { silenciado: () => false, alternarSilencio: () => {} },
    abrirEnlace: () => {},
  };
  const llamada = escena({ actual: directa(), remotos: { ana: remoto("ana") } });
  await llamada.dibujar(
    <ContextoChat.Provider value={servicios}>
      <FranjaChat />
      <CapaLlamadas sinBarra />
    </ContextoChat.Provider>,
  );
  await act(async () => {
    conversaciones.abrirChat("beto");
    conversaciones.abrirChat("ana");
  });
  return {
    m,
    conversaciones,
    llamada,
    estrecha: async (si: boolean) => {
      estrecha = si;
      await act(async () => avisarAncho.forEach((a) => a()));
    },
  };
}

async function escribir(texto: string) {
  const fijar = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    fijar.call(area(), texto);
    area()!.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function elegirArchivo(nombre: string) {
  const entrada = $("adjuntar-archivo") as HTMLInputElement;
  Object.defineProperty(entrada, "files", { value: [new File(["x"], nombre, { type: "text/plain" })] });
  await act(async () => void entrada.dispatchEvent(new Event("change", { bubbles: true })));
}

const pulsar = async (prueba: string) => act(async () => $(prueba)!.click());

/** What the composer in front shows, or null with no window drawn. */
const visto = () =>
  area() && { texto: area()!.value, archivo: $("adjunto-elegido")?.querySelector("b")?.textContent ?? null };

beforeEach(cajasQueSeCruzan);
afterEach(async () => {
  await desmontar();
  vi.restoreAllMocks();
});

describe("a chat's draft", () => {
  const borradores = [
    ["empty", "", null],
    ["typed", "hola, ¿jugamos?", null],
    ["with a file", "mirá esto", "partida.txt"],
  ] as const;
  type Forma = "fold by hand" | "tab switch" | "panel" | "viewer";
  const formas: Forma[] = ["fold by hand", "tab switch", "panel", "viewer"];

  it.each(
    borradores.flatMap(([caso, texto, archivo]) => formas.map((forma) => [caso, forma, texto, archivo] as const)),
  )("%s, %s: the same draft and file after coming back", async (_caso, forma, texto, archivo) => {
    const f = await montar();
    if (texto) await escribir(texto);
    if (archivo) await elegirArchivo(archivo);
    const antes = { texto, archivo };
    expect(visto()).toEqual(antes);
    if (forma === "fold by hand") {
      await pulsar("franja-minimizar");
      expect(visto()).toBeNull();
      await pulsar("franja-minimizar");
    } else if (forma === "tab switch") {
      await pulsar("pestana-chat-beto");
      expect(visto()).toEqual({ texto: "", archivo: null });
      await pulsar("pestana-chat-ana");
    } else if (forma === "panel") {
      await f.estrecha(true);
      await act(async () => f.m.store.abrirPanel());
      expect(visto()).toBeNull();
      await act(async () => f.m.store.cerrarPanel());
    } else {
      // A sharer appears while the user is not in the composer: only a draft holds the window.
      act(() => area()!.blur());
      await act(async () => f.llamada.poner({ pantallaDe: "ana" }));
      const retiene = texto !== "" || archivo !== null;
      expect([visto() !== null, $("visor-pantalla") !== null]).toEqual([retiene, !retiene]);
      if (!retiene) await pulsar("pestana-chat-ana");
    }
    expect(visto()).toEqual(antes);
  });

  it.each([
    ["the composer has the focus", true, false],
    ["the focus is elsewhere", false, true],
  ])(
    "an empty draft and %s: a viewer that shows by itself folds the chat only when not writing",
    async (_caso, foco, pliega) => {
      const f = await montar();
      if (!foco) act(() => area()!.blur());
      await act(async () => f.llamada.poner({ pantallaDe: "ana" }));
      expect([visto() === null, $("visor-pantalla") !== null]).toEqual([pliega, pliega]);
    },
  );

  it("a viewer brought by the user's watch button still takes the place of a chat with a draft", async () => {
    const f = await montar();
    await escribir("hola");
    await act(async () => f.llamada.poner({ pantallaDe: "ana" }));
    expect($("visor-pantalla")).toBeNull();
    await act(async () => void window.dispatchEvent(new Event("velquora-ver-pantalla")));
    expect([visto(), $("visor-pantalla") !== null]).toEqual([null, true]);
    await pulsar("pestana-chat-ana");
    expect(visto()).toEqual({ texto: "hola", archivo: null });
  });

  it("each chat keeps its own; sending it ends it; a leave takes them all, going offline keeps them", async () => {
    const f = await montar();
    await escribir("para ana");
    await pulsar("pestana-chat-beto");
    await escribir("para beto");
    await pulsar("pestana-chat-ana");
    expect(visto()).toEqual({ texto: "para ana", archivo: null });
    await act(async () => area()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await pulsar("pestana-chat-beto");
    await pulsar("pestana-chat-ana");
    expect(visto()).toEqual({ texto: "", archivo: null });
    await pulsar("pestana-chat-beto");
    expect(visto()).toEqual({ texto: "para beto", archivo: null });

    const borradores = f.conversaciones.borradores;
    await act(async () => f.m.conexion.detener("sin_conexion"));
    expect(borradores.leer("beto").texto).toBe("para beto");
    await act(async () => f.m.conexion.detener("salida"));
    expect(borradores.leer("beto").texto).toBe("");
  });
});
