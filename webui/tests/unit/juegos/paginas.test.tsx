// The games pages rendered in the test document, over the area's stores with their answers scripted.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import type { InstalledGame } from "../../../src/juegos/comun/biblioteca";
import type { Logro, Noticia } from "../../../src/juegos/comun/catalogo";
import { juegoDe } from "./falsos";
import { PaginaDeJuegos } from "../../../src/juegos/MarcoJuegos";
import type { DownloadEntry } from "../../../src/juegos/comun/colaDescargas";
import { PaginaBiblioteca } from "../../../src/juegos/biblioteca/PaginaBiblioteca";
import { PanelJam } from "../../../src/juegos/actualizaciones/PanelJam";
import { Destacados, ROTACION_DESTACADOS_MS } from "../../../src/juegos/tienda/Destacados";
import { bibliotecaJuegos, catalogoJuegos, colaDescargas, gestionJuegos } from "../../../src/juegos/servicios";
import { cargarCatalogo, vistaJuegos } from "../../../src/juegos/vistaJuegos";
import { desmontar, mostrar } from "../montaje";

const nunca = () => new Promise<never>(() => {});
const juego = (slug: string, extra: Record<string, unknown> = {}) =>
  juegoDe({ slug, title: slug.toUpperCase(), version: "1", platforms: ["linux-x64"], ...extra });
const instalado = (slug: string): InstalledGame => ({
  gameId: slug,
  version: "1",
  installDir: `/juegos/${slug}`,
  exePath: `/juegos/${slug}/bin`,
  installedAt: "2026-01-01T00:00:00Z",
  launchArgs: [],
  savesDir: `/casa/partidas/${slug}`,
});
const conGaleria = (slug: string) =>
  juego(slug, {
    platforms: ["linux-x64", "android"],
    details: {
      capturas: [1, 2].map((n) => ({
        url: `https://img.test/${slug}${n}.png`,
        miniatura: `https://img.test/${slug}${n}m.png`,
      })),
      requisitos: {
        sistemas: { "linux-x64": { minimo: { so: "Debian 12" } }, android: { minimo: { so: "Android 9" } } },
      },
    },
  });

const hacer = (fn: () => void) => act(async () => fn());
const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const textos = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent?.trim());
const pulsar = (prueba: string) => hacer(() => $(`[data-prueba="${prueba}"]`)!.click());

function biblioteca(owned: string[], o: { propios?: string[]; installed?: InstalledGame[] } = {}) {
  vi.spyOn(bibliotecaJuegos, "estado").mockReturnValue({
    owned,
    propios: o.propios ?? [],
    installed: o.installed ?? [],
  });
  vi.spyOn(bibliotecaJuegos, "isInstalled").mockImplementation((s) => o.installed?.find((i) => i.gameId === s));
}

beforeEach(() => {
  localStorage.clear();
  // Nothing here reaches the platform.
  vi.spyOn(catalogoJuegos, "logros").mockResolvedValue([]);
  vi.spyOn(catalogoJuegos, "news").mockResolvedValue([]);
  ajustesApp.update({ language: "es" });
  vistaJuegos.seleccionar(null);
});
afterEach(async () => {
  await desmontar();
  vi.restoreAllMocks();
});

describe("the library's title view", () => {
  it("starts afresh for each title chosen: achievements, news, gallery and requirements", async () => {
    const a = conGaleria("a");
    const b = conGaleria("b");
    biblioteca(["a", "b"]);
    const logrosDeA: Logro[] = [{ code: "l1", name: "Primer paso", unlocked: true } as Logro];
    const noticiasDeA: Noticia[] = [{ id: "n1", title: "Parche de A" } as Noticia];
    vi.spyOn(catalogoJuegos, "logros").mockImplementation((s) => (s === "a" ? Promise.resolve(logrosDeA) : nunca()));
    vi.spyOn(catalogoJuegos, "news").mockImplementation((s) => (s === "a" ? Promise.resolve(noticiasDeA) : nunca()));
    await mostrar(<PaginaBiblioteca catalogo={[a, b]} abrirTienda={() => {}} />);
    expect(textos("[data-prueba=logro-nombre]")).toEqual(["Primer paso"]);

    await hacer(() => vistaJuegos.seleccionar("b"));
    expect(textos("[data-prueba=heroe-titulo]")).toEqual(["B"]);
    expect(textos("[data-prueba=logro-nombre]")).toEqual([]);

    await hacer(() => vistaJuegos.seleccionar("a"));
    await pulsar("pestana-ficha");
    await hacer(() => document.querySelectorAll<HTMLElement>("[data-prueba=galeria-miniatura]")[1].click());
    await pulsar("requisitos-android");
    expect($("[data-prueba=galeria-imagen] img")?.getAttribute("src")).toBe("https://img.test/a2.png");
    expect(textos("[data-prueba=noticia-titulo]")).toEqual(["Parche de A"]);

    await hacer(() => vistaJuegos.seleccionar("b"));
    expect($("[data-prueba=galeria-imagen] img")?.getAttribute("src")).toBe("https://img.test/b1.png");
    expect(textos("[data-prueba=noticia-titulo]")).toEqual([]);
    expect($('[data-prueba="requisitos-android"]')?.getAttribute("aria-pressed")).toBe("false");
  });
});

