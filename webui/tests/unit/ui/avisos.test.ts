import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { crearColaAvisos, trozosAviso } from "../../../src/ui/avisos";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const textos = (cola: ReturnType<typeof crearColaAvisos>) => cola.avisos().map((a) => a.texto);

describe("toast queue", () => {
  it("toasts shown 1 s apart leave 1 s apart; closing one early does not shorten the other", () => {
    const cola = crearColaAvisos();
    expect(cola.avisar("uno")).toBe(1);
    vi.advanceTimersByTime(1_000);
    expect(cola.avisar("dos", "ok")).toBe(2);
    cola.quitarAviso(1);
    vi.advanceTimersByTime(14_000);
    expect(textos(cola)).toEqual(["dos"]);
    vi.advanceTimersByTime(1_000);
    expect(textos(cola)).toEqual([]);
  });

  it("a new lifetime applies to later toasts only", () => {
    const cola = crearColaAvisos();
    cola.avisar("largo");
    cola.duracionAvisos(4_000);
    cola.avisar("corto");
    vi.advanceTimersByTime(4_000);
    expect(textos(cola)).toEqual(["largo"]);
  });

  it("removing a toast that is gone changes nothing", () => {
    const cola = crearColaAvisos();
    const oyente = vi.fn();
    cola.suscribirAvisos(oyente);
    cola.avisar("x");
    const lista = cola.avisos();
    cola.quitarAviso(99);
    vi.advanceTimersByTime(15_000);
    cola.quitarAviso(1);
    expect(oyente).toHaveBeenCalledTimes(2);
    expect(lista[0]).toEqual({ id: 1, texto: "x", tipo: "alerta" });
  });

  it("a toast waiting for room (its column hidden) keeps its time until it shows, then gets it whole", () => {
    const cola = crearColaAvisos();
    document.body.innerHTML = '<div class="lugar-avisos" style="display: none"></div>';
    cola.avisar("espera");
    vi.advanceTimersByTime(40_000);
    expect(textos(cola)).toEqual(["espera"]);
    document.querySelector<HTMLElement>(".lugar-avisos")!.style.display = "flex";
    vi.advanceTimersByTime(14_000);
    expect(textos(cola)).toEqual(["espera"]);
    vi.advanceTimersByTime(2_000);
    expect(textos(cola)).toEqual([]);
    document.body.innerHTML = "";
  });
});

describe("a toast's time runs only while it shows", () => {
  // Hidden from..until (ms after it came): it goes once it has shown 15 s in all, never sooner.
  it.each([
    [0, 1_000],
    [0, 10_000],
    [0, 14_500],
    [0, 40_000],
    [5_000, 14_000],
    [12_000, 30_000],
  ])("hidden from %i ms until %i ms", (desde, hasta) => {
    const cola = crearColaAvisos();
    document.body.innerHTML = '<div class="lugar-avisos"></div>';
    const columna = document.querySelector<HTMLElement>(".lugar-avisos")!;
    const oculta = (si: boolean) => (columna.style.display = si ? "none" : "");
    oculta(desde === 0);
    cola.avisar("espera");
    vi.advanceTimersByTime(desde);
    oculta(true);
    vi.advanceTimersByTime(hasta - desde);
    oculta(false);
    const yaVisto = desde;
    vi.advanceTimersByTime(15_000 - yaVisto - 300);
    expect(textos(cola)).toEqual(["espera"]);
    vi.advanceTimersByTime(600);
    expect(textos(cola)).toEqual([]);
    document.body.innerHTML = "";
  });
});

describe("where a toast's text may wrap", () => {
  it.each([
    ["a short sentence. With dots", ["a short sentence. With dots"]],
    ["version 3.5 of it/that", ["version 3.5 of it/that"]],
    [
      "Link copied https://velquoragames.com/juego/sendero-helado.",
      ["Link copied https://", "velquoragames.", "com/", "juego/", "sendero-helado."],
    ],
    ["soporte@velquoragames.com y más", ["soporte@velquoragames.", "com y más"]],
    ["https://velquoragames.com//a..b", ["https://", "velquoragames.", "com//", "a..", "b"]],
  ])("%s", (texto, trozos) => {
    expect(trozosAviso(texto)).toEqual(trozos);
    expect(trozosAviso(texto).join("")).toBe(texto);
  });
});
