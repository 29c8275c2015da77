// The Forums tab by place: the gallery tabs of a game forum appear only when the frame lends the gallery.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiForos } from "../../../../src/comunidad/foros/apiForos";
import { PaginaForos } from "../../../../src/comunidad/foros/PaginaForos";
import { ajustesApp } from "../../../../src/nucleo/ajustesApp";
import { desmontar, mostrar } from "../../montaje";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];

const api = {
  lista: vi.fn(async () => [
    { id: "id-juego", nombre: "Juego", hilos: 1 },
    { id: "velquora", nombre: "Plataforma", hilos: 0 },
  ]),
  foro: vi.fn(async (id: string) => ({ id, nombre: id, secciones: [], publicar: "si", puedoModerar: false })),
  hilos: vi.fn(async () => ({ hilos: [], paginas: 1 })),
  hilo: vi.fn(async () => Promise.reject(new Error("Sin red"))),
} as unknown as ApiForos;

const galeria = (juego: string, tipo: string) => <p data-prueba="galeria">{`${juego}:${tipo}`}</p>;

beforeEach(() => ajustesApp.update({ language: "en" }));
afterEach(desmontar);

describe("the Forums tab", () => {
  it("the list puts the platform forum first under its own title, then the game forums", async () => {
    const ir = vi.fn();
    await mostrar(<PaginaForos api={api} lugar={{ tipo: "lista" }} ir={ir} />);
    expect($$(".fo-foro strong").map((e) => e.textContent)).toEqual(["Velquora forum", "Juego"]);
    expect($("foro-id-juego")!.textContent).toContain("1 thread");
    await act(async () => $("foro-id-juego")!.click());
    expect(ir).toHaveBeenCalledWith({ tipo: "foro", id: "id-juego" });
  });

  it.each([
    ["a game forum with the gallery", "id-juego", true, ["Forum", "Screenshots", "Clips"]],
    ["a game forum without it", "id-juego", false, []],
    ["the platform forum", "velquora", true, []],
  ])("%s shows the tabs %j", async (_, id, conGaleria, pestanas) => {
    await mostrar(
      <PaginaForos api={api} lugar={{ tipo: "foro", id }} ir={vi.fn()} galeria={conGaleria ? galeria : undefined} />,
    );
    expect($$(".fo-pestanas-juego .fo-tab").map((e) => e.textContent)).toEqual(pestanas);
    expect($("pantalla-foro")).not.toBeNull();
  });

  it("the gallery tabs hand the game and the kind to the gallery, with a way back to the list", async () => {
    const ir = vi.fn();
    await mostrar(<PaginaForos api={api} lugar={{ tipo: "foro", id: "id-juego" }} ir={ir} galeria={galeria} />);
    await act(async () => $("pestana-juego-clip")!.click());
    expect($("galeria")!.textContent).toBe("id-juego:clip");
    expect($("pantalla-foro")).toBeNull();
    await act(async () => $("volver-lista")!.click());
    expect(ir).toHaveBeenCalledWith({ tipo: "lista" });
  });

  it("a place without an id shows the list", async () => {
    await mostrar(<PaginaForos api={api} lugar={{ tipo: "hilo", id: 5 }} ir={vi.fn()} />);
    expect($("lista-foros")).not.toBeNull();
  });
});