describe("the library's achievements", () => {
  // The record counts what was unlocked when the catalogue loaded; an achievement unlocked while the launcher
  // runs reaches the list, read again, and the summary above it counts the same.
  it("the summary follows the list when an achievement arrives, also when the title is shown again", async () => {
    const a = juego("a", { achievements: { total: 3, unlocked: 0 } });
    biblioteca(["a", "b"]);
    const logro = (code: string, unlocked: boolean) => ({ code, name: code, unlocked, active: true }) as Logro;
    let lista = [logro("l1", false), logro("l2", false), logro("l3", false)];
    vi.spyOn(catalogoJuegos, "logros").mockImplementation(async () => lista);
    await mostrar(<PaginaBiblioteca catalogo={[a, juego("b")]} abrirTienda={() => {}} />);
    const cuentas = () => [
      textos("[data-prueba=logros-resumen] strong, [data-prueba=logros-resumen] span"),
      textos("[data-prueba=logros-cuenta]"),
    ];
    expect(cuentas()).toEqual([["0 %", "0 / 3"], ["Logros · 0 de 3"]]);

    lista = [logro("l1", true), logro("l2", false), logro("l3", false)];
    await hacer(() => vistaJuegos.logrosCambiaron());
    expect(cuentas()).toEqual([["33 %", "1 / 3"], ["Logros · 1 de 3"]]);

    await hacer(() => vistaJuegos.seleccionar("b"));
    await hacer(() => vistaJuegos.seleccionar("a"));
    expect(cuentas()).toEqual([["33 %", "1 / 3"], ["Logros · 1 de 3"]]);
  });
});

