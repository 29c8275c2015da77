// The overlay and captures settings cards rendered in the test document.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import type { GuardadoAtajos } from "../../../src/overlay/guardadoAtajos";
import { TarjetaCapturas, TarjetaEnElJuego } from "../../../src/overlay/TarjetasAtajos";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let raiz: Root;
let contenedor: HTMLDivElement;
const guardado = {
  guardarOverlay: vi.fn(async (a: string) => ({ tipo: "ok" as const, texto: `ok ${a}` })),
  guardarCaptura: vi.fn(async (a: string) => {
    ajustesApp.update({ capturaAtajo: a });
    return { tipo: "ok" as const, texto: `ok ${a}` };
  }),
} satisfies GuardadoAtajos;
const sincronizar = vi.fn();
const abrirCarpeta = vi.fn();

beforeEach(() => {
  localStorage.clear();
  ajustesApp.update({ overlayActivo: true, overlayAtajo: "Shift+F7", capturaAtajo: "F12", language: "es" });
  vi.clearAllMocks();
  contenedor = document.createElement("div");
  document.body.appendChild(contenedor);
  raiz = createRoot(contenedor);
  act(() =>
    raiz.render(
      <>
        <TarjetaEnElJuego guardado={guardado} sincronizar={sincronizar} />
        <TarjetaCapturas guardado={guardado} sincronizar={sincronizar} abrirCarpeta={abrirCarpeta} />
      </>,
    ),
  );
});
afterEach(() => {
  act(() => raiz.unmount());
  contenedor.remove();
});

const $ = <T extends HTMLElement = HTMLElement>(prueba: string) =>
  contenedor.querySelector<T>(`[data-prueba="${prueba}"]`);
const pulsar = (prueba: string, code: string, key = code, mods: KeyboardEventInit = {}) =>
  act(() => {
    $(prueba)!.dispatchEvent(new KeyboardEvent("keydown", { code, key, bubbles: true, cancelable: true, ...mods }));
  });
const clic = (prueba: string) => act(() => $(prueba)!.click());

describe("the shortcut key caps", () => {
  it("take the next combination; a bare letter keeps waiting and Escape changes nothing", async () => {
    clic("overlay-atajo");
    expect($("overlay-atajo")!.textContent).toBe("Apretá la combinación…");
    pulsar("overlay-atajo", "KeyK", "k");
    expect($("overlay-atajo")!.textContent).toBe("Apretá la combinación…");
    pulsar("overlay-atajo", "Escape");
    expect($("overlay-atajo")!.textContent).toBe("Shift+F7");
    expect(guardado.guardarOverlay).not.toHaveBeenCalled();

    clic("overlay-atajo");
    pulsar("overlay-atajo", "KeyK", "K", { ctrlKey: true, shiftKey: true });
    await act(async () => {});
    expect(guardado.guardarOverlay).toHaveBeenCalledWith("Control+Shift+K");
    expect($("overlay-atajo-mensaje")!.textContent).toBe("ok Control+Shift+K");
  });

  it("'No shortcut' stores the empty text and the cap then shows a dash", async () => {
    clic("captura-sin-atajo");
    await act(async () => {});
    expect(guardado.guardarCaptura).toHaveBeenCalledWith("");
    expect($("captura-atajo")!.textContent).toBe("—");
    expect($("captura-sin-atajo")).toBeNull();
    expect($("captura-atajo-defecto")).not.toBeNull();
  });

  it("with the overlay off its shortcut and notices are disabled while the screenshot card stays usable", () => {
    act(() => $<HTMLInputElement>("overlay-activo")!.click());
    expect(ajustesApp.get().overlayActivo).toBe(false);
    expect(sincronizar).toHaveBeenCalledTimes(1);
    const deshabilitados = ["overlay-atajo", "overlay-avisos", "overlay-posicion-abajo-derecha"].map(
      (p) => $<HTMLButtonElement>(p)!.disabled,
    );
    expect(deshabilitados).toEqual([true, true, true]);
    expect($<HTMLButtonElement>("captura-atajo")!.disabled).toBe(false);
    clic("capturas-carpeta");
    expect(abrirCarpeta).toHaveBeenCalledTimes(1);
  });
});
