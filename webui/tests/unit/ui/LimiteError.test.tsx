import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { LimiteError } from "../../../src/ui/LimiteError";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let contenedor: HTMLElement;
let raiz: Root;

beforeEach(() => {
  contenedor = document.createElement("div");
  document.body.append(contenedor);
  raiz = createRoot(contenedor);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  act(() => raiz.unmount());
  contenedor.remove();
  ajustesApp.update({ language: "es" });
  vi.restoreAllMocks();
});

/** A piece that reads a field the platform sent, the way screens do. */
function Noticia({ titulo }: { titulo: unknown }) {
  return <h3 data-prueba="noticia">{(titulo as { toUpperCase(): string }).toUpperCase()}</h3>;
}

const dibujar = (titulo: unknown, accion = () => {}, reinicio: unknown = 1) =>
  act(() =>
    raiz.render(
      <div>
        <nav data-prueba="vecino">barra</nav>
        <LimiteError area="Biblioteca" volver={{ texto: "Ir a la biblioteca", accion }} reinicio={reinicio}>
          <Noticia titulo={titulo} />
        </LimiteError>
      </div>,
    ),
  );

const el = (prueba: string) => contenedor.querySelector(`[data-prueba=${prueba}]`);

describe("LimiteError", () => {
  it.each([
    ["a number", 5],
    ["an object", { es: "Hola" }],
    ["nothing", null],
  ])("a field holding %s fails only its part, which says so beside its neighbours", (_n, titulo) => {
    dibujar(titulo);
    expect(el("vecino")?.textContent).toBe("barra");
    expect(el("noticia")).toBeNull();
    expect(el("error-area")?.querySelector("h2")?.textContent).toBe("No se pudo mostrar Biblioteca.");
    expect(el("error-area-volver")?.textContent).toBe("Ir a la biblioteca");
  });

  it("the way back runs its action and draws the part again", () => {
    const accion = vi.fn();
    dibujar(5, accion);
    dibujar("hola", accion);
    expect(el("noticia")).toBeNull();
    act(() => (el("error-area-volver") as HTMLButtonElement).click());
    expect(accion).toHaveBeenCalledOnce();
    expect(el("noticia")?.textContent).toBe("HOLA");
  });

  it("a new place draws the part again", () => {
    dibujar(5, () => {}, "tienda");
    dibujar("hola", () => {}, "biblioteca");
    expect(el("noticia")?.textContent).toBe("HOLA");
  });

  it("speaks the page's language", () => {
    act(() => ajustesApp.update({ language: "en" }));
    dibujar(5);
    expect(el("error-area")?.querySelector("h2")?.textContent).toBe("Biblioteca could not be shown.");
    expect(el("error-area")?.textContent).toContain("The rest of Velquora keeps working.");
  });

  it("without a fault the part is drawn as it is", () => {
    dibujar("hola");
    expect(el("noticia")?.textContent).toBe("HOLA");
    expect(el("error-area")).toBeNull();
  });
});
