import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BarraLlamada } from "../../../src/comunidad/llamadas/PiezasLlamada";
import { normalizar, type CatalogGame } from "../../../src/juegos/comun/catalogo";
import { MenuCompartir } from "../../../src/juegos/comun/MenuCompartir";
import { MenuContextual } from "../../../src/ui/MenuContextual";
import { directa, escena } from "../comunidad/llamadas/escenaLlamadas";
import { desmontar, mostrar } from "../montaje";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);

/** A menu hanging from its button, with one item. */
function ConMenu() {
  const [abierto, setAbierto] = useState(false);
  return (
    <>
      <button type="button" data-prueba="abrir-menu" onClick={() => setAbierto(true)}>
        …
      </button>
      <button type="button" data-prueba="otro">
        otro
      </button>
      {abierto && (
        <MenuContextual
          ancla={{ left: 0, right: 10, top: 0, bottom: 10 }}
          cerrar={() => setAbierto(false)}
          opciones={[{ texto: "Uno", accion: () => {}, prueba: "item" }]}
        />
      )}
    </>
  );
}

/** Each popover: how it is drawn and opened, its box, and an item to choose (none where choosing keeps it). */
const emergentes = {
  "context menu": {
    dibujar: () => mostrar(<ConMenu />),
    abridor: "abrir-menu",
    caja: "menu-contextual",
    item: "item",
  },
  "share menu": {
    dibujar: async () => {
      const juego = normalizar({ slug: "sol", title: "Sol", version: "1", platforms: ["linux-x64"] }) as CatalogGame;
      await mostrar(
        <>
          <MenuCompartir juego={juego} />
          <button type="button" data-prueba="otro">
            otro
          </button>
        </>,
      );
    },
    abridor: "compartir",
    caja: "menu-compartir",
    item: "compartir-whatsapp",
  },
  "call settings": {
    dibujar: async () => {
      const e = escena({ actual: directa(), microfonos: [{ id: "m1", nombre: "Mic" }] });
      await e.dibujar(
        <>
          <BarraLlamada />
          <button type="button" data-prueba="otro">
            otro
          </button>
        </>,
      );
    },
    abridor: "llamada-ajustes",
    caja: "panel-ajustes-llamada",
    item: null,
  },
} as const;

/** A pointer press: the button goes down, the focus moves there (off any control, on the page), then the click. */
const presionar = (el: HTMLElement) =>
  act(async () => {
    el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    if (el === document.body) (document.activeElement as HTMLElement | null)?.blur();
    else el.focus();
    el.click();
  });

afterEach(async () => {
  await desmontar();
  vi.restoreAllMocks();
});

describe("the focus when a popover closes", () => {
  const cierres = ["Escape", "an item chosen", "a press on another control", "a press on the page"] as const;
  // The settings panel has no item: choosing a device keeps it open.
  const casos = Object.entries(emergentes).flatMap(([nombre, p]) =>
    cierres
      .filter((cierre) => cierre !== "an item chosen" || p.item !== null)
      .flatMap((cierre) => [true, false].map((dentro) => [nombre, cierre, dentro] as const)),
  );

  it.each(casos)("%s, %s, focus inside %s", async (nombre, cierre, dentro) => {
    const p = emergentes[nombre as keyof typeof emergentes];
    vi.spyOn(window, "open").mockImplementation(() => null);
    await p.dibujar();
    await presionar($(p.abridor)!);
    const caja = $(p.caja)!;
    expect(caja).not.toBeNull();
    // Inside: on the element the keyboard or the pointer reached in the popover; else on another control.
    const enfocado = dentro ? caja.querySelector<HTMLElement>("button, select")! : $("otro")!;
    act(() => enfocado.focus());
    if (cierre === "Escape") {
      await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    } else if (cierre === "an item chosen") {
      await presionar($(p.item!)!);
    } else {
      await presionar(cierre === "a press on the page" ? document.body : $("otro")!);
    }
    expect($(p.caja)).toBeNull();
    // Back on the opener only when the focus was inside; a press leaves it where it was pressed.
    const esperado =
      cierre === "a press on the page"
        ? document.body
        : cierre === "a press on another control" || (!dentro && cierre === "Escape")
          ? $("otro")
          : $(p.abridor);
    expect(document.activeElement).toBe(esperado);
  });
});
