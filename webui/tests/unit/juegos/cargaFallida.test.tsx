// Store and library pages whose lists fail to load: a message with the reason and a retry, never a blank
// page; a later failure keeps the list already shown.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { ErrorApi } from "../../../src/cuenta/errorApi";
import { normalizar, type CatalogGame } from "../../../src/juegos/comun/catalogo";
import { PaginaDeJuegos } from "../../../src/juegos/MarcoJuegos";
import { bibliotecaJuegos, catalogoJuegos } from "../../../src/juegos/servicios";
import { cargarCatalogo, refrescarBiblioteca } from "../../../src/juegos/vistaJuegos";
import { desmontar, mostrar } from "../montaje";

const juego = (slug: string) =>
  normalizar({ slug, title: slug.toUpperCase(), version: "1", platforms: ["linux-x64"] }) as CatalogGame;
const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const texto = (selector: string) => $(selector)?.textContent?.trim() ?? null;
const reintentar = () => act(async () => $("[data-prueba=carga-reintentar]")!.click());
const caida = () => new ErrorApi(503, "El servidor respondió 503");

beforeEach(() => {
  localStorage.clear();
  ajustesApp.update({ language: "es" });
  vi.spyOn(console, "error").mockImplementation(() => {});
  // Nothing here reaches the platform.
  vi.spyOn(catalogoJuegos, "logros").mockResolvedValue([]);
  vi.spyOn(catalogoJuegos, "news").mockResolvedValue([]);
  vi.spyOn(bibliotecaJuegos, "estado").mockReturnValue({ owned: [], propios: [], installed: [] });
});
afterEach(async () => {
  await desmontar();
  vi.restoreAllMocks();
});

// One sequence per page, in order: the module's lists live for the whole file as they do for a session.
describe("lists that fail to load", () => {
  it("the store says so with the reason, retries on request, and a later failure keeps what it shows", async () => {
    const lista = vi.spyOn(catalogoJuegos, "list").mockRejectedValue(caida());
    vi.spyOn(bibliotecaJuegos, "refresh").mockResolvedValue();
    await cargarCatalogo();
    await mostrar(<PaginaDeJuegos lugar={{ v: "tienda" }} />);
    expect(texto("[data-prueba=carga-fallida] strong")).toBe("No se pudo cargar la tienda.");
    expect(texto("[data-prueba=carga-fallida] p")).toBe("El servidor respondió 503");
    expect($("[data-prueba^=tienda-juego-]")).toBeNull();

    // A retry that fails again keeps the notice; one that answers shows the grid.
    await reintentar();
    expect(lista).toHaveBeenCalledTimes(2);
    expect($("[data-prueba=carga-fallida]")).not.toBeNull();
    lista.mockResolvedValue([juego("forja"), juego("sendero")]);
    await reintentar();
    expect($("[data-prueba=carga-fallida]")).toBeNull();
    expect(document.querySelectorAll("[data-prueba^=tienda-juego-]")).toHaveLength(2);

    // The periodic reload failing later changes nothing on screen.
    lista.mockRejectedValue(caida());
    await act(() => cargarCatalogo());
    expect($("[data-prueba=carga-fallida]")).toBeNull();
    expect(document.querySelectorAll("[data-prueba^=tienda-juego-]")).toHaveLength(2);
  });

  it("the library says so in English instead of calling itself empty, and a retry brings the titles", async () => {
    ajustesApp.update({ language: "en" });
    vi.spyOn(catalogoJuegos, "list").mockResolvedValue([juego("forja")]);
    const refresco = vi.spyOn(bibliotecaJuegos, "refresh").mockRejectedValue(caida());
    await cargarCatalogo();
    await refrescarBiblioteca();
    await mostrar(<PaginaDeJuegos lugar={{ v: "biblioteca" }} />);
    expect(texto("[data-prueba=carga-fallida] strong")).toBe("Your library could not be loaded.");
    expect(document.body.textContent).not.toContain("Your library is empty");

    refresco.mockResolvedValue();
    vi.mocked(bibliotecaJuegos.estado).mockReturnValue({ owned: ["forja"], propios: [], installed: [] });
    await reintentar();
    expect(refresco).toHaveBeenCalledTimes(2);
    expect($("[data-prueba=carga-fallida]")).toBeNull();
    expect(texto("[data-prueba=heroe-titulo]")).toBe("FORJA");
  });
});
