import { act, useLayoutEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { usarCarga } from "../../../../src/comunidad/foros/usarCarga";
import { desmontar, mostrar, redibujar } from "../../montaje";

function diferida<T>() {
  let resolver!: (v: T) => void;
  const promesa = new Promise<T>((r) => (resolver = r));
  return { promesa, resolver };
}

afterEach(desmontar);

describe("a screen's load", () => {
  it("leaves while the screen is put in the page, before the page's own work on the change; the newest key's answer is the one drawn", async () => {
    const respuestas = new Map<string, ReturnType<typeof diferida<string>>>();
    const pedir = vi.fn((clave: string) => {
      const d = diferida<string>();
      respuestas.set(clave, d);
      return d.promesa;
    });
    const dibujos: string[] = [];
    function Pantalla({ clave }: { clave: string }) {
      const carga = usarCarga(() => pedir(clave), [clave]);
      dibujos.push(carga.datos ?? (carga.cargando ? "cargando" : "nada"));
      return <p data-prueba="datos">{carga.datos ?? "…"}</p>;
    }
    // The page around the screen, as the frame's scroll back to the top on each change.
    const pedidosAlAcomodar: number[] = [];
    function Pagina({ clave }: { clave: string }) {
      useLayoutEffect(() => {
        pedidosAlAcomodar.push(pedir.mock.calls.length);
      }, [clave]);
      return <Pantalla clave={clave} />;
    }
    const datos = () => document.querySelector("[data-prueba=datos]")!.textContent;

    await mostrar(<Pagina clave="a" />);
    expect(pedidosAlAcomodar).toEqual([1]);
    // A screen that shows nothing yet is drawn once for it.
    expect(dibujos).toEqual(["cargando"]);

    await redibujar(<Pagina clave="b" />);
    expect(pedidosAlAcomodar).toEqual([1, 2]);
    // The older key's answer comes late: not drawn.
    await act(async () => respuestas.get("a")!.resolver("de a"));
    expect(datos()).toBe("…");
    await act(async () => respuestas.get("b")!.resolver("de b"));
    expect(datos()).toBe("de b");

    // A new key empties the screen until its own answer.
    await redibujar(<Pagina clave="c" />);
    expect(datos()).toBe("…");
    await act(async () => respuestas.get("c")!.resolver("de c"));
    expect(datos()).toBe("de c");
    expect(pedir.mock.calls.map(([c]) => c)).toEqual(["a", "b", "c"]);
  });
});
