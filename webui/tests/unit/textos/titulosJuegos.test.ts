import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { crearCatalogoJuegos } from "../../../src/juegos/comun/catalogo";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { ponerTitulosJuegos, tituloJuego, tituloJuegoDeId } from "../../../src/textos/titulosJuegos";
import { clienteFalso } from "../../clienteFalso";

// The window's catalogue as the main window hands it in: one game with an English title, one without.
beforeAll(async () => {
  localStorage.clear();
  const { clienteApi } = clienteFalso(() => [
    { slug: "cumbre-helada", id: "id-cumbre", title: "Cumbre Helada", version: "1", en: { title: "Frozen Summit" } },
    { slug: "paleta-libre", id: "id-paleta", title: "Paleta Libre", version: "1" },
  ]);
  const catalogo = crearCatalogoJuegos({ clienteApi, conSesion: () => false, plataforma: () => "linux-x64" });
  await catalogo.list();
  ponerTitulosJuegos({
    titulo: catalogo.tituloEnIdioma,
    slugDeId: catalogo.slugDeId,
    slugDeTitulo: catalogo.slugDeTitulo,
  });
});
afterEach(() => ajustesApp.update({ language: "es" }));

describe("a game's name across the window", () => {
  it.each([
    ["by its slug", () => tituloJuego("cumbre-helada", "Cumbre Helada"), "Cumbre Helada", "Frozen Summit"],
    [
      "by the name it came with, no slug",
      () => tituloJuego(undefined, "Cumbre Helada"),
      "Cumbre Helada",
      "Frozen Summit",
    ],
    ["by its English name, no slug", () => tituloJuego(undefined, "Frozen Summit"), "Cumbre Helada", "Frozen Summit"],
    [
      "by a slug the catalogue lacks, its name",
      () => tituloJuego("otro", "Cumbre Helada"),
      "Cumbre Helada",
      "Frozen Summit",
    ],
    ["by its platform id", () => tituloJuegoDeId("id-cumbre", "Cumbre"), "Cumbre Helada", "Frozen Summit"],
    ["without an English title", () => tituloJuego("paleta-libre", "Paleta"), "Paleta Libre", "Paleta Libre"],
    ["unknown to the catalogue", () => tituloJuego("astro", "Astro del Sur"), "Astro del Sur", "Astro del Sur"],
    ["by an unknown id", () => tituloJuegoDeId("id-otro", "Foro de otro"), "Foro de otro", "Foro de otro"],
    ["with no name at all", () => tituloJuego(undefined, ""), "", ""],
  ])("%s", (_, titulo, es, en) => {
    expect(titulo()).toBe(es);
    ajustesApp.update({ language: "en" });
    expect(titulo()).toBe(en);
  });
});
