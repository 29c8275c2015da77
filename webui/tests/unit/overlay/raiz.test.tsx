// The overlay window's root in the test document: what the capture side reports shows over the game.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import type { OyenteCapturas } from "../../../src/overlay/estadoOverlay";
import { RaizOverlay } from "../../../src/overlay/RaizOverlay";
import { colaAvisos } from "../../../src/ui/avisos";
import { vaciar } from "../../shellFalso";
import { desmontar, mostrar } from "../montaje";

afterEach(async () => {
  await desmontar();
  for (const a of colaAvisos.avisos()) colaAvisos.quitarAviso(a.id);
  ajustesApp.update({ overlayAvisos: true });
});

function capturasFalsas() {
  let avisar: Parameters<OyenteCapturas>[0] | null = null;
  let paradas = 0;
  const oyente: OyenteCapturas = async (f) => {
    avisar = f;
    return () => paradas++;
  };
  return { oyente, avisar: (texto: string, tipo: "ok" | "alerta") => avisar?.(texto, tipo), paradas: () => paradas };
}

describe("the overlay window's root", () => {
  it.each([
    ["on", true],
    ["off", false],
  ])("with notices %s, toasts a saved screenshot and a capture error in its corner", async (_, avisos) => {
    ajustesApp.update({ overlayAvisos: avisos });
    const c = capturasFalsas();
    await mostrar(<RaizOverlay escucharCapturas={c.oyente} />);
    await act(() => vaciar());
    await act(async () => {
      c.avisar("Captura guardada", "ok");
      c.avisar("No encontramos la ventana del juego: ponelo adelante y probá de nuevo.", "alerta");
    });
    const esquina = document.querySelector("[data-prueba=overlay-avisos]");
    if (!avisos) {
      // The setting hides passing notices; the toasts wait for the open panel.
      expect(esquina).toBeNull();
      expect(colaAvisos.avisos().map((a) => a.tipo)).toEqual(["ok", "alerta"]);
      return;
    }
    const toasts = [...(esquina?.querySelectorAll("[data-prueba=aviso-flotante]") ?? [])];
    expect(toasts.map((t) => [t.textContent, t.classList.contains("alerta")])).toEqual([
      ["Captura guardada", false],
      ["No encontramos la ventana del juego: ponelo adelante y probá de nuevo.", true],
    ]);
    expect(esquina?.querySelector("[data-prueba=aviso-flotante-accion]")).toBeNull();
  });

  it("stops listening to the capture side when it goes", async () => {
    const c = capturasFalsas();
    await mostrar(<RaizOverlay escucharCapturas={c.oyente} />);
    await act(() => vaciar());
    await desmontar();
    expect(c.paradas()).toBe(1);
  });
});
