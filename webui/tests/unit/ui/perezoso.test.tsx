// A part whose code arrives late: its quiet place, a failed load inside the boundary, and Retry asking again.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LimiteError } from "../../../src/ui/LimiteError";
import { perezoso } from "../../../src/ui/Perezoso";
import { desmontar, mostrar } from "../montaje";

function Hola({ nombre }: { nombre: string }) {
  return <p data-prueba="hola">hola {nombre}</p>;
}

/** An import the test settles by hand, one per call. */
function importaciones() {
  const pendientes: { resolver(): void; rechazar(e: Error): void }[] = [];
  const importar = vi.fn(
    () =>
      new Promise<typeof Hola>((resolver, rechazar) => pendientes.push({ resolver: () => resolver(Hola), rechazar })),
  );
  return { importar, pendientes };
}

const $ = (p: string) => document.querySelector(`[data-prueba="${p}"]`);
const pulsar = (p: string) => act(async () => ($(p) as HTMLButtonElement).click());

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(async () => {
  await desmontar();
  vi.restoreAllMocks();
});

describe("a part loaded when drawn", () => {
  it("holds a quiet place until its code arrives, then draws it with its props", async () => {
    const { importar, pendientes } = importaciones();
    const Parte = perezoso(importar);
    await mostrar(<Parte nombre="Ana" />);
    expect($("carga-area")).not.toBeNull();
    expect($("hola")).toBeNull();
    await act(async () => pendientes[0].resolver());
    expect($("carga-area")).toBeNull();
    expect($("hola")?.textContent).toBe("hola Ana");
    expect(importar).toHaveBeenCalledTimes(1);
  });

  it("asked for early, is fetched once however often it is drawn", async () => {
    const { importar, pendientes } = importaciones();
    const Parte = perezoso(importar);
    const temprana = Parte.cargar();
    pendientes[0].resolver();
    await temprana;
    await mostrar(
      <>
        <Parte nombre="a" />
        <Parte nombre="b" />
      </>,
    );
    expect(document.querySelectorAll('[data-prueba="hola"]')).toHaveLength(2);
    expect(importar).toHaveBeenCalledTimes(1);
  });

  it("a failed load shows the boundary's notice; its way back asks again and then draws the part", async () => {
    const { importar, pendientes } = importaciones();
    const Parte = perezoso(importar);
    await mostrar(
      <LimiteError area="Ajustes" volver={{ texto: "Reintentar", accion: () => {} }}>
        <Parte nombre="Ana" />
      </LimiteError>,
    );
    await act(async () => pendientes[0].rechazar(new Error("Failed to fetch dynamically imported module")));
    expect($("error-area")?.textContent).toContain("Failed to fetch dynamically imported module");
    expect($("hola")).toBeNull();

    await pulsar("error-area-volver");
    expect(importar).toHaveBeenCalledTimes(2);
    expect($("carga-area")).not.toBeNull();
    await act(async () => pendientes[1].resolver());
    expect($("error-area")).toBeNull();
    expect($("hola")?.textContent).toBe("hola Ana");
  });

  it("an early request that failed is made again when the part is drawn", async () => {
    const { importar, pendientes } = importaciones();
    const Parte = perezoso(importar);
    const temprana = Parte.cargar();
    pendientes[0].rechazar(new Error("sin red"));
    await expect(temprana).rejects.toThrow("sin red");
    await mostrar(<Parte nombre="Ana" />);
    expect(importar).toHaveBeenCalledTimes(2);
    await act(async () => pendientes[1].resolver());
    expect($("hola")).not.toBeNull();
  });
});