describe("the featured strip", () => {
  // Each slide's art stays in the page; the one shown must be the art of the title beside it.
  const mostrado = () => ({
    titulo: $('[data-prueba="destacado-titulo"]')?.textContent,
    artes: [...document.querySelectorAll<HTMLElement>('[data-prueba="destacado-arte"]')]
      .filter((a) => a.classList.contains("activo"))
      .map((a) => a.dataset.juego),
  });

  it("shows one title's art with its text, by rotation and by its dots", async () => {
    vi.useFakeTimers();
    try {
      await mostrar(<Destacados juegos={["a", "b", "c"].map((s) => juego(s))} propios={[]} />);
      expect(mostrado()).toEqual({ titulo: "A", artes: ["a"] });
      await act(async () => vi.advanceTimersByTime(ROTACION_DESTACADOS_MS));
      expect(mostrado()).toEqual({ titulo: "B", artes: ["b"] });
      await hacer(() => document.querySelectorAll<HTMLElement>('[data-prueba="punto-destacado"]')[0].click());
      expect(mostrado()).toEqual({ titulo: "A", artes: ["a"] });
      await act(async () => vi.advanceTimersByTime(2 * ROTACION_DESTACADOS_MS));
      expect(mostrado()).toEqual({ titulo: "C", artes: ["c"] });
      await act(async () => vi.advanceTimersByTime(ROTACION_DESTACADOS_MS));
      expect(mostrado()).toEqual({ titulo: "A", artes: ["a"] });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("titles no longer in the store", () => {
  it.each<[string, Record<string, unknown>, { propios?: string[]; installed?: InstalledGame[] }, string]>([
    ["hidden, held as its developer", { unavailable: "oculto" }, { propios: ["x"] }, "No publicado"],
    ["hidden", { unavailable: "oculto" }, {}, "Ya no está en la tienda"],
    ["removed", { unavailable: "eliminado" }, {}, "Eliminado de Velquora"],
  ])("%s: the tile and the notice name it alike", async (_c, extra, estado, etiqueta) => {
    biblioteca(["x"], estado);
    await mostrar(<PaginaBiblioteca catalogo={[juego("x", extra)]} abrirTienda={() => {}} />);
    expect(textos("[data-prueba^=tesela-] [data-prueba=etiqueta-retirado]")).toEqual([etiqueta]);
    expect(textos("[data-prueba=aviso-retirado-motivo]")).toEqual([etiqueta]);
  });

  it("a removed title's notice offers to uninstall it, or to remove it from the library", async () => {
    const quitar = vi.spyOn(gestionJuegos, "quitarDeBiblioteca").mockResolvedValue();
    vi.spyOn(gestionJuegos, "tamano").mockResolvedValue(1024);
    biblioteca(["x", "y"], { installed: [instalado("x")] });
    const x = juego("x", { unavailable: "eliminado" });
    const y = juego("y", { unavailable: "eliminado" });
    await mostrar(<PaginaBiblioteca catalogo={[x, y]} abrirTienda={() => {}} />);
    expect(textos("[data-prueba=aviso-retirado] button")).toEqual(["Desinstalar"]);
    await pulsar("aviso-desinstalar");
    expect(textos("[data-prueba=dialogo-titulo]")).toContain("Desinstalar X");

    await hacer(() => $("[data-prueba=desinstalar-cancelar]")!.click());
    await hacer(() => vistaJuegos.seleccionar("y"));
    expect(textos("[data-prueba=aviso-retirado] button")).toEqual(["Quitar de la biblioteca"]);
    await pulsar("aviso-quitar");
    expect(quitar).toHaveBeenCalledWith("Y", "y");
  });
});

describe("management dialogs", () => {
  it("the verification dialog names the title in the page's language", async () => {
    ajustesApp.update({ language: "en" });
    vi.spyOn(catalogoJuegos, "list").mockResolvedValue([
      juego("forja", { title: "Forja", en: { title: "Ember Forge" } }),
    ]);
    vi.spyOn(catalogoJuegos, "tituloDe").mockReturnValue("Forja");
    vi.spyOn(gestionJuegos, "verificacion").mockReturnValue({
      gameId: "forja",
      fase: "listo",
      hechos: 2,
      total: 2,
      malos: [],
    });
    biblioteca([]);
    await cargarCatalogo();
    await mostrar(<PaginaDeJuegos lugar={{ v: "biblioteca" }} />);
    expect(textos("[data-prueba=dialogo-titulo]")).toContain("Verify files: Ember Forge");
  });

  it("the uninstall dialog offers to delete saves only when the shell can", async () => {
    vi.spyOn(gestionJuegos, "tamano").mockResolvedValue(1024);
    biblioteca(["x"], { installed: [instalado("x")] });
    await mostrar(<PaginaBiblioteca catalogo={[juego("x")]} abrirTienda={() => {}} />);
    await pulsar("opciones-juego");
    await pulsar("desinstalar");
    expect(textos("[data-prueba=desinstalar-ruta]")).toContain("/juegos/x");
    expect(document.querySelectorAll("[data-prueba=dialogo] [data-prueba=borrar-partidas]").length).toBe(
      gestionJuegos.borraPartidas ? 1 : 0,
    );
  });
});

describe("the jam-version button", () => {
  const conJam = juego("jam", { jam: { slug: "j", nombre: "Jam", versionJam: { "linux-x64": "1.2.0" } } });
  const entrada = (extra: Partial<DownloadEntry>): DownloadEntry => ({
    gameId: "jam",
    title: "JAM",
    phase: "downloading",
    downloaded: 0,
    total: 10,
    speed: 0,
    filesDone: 0,
    filesTotal: 0,
    version: "2.0.0",
    gameDir: "/juegos/jam",
    automatica: false,
    launchArgs: [],
    ...extra,
  });
  it.each([
    ["nothing queued", [], "Instalar la versión de la jam (1.2.0)", false],
    ["the latest version installing", [entrada({})], "Instalar la versión de la jam (1.2.0)", true],
    ["the jam version installing", [entrada({ versionFija: "1.2.0" })], "Descargando…", true],
    ["the jam version paused", [entrada({ versionFija: "1.2.0", phase: "paused" })], "Descargando…", true],
    ["the latest version failed", [entrada({ phase: "error" })], "Instalar la versión de la jam (1.2.0)", true],
  ] as const)("with %s it reads what it does", async (_caso, cola, texto, deshabilitado) => {
    biblioteca(["jam"]);
    vi.spyOn(colaDescargas, "list").mockReturnValue(cola);
    await mostrar(<PanelJam juego={conJam} />);
    const boton = $("[data-prueba=jam-instalar]") as HTMLButtonElement;
    expect(boton.textContent).toBe(texto);
    expect(boton.disabled).toBe(deshabilitado);
  });
});
