import { beforeEach, describe, expect, it } from "vitest";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import { clienteFalso } from "../../clienteFalso";
import {
  aplicarIngles,
  CLAVE_CATALOGO,
  crearCatalogoJuegos,
  normalizar,
  rutaRelativaInvalida,
} from "../../../src/juegos/catalogo";

const crudo = (extra: Record<string, unknown> = {}) => ({
  slug: "astro",
  id: "u-1",
  title: "Astro",
  version: "1",
  ...extra,
});

describe("normalizar", () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["an unknown theme draws as ice", { theme: "space" }, { theme: "ice" }],
    [
      "an ftp cover is dropped, https kept",
      { coverUrl: "ftp://x/a.png", bannerUrl: "https://x/b.png" },
      { coverUrl: undefined, bannerUrl: "https://x/b.png" },
    ],
    ["a jam slug with a capital is dropped", { jam: { slug: "Jam-1", nombre: "J" } }, { jam: null }],
    [
      "a valid jam is kept",
      { jam: { slug: "jam-1", nombre: "J", versionJam: { "linux-x64": "0.9", x: 3 } } },
      { jam: { slug: "jam-1", nombre: "J", versionJam: { "linux-x64": "0.9" } } },
    ],
    ["an unknown unavailable value is absent", { unavailable: "otro" }, { unavailable: undefined }],
    ["openSource only when exactly true", { openSource: "true" }, { openSource: false }],
    ["kind software, anything else is a game", { kind: "app" }, { kind: "juego" }],
    ["missing lists are empty", {}, { platforms: [], categories: [], news: [], popularity: 0 }],
    ["an unknown age is no age", { rating: { edad: 10 } }, { rating: expect.objectContaining({ edad: null }) }],
  ])("%s", (_caso, extra, esperado) => {
    expect(normalizar(crudo(extra))).toMatchObject(esperado);
  });

  it("keeps only http(s) trailer, screenshots whose both addresses are http(s), and an http(s) logo", () => {
    const j = normalizar(
      crudo({
        details: {
          trailerUrl: "javascript:alert(1)",
          capturas: [
            { url: "https://a/1.png", miniatura: "https://a/1s.png" },
            { url: "https://a/2.png", miniatura: "data:x" },
          ],
          logo: { url: "file:///etc/passwd" },
          modos: ["un_jugador"],
        },
      }),
    );
    expect(j?.details).toEqual({
      capturas: [{ url: "https://a/1.png", miniatura: "https://a/1s.png" }],
      logo: null,
      modos: ["un_jugador"],
    });
  });

  it.each(["", "Astro", "a/b", "../x", "x".repeat(65), 7])(
    "drops a record whose slug %j cannot name a folder",
    (slug) => {
      expect(normalizar({ slug, title: "x" })).toBeNull();
    },
  );
});

it("the English overlay replaces only what the platform gave in English", () => {
  const j = normalizar(
    crudo({
      description: "es",
      en: { title: "Astro EN", description: "" },
      details: {
        descripcionLarga: "larga es",
        requisitos: { minimo: { so: "Win" }, recomendado: { so: "Win 11" }, sistemas: { a: {} } },
        en: { descripcionLarga: "long en", requisitos: { minimo: { so: "" }, recomendado: { memoria: "8 GB" } } },
      },
    }),
  )!;
  const en = aplicarIngles(j);
  expect(en).toMatchObject({ title: "Astro EN", description: "es" });
  expect(en.details?.descripcionLarga).toBe("long en");
  expect(en.details?.requisitos).toMatchObject({
    minimo: { so: "Win" },
    recomendado: { memoria: "8 GB" },
    sistemas: { a: {} },
  });
  expect(j.title).toBe("Astro");
});

it.each([
  ["bin/juego", false],
  ["a b/c.exe", false],
  ["", true],
  ["/bin/sh", true],
  ["C:/x", true],
  ["a\\..\\b", true],
  ["a/../b", true],
  ["./a", true],
  ["a//b", true],
])("plan path %j is refused: %s", (ruta, invalida) => {
  expect(rutaRelativaInvalida(ruta)).toBe(invalida);
});

