import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import DOMPurify from "dompurify";
import { CampoMencion, TextoConMenciones } from "../../../src/comunidad/comun/CampoMencion";
import { ProsaMarkdown } from "../../../src/comunidad/comun/ProsaMarkdown";
import { instalarSanitizador } from "../../../src/ui/sanitizador";
import { desmontar, mostrar } from "../montaje";

const amigos = ["ana", "anabel", "bob", "juana", "mariana", "pepe", "zoe"].map((usuario) => ({ id: usuario, usuario }));
const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const opciones = () => [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent);
const elegida = () => document.querySelector('[role="option"][aria-selected="true"]')?.textContent;

function Campo({ enviar }: { enviar: () => void }) {
  const [valor, setValor] = useState("");
  return (
    <>
      <CampoMencion valor={valor} cambiar={setValor} enviar={enviar} amigos={amigos} sinCoincidencias="Ningún amigo" />
      <output data-prueba="valor">{valor}</output>
    </>
  );
}

async function escribir(texto: string) {
  const el = $("campo-mencion-texto") as HTMLInputElement;
  const fijar = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    fijar.call(el, texto);
    el.setSelectionRange(texto.length, texto.length);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function tecla(key: string) {
  await act(async () => {
    $("campo-mencion-texto")!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
  });
}

afterEach(desmontar);

describe("the mention field", () => {
  it("an at sign offers the first six friends; arrows wrap; Enter puts the name in and closes the list", async () => {
    const enviar = vi.fn();
    await mostrar(<Campo enviar={enviar} />);
    await escribir("hola @");
    expect(opciones()).toEqual(["ana", "anabel", "bob", "juana", "mariana", "pepe"]);
    expect($("campo-mencion-texto")!.getAttribute("aria-expanded")).toBe("true");
    await tecla("ArrowUp");
    expect(elegida()).toBe("pepe");
    await tecla("ArrowDown");
    expect(elegida()).toBe("ana");
    await escribir("hola @ju");
    expect(opciones()).toEqual(["juana"]);
    await tecla("Enter");
    expect($("valor")!.textContent).toBe("hola @juana ");
    expect($("mencion-lista")).toBeNull();
    expect(enviar).not.toHaveBeenCalled();
    await tecla("Enter");
    expect(enviar).toHaveBeenCalledOnce();
  });

  it("no match shows the caller's text; Escape closes; a name with no at sign offers nothing", async () => {
    await mostrar(<Campo enviar={() => {}} />);
    await escribir("@xyz");
    expect($("mencion-lista")!.textContent).toBe("Ningún amigo");
    await tecla("Escape");
    expect($("mencion-lista")).toBeNull();
    await escribir("correo a@bo");
    expect($("mencion-lista")).toBeNull();
  });

  it("leaving the field closes the list a moment later; coming back within that moment keeps it open", async () => {
    vi.useFakeTimers();
    try {
      await mostrar(<Campo enviar={() => {}} />);
      const campo = $("campo-mencion-texto") as HTMLInputElement;
      await escribir("@a");
      await act(async () => void campo.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
      await act(async () => void campo.dispatchEvent(new FocusEvent("focusin", { bubbles: true })));
      await escribir("@an");
      await act(async () => void vi.advanceTimersByTime(1_000));
      expect(opciones()).toEqual(["ana", "anabel", "juana", "mariana"]);
      await act(async () => void campo.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
      await act(async () => void vi.advanceTimersByTime(1_000));
      expect($("mencion-lista")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("a stored comment marks only free-standing mentions", async () => {
    await mostrar(<TextoConMenciones texto="ana @bob y a@caro, @al" />);
    expect([...document.querySelectorAll(".mencion")].map((m) => m.textContent)).toEqual(["@bob"]);
    expect(document.body.textContent).toBe("ana @bob y a@caro, @al");
  });
});

describe("prose", () => {
  beforeEach(() => instalarSanitizador(DOMPurify));
  afterEach(() => instalarSanitizador(null));

  it.each([
    ["a click", "click", 0],
    ["a middle click", "auxclick", 1],
  ])("%s on a link asks first; only confirming opens it", async (_caso, tipo, boton) => {
    const abrir = vi.fn();
    await mostrar(<ProsaMarkdown texto={"Mirá [**el sitio**](https://127.0.0.1:9/x)"} abrir={abrir} />);
    const fuerte = document.querySelector("[data-prueba=prosa] a strong") as HTMLElement;
    const clic = new MouseEvent(tipo, { bubbles: true, cancelable: true, button: boton });
    await act(async () => void fuerte.dispatchEvent(clic));
    expect(clic.defaultPrevented).toBe(true);
    expect($("dialogo-titulo")!.textContent).toBe("Vas a salir de Velquora");
    expect($("salir-url")!.textContent).toBe("https://127.0.0.1:9/x");
    expect(abrir).not.toHaveBeenCalled();
    await act(async () => $("salir-abrir")!.click());
    expect(abrir).toHaveBeenCalledWith("https://127.0.0.1:9/x");
    expect($("dialogo")).toBeNull();
  });
});
