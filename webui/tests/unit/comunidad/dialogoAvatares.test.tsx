import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogoAvatares, type OperacionesAvatares } from "../../../src/comunidad/avatares/DialogoAvatares";
import type { GaleriaAvatares } from "../../../src/comunidad/avatares/formasAvatares";
import { desmontar, mostrar } from "../montaje";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);

const GALERIA: GaleriaAvatares = {
  velquora: [{ id: "a", nombre: "Estrella", url: "https://img/a.webp", desbloqueado: true }],
  juegos: [],
  actual: { tipo: "predeterminado" },
  personalizado: null,
  cambiosRestantes: 5,
};

function montar() {
  const tienda = {
    galeria: vi.fn(async () => GALERIA),
    elegir: vi.fn(async () => {}),
    usarPersonalizado: vi.fn(async () => {}),
    predeterminado: vi.fn(async () => {}),
    subir: vi.fn(async (_b: Blob) => {}),
  } satisfies OperacionesAvatares;
  return tienda;
}

async function abrir(tienda: OperacionesAvatares) {
  await mostrar(
    <DialogoAvatares
      tienda={tienda}
      usuario={{ id: "u", username: "u", email: "u@x", emailVerified: true }}
      cerrar={() => {}}
    />,
  );
  await act(async () => $("avatar-pestana-personalizada")!.click());
}

async function elegir(archivo: File) {
  const campo = $("avatar-archivo") as HTMLInputElement;
  Object.defineProperty(campo, "files", { value: [archivo], configurable: true });
  await act(async () => campo.dispatchEvent(new Event("change", { bubbles: true })));
}

/** The chosen picture "decodes" as 1000 x 500. */
async function cargarImagen() {
  const img = $("recorte-imagen") as HTMLImageElement;
  Object.defineProperty(img, "naturalWidth", { value: 1000 });
  Object.defineProperty(img, "naturalHeight", { value: 500 });
  await act(async () => img.dispatchEvent(new Event("load")));
}

const png = () => new File([new Uint8Array(10)], "foto.png", { type: "image/png" });

let creadas: string[];
let liberadas: string[];
beforeEach(() => {
  creadas = [];
  liberadas = [];
  let n = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => {
    const u = `blob:prueba/${++n}`;
    creadas.push(u);
    return u;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((u) => void liberadas.push(u));
});
afterEach(async () => {
  await desmontar();
  vi.restoreAllMocks();
});

describe("choosing and cropping a picture", () => {
  it.each([
    ["a GIF", new File(["GIF89a"], "a.gif", { type: "image/gif" }), "Ese archivo no es una imagen PNG, JPG o WebP."],
    [
      "a 6 MB PNG",
      new File([new Uint8Array(6 * 1024 * 1024)], "a.png", { type: "image/png" }),
      "La imagen pesa más de 5 MB.",
    ],
  ])("%s is refused before the crop step", async (_c, archivo, error) => {
    const tienda = montar();
    await abrir(tienda);
    await elegir(archivo);
    expect($("avatar-error")?.textContent).toBe(error);
    expect($("recorte")).toBeNull();
    expect(creadas).toEqual([]);
  });

  it("a picture that does not decode ends the step with the reason and releases its address", async () => {
    const tienda = montar();
    await abrir(tienda);
    await elegir(png());
    expect($("recorte")).not.toBeNull();
    await act(async () => $("recorte-imagen")!.dispatchEvent(new Event("error")));
    expect($("recorte")).toBeNull();
    expect($("avatar-error")?.textContent).toBe("No se pudo leer esa imagen.");
    expect(liberadas).toEqual(creadas);
    expect(tienda.subir).not.toHaveBeenCalled();
  });

  it.each([
    ["cancel", async () => $("recorte")!.querySelector<HTMLButtonElement>(".modal-acciones button")!.click()],
    ["Escape", async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))],
    ["the dialog going away", () => desmontar()],
  ])("%s releases the temporary address", async (_c, salir) => {
    const tienda = montar();
    await abrir(tienda);
    await elegir(png());
    expect(creadas).toHaveLength(1);
    expect(liberadas).toEqual([]);
    await act(salir);
    expect(liberadas).toEqual(creadas);
  });

  it.each([
    ["image/webp", true],
    ["image/png", false],
  ])("a canvas giving %s: sent only when it is WebP, drawn from the frame at 512 / 300", async (tipo, enviada) => {
    const dibujar = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
      drawImage: dibujar,
    } as unknown as CanvasRenderingContext2D);
    const calidades: unknown[] = [];
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation(function (this: HTMLCanvasElement, listo, t, q) {
      calidades.push([this.width, this.height, t, q]);
      listo(new Blob([new Uint8Array(3)], { type: tipo }));
    });
    const tienda = montar();
    await abrir(tienda);
    await elegir(png());
    await cargarImagen();
    await act(async () => $("recorte-subir")!.click());
    expect(calidades).toEqual([[512, 512, "image/webp", 0.92]]);
    expect(dibujar.mock.calls[0].slice(1)).toEqual([-256, 0, 1024, 512]);
    expect(tienda.subir).toHaveBeenCalledTimes(enviada ? 1 : 0);
    if (enviada) expect(tienda.subir.mock.calls[0][0].type).toBe("image/webp");
    else expect($("avatar-error")?.textContent).toBe("No se pudo preparar la imagen para subirla.");
    // Either way the step is over, its address released, and the own-picture tab shown.
    expect($("recorte")).toBeNull();
    expect(liberadas).toEqual(creadas);
    expect($("avatar-propia")).not.toBeNull();
  });
});