describe("the catalogue service", () => {
  beforeEach(() => localStorage.clear());

  function montar(respuestas: Record<string, (o: { method?: string; body?: string }) => unknown>, conSesion = true) {
    const pedidos: string[] = [];
    const { clienteApi } = clienteFalso((ruta, o) => {
      pedidos.push(`${o.method ?? "GET"} ${ruta}`);
      const r = respuestas[ruta];
      if (!r) throw new ErrorApi(404, "no");
      return r(o);
    });
    const catalogo = crearCatalogoJuegos({
      clienteApi,
      conSesion: () => conSesion,
      plataforma: () => "linux-x64",
    });
    return { catalogo, pedidos };
  }
  const falla = (status: number) => () => {
    throw new ErrorApi(status, "x");
  };

  it("asks /games after a 400 and adds owned titles that left the store, only when signed in", async () => {
    const lista = [crudo()];
    const biblioteca = [
      { game: crudo() },
      { game: crudo({ slug: "viejo", unavailable: "eliminado" }) },
      { game: crudo({ slug: "otro" }) },
    ];
    const { catalogo, pedidos } = montar({
      "/games?tipo=todos": falla(400),
      "/games": () => lista,
      "/library": () => biblioteca,
    });
    expect((await catalogo.list()).map((j) => j.id)).toEqual(["astro", "viejo"]);
    expect(pedidos).toEqual(["GET /games?tipo=todos", "GET /games", "GET /library"]);
    expect(catalogo.tituloDe("viejo")).toBe("Astro");
    expect(catalogo.tituloDe("nada")).toBe("nada");

    const sinSesion = montar({ "/games?tipo=todos": () => lista, "/library": () => biblioteca }, false);
    expect((await sinSesion.catalogo.list()).map((j) => j.id)).toEqual(["astro"]);
    expect(sinSesion.pedidos).toEqual(["GET /games?tipo=todos"]);
  });

  it("offline gives the stored list, or fails without one; other failures reach the caller", async () => {
    await expect(montar({ "/games?tipo=todos": falla(0) }).catalogo.list()).rejects.toThrow();
    localStorage.setItem(CLAVE_CATALOGO, JSON.stringify([crudo({ requiresConnection: true })]));
    const { catalogo } = montar({ "/games?tipo=todos": falla(0) });
    expect((await catalogo.list()).map((j) => j.id)).toEqual(["astro"]);
    expect(catalogo.requiereConexion("astro")).toBe(true);
    await expect(montar({ "/games?tipo=todos": falla(500) }).catalogo.list()).rejects.toMatchObject({ status: 500 });
  });

  it("asks for a plan with the platform and motive, and refuses one that would write outside the game", async () => {
    const ruta = "/games/astro/versions/1.2%2Fb/download-urls?plataforma=linux-x64&motivo=reparacion";
    const plan = { version: "1.2", executable: "bin/a", files: [], downloadSize: 0 };
    const { catalogo, pedidos } = montar({ [ruta]: (o) => ({ ...plan, eco: o.body }) });
    await expect(
      catalogo.plan("astro", { version: "1.2/b", paths: ["x"], motivo: "reparacion" }),
    ).resolves.toMatchObject({
      version: "1.2",
      launchArgs: [],
      savesFolder: null,
    });
    expect(pedidos).toEqual([`POST ${ruta}`]);

    for (const malo of [
      { executable: "../../bin/sh" },
      { links: [{ path: "/etc/x", target: "a" }] },
      { launchArgs: [1] },
    ]) {
      const { catalogo: c } = montar({ [ruta]: () => ({ ...plan, ...malo }) });
      await expect(c.plan("astro", { version: "1.2/b", paths: ["x"], motivo: "reparacion" })).rejects.toThrow(
        /plan de descarga no es válido/,
      );
    }
  });
});
