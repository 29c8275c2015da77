import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { crearBorradores, usarBorrador } from "../../../src/comunidad/comun/borradores";
import { Compositor, usarAdjuntoCompositor } from "../../../src/comunidad/comun/Compositor";
import { desmontar, mostrar } from "../montaje";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);

const borradores = crearBorradores();

function Caja({ maxMB, enviar, escribiendo }: { maxMB?: number; enviar: () => void; escribiendo: () => void }) {
  const borrador = usarBorrador(borradores, "ana");
  const adjunto = usarAdjuntoCompositor(maxMB, borrador);
  return (
    <div data-prueba="ventana" {...adjunto.arrastre}>
      <Compositor
        adjunto={adjunto}
        borrador={borrador}
        marcador="Escribile a ana…"
        enviar={enviar}
        escribiendo={escribiendo}
        textos={{ send: "Enviar", chars: "caracteres" }}
      />
    </div>
  );
}

async function poner(texto: string) {
  const el = $("compositor-texto") as HTMLTextAreaElement;
  const fijar = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    fijar.call(el, texto);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function tecla(key: string, extra: KeyboardEventInit = {}) {
  await act(async () => {
    $("compositor-texto")!.dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...extra }),
    );
  });
}

const enviarDeshabilitado = () => ($("enviar") as HTMLButtonElement).disabled;

afterEach(async () => {
  await desmontar();
  borradores.vaciar();
});

describe("the composer", () => {
  it.each([
    ["", true, null],
    ["   ", true, null],
    ["x".repeat(900), false, null],
    ["x".repeat(901), false, "901 / 1000 caracteres"],
    ["x".repeat(1000), false, "1000 / 1000 caracteres"],
    ["x".repeat(1001), true, "1001 / 1000 caracteres"],
  ])("%#: send disabled %s, counter %j", async (texto, deshabilitado, contador) => {
    await mostrar(<Caja enviar={() => {}} escribiendo={() => {}} />);
    await poner(texto);
    expect(enviarDeshabilitado()).toBe(deshabilitado);
    expect($("contador")?.textContent ?? null).toBe(contador);
    expect($("contador")?.classList.contains("excedido") ?? false).toBe(texto.length > 1000);
  });

  it("Enter sends and clears; Shift+Enter and a composition do not; typing signals only a non-blank text", async () => {
    const enviar = vi.fn();
    const escribiendo = vi.fn();
    await mostrar(<Caja enviar={enviar} escribiendo={escribiendo} />);
    await poner("  ");
    expect(escribiendo).not.toHaveBeenCalled();
    await poner("hola");
    expect(escribiendo).toHaveBeenCalledOnce();
    await tecla("Enter", { shiftKey: true });
    await tecla("Enter", { isComposing: true });
    expect(enviar).not.toHaveBeenCalled();
    await tecla("Enter");
    expect(enviar).toHaveBeenCalledWith("hola", null);
    expect(($("compositor-texto") as HTMLTextAreaElement).value).toBe("");
  });

  it.each([
    ["attachments on: the file is taken", 25, true],
    ["attachments off: nothing is taken", undefined, false],
  ])("a dropped file is never left to the engine; %s", async (_caso, maxMB, tomado) => {
    await mostrar(<Caja maxMB={maxMB} enviar={() => {}} escribiendo={() => {}} />);
    const archivo = new File(["x"], "a.txt", { type: "text/plain" });
    const soltar = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(soltar, "dataTransfer", { value: { types: ["Files"], files: [archivo] } });
    await act(async () => void $("ventana")!.dispatchEvent(soltar));
    expect(soltar.defaultPrevented).toBe(true);
    expect($("adjunto-elegido") !== null).toBe(tomado);
  });

  it("without a size limit there is no attach button", async () => {
    await mostrar(<Caja enviar={() => {}} escribiendo={() => {}} />);
    expect($("adjuntar")).toBeNull();
    await desmontar();
    await mostrar(<Caja maxMB={25} enviar={() => {}} escribiendo={() => {}} />);
    expect($("adjuntar")).not.toBeNull();
  });
});
