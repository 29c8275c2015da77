import { beforeEach, describe, expect, it } from "vitest";
import { ErrorApi } from "../../../../src/cuenta/clienteApi";
import { clienteFalso } from "../../../clienteFalso";
import {
  aplicarIngles,
  CLAVE_CATALOGO,
  crearCatalogoJuegos,
  normalizar,
  rutaRelativaInvalida,
} from "../../../../src/juegos/comun/catalogo";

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

  it.each<[string, unknown, Record<string, unknown> | undefined]>([
    ["languages that are not a list", { idiomas: "es" }, {}],
    [
      "a language entry without its name, and flags that are not booleans",
      { idiomas: [{ audio: true }, { idioma: "Español", interfaz: "sí", audio: true }, null] },
      { idiomas: [{ idioma: "Español", interfaz: false, audio: true, subtitulos: false }] },
    ],
    [
      "modes and tags with other kinds inside",
      { modos: ["un_jugador", 3], etiquetas: [{ a: 1 }, "pixel"] },
      { modos: ["un_jugador"], etiquetas: ["pixel"] },
    ],
    ["controllers as an object", { controles: { mando: true } }, {}],
    [
      "requirement maps with values that are not texts",
      {
        requisitos: {
          minimo: { so: "Windows 10", memoria: 8 },
          recomendado: "mucho",
          sistemas: { "linux-x64": { minimo: { so: ["Ubuntu"] }, soMinimo: 22 }, android: 5 },
        },
      },
      {
        requisitos: {
          minimo: { so: "Windows 10" },
          sistemas: { "linux-x64": { minimo: {} } },
        },
      },
    ],
    [
      "an origin and platforms with other kinds",
      {
        origen: { desarrollador: { n: "x" }, web: "https://x.test", licenciaCodigo: 3 },
        plataformas: { protonLinux: "sí" },
      },
      { origen: { web: "https://x.test" }, plataformas: { protonLinux: false } },
    ],
    [
      "an English part with a long description that is not a text",
      { en: { descripcionLarga: ["x"], requisitos: { minimo: { so: "Win" } } }, descripcionLarga: 5 },
      { en: { requisitos: { minimo: { so: "Win" } } } },
    ],
    ["details that are not an object", "detalles", undefined],
  ])("details: %s", (_caso, details, esperado) => {
    const j = normalizar(crudo({ details }));
    expect(j?.details).toEqual(esperado && { capturas: [], logo: null, ...esperado });
  });

  it.each([
    ["a date that cannot be read", "ayer", undefined],
    ["a number", 1733000000000, undefined],
    ["an ISO date", "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"],
  ])("release and version dates: %s", (_caso, fecha, esperado) => {
    expect(normalizar(crudo({ releaseDate: fecha, versionDate: fecha }))).toMatchObject({
      releaseDate: esperado,
      versionDate: esperado,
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

  it("names a cached title's kind and studio for pages outside the store; an unlisted slug is none", async () => {
    const { catalogo } = montar({
      "/games?tipo=todos": () => [
        crudo({ studio: "Estudio Frío" }),
        crudo({ slug: "editor", kind: "software", studio: 7 }),
        crudo({ slug: "raro", kind: "otro" }),
      ],
    });
    await catalogo.list();
    expect(["astro", "editor", "raro", "nada"].map((s) => catalogo.resumenDe(s))).toEqual([
      { tipo: "juego", estudio: "Estudio Frío" },
      { tipo: "software" },
      { tipo: "juego" },
      undefined,
    ]);
  });

  it("finds a cached title's slug by its platform id; an unknown id or one whose slug is unusable is none", async () => {
    const { catalogo } = montar({
      "/games?tipo=todos": () => [
        crudo({ id: "g-1" }),
        crudo({ slug: "editor", id: "g-2" }),
        crudo({ slug: "../fuera", id: "g-3" }),
      ],
    });
    await catalogo.list();
    expect(["g-1", "g-2", "g-3", "astro", "nada"].map((id) => catalogo.slugDeId(id))).toEqual([
      "astro",
      "editor",
      undefined,
      undefined,
      undefined,
    ]);
  });

  it("an answer that is not a list fails as unreadable and keeps the stored copy", async () => {
    localStorage.setItem(CLAVE_CATALOGO, JSON.stringify([crudo()]));
    const { catalogo } = montar({ "/games?tipo=todos": () => ({ juegos: [] }) });
    await expect(catalogo.list()).rejects.toMatchObject({ code: "respuesta_invalida" });
    expect(JSON.parse(localStorage.getItem(CLAVE_CATALOGO)!)).toEqual([crudo()]);
  });

  it("achievements: entries without a code go, every field gets its kind, unreadable dates become none", async () => {
    const { catalogo } = montar({
      "/games/astro/achievements": () => [
        null,
        { name: "Sin código" },
        {
          code: "jefe",
          name: { es: "Jefe" },
          description: 4,
          icon64Url: "javascript:x",
          iconUrl: "https://x/i.png",
          hidden: "no",
          unlocked: true,
          unlockedAt: "mañana",
          rarity: 3,
          percent: "12",
        },
        { code: "fin", name: "Fin", unlocked: true, unlockedAt: "2026-01-02T03:04:05Z", rarity: "epico", percent: 2.5 },
      ],
    });
    expect(await catalogo.logros("astro")).toEqual([
      {
        code: "jefe",
        name: "jefe",
        description: undefined,
        icon64Url: undefined,
        iconUrl: "https://x/i.png",
        hidden: undefined,
        unlocked: true,
        unlockedAt: null,
        active: undefined,
        rarity: undefined,
        percent: undefined,
      },
      expect.objectContaining({
        code: "fin",
        name: "Fin",
        unlockedAt: "2026-01-02T03:04:05Z",
        rarity: "epico",
        percent: 2.5,
      }),
    ]);
  });

  it("news: entries without an id go, titles and dates get their kind", async () => {
    const { catalogo } = montar({
      "/games/astro/news": () => [
        { title: "Sin id" },
        "texto",
        { id: 7, title: ["x"], body: "Cuerpo", imageUrl: 5, publishedAt: "nunca" },
        { id: "n2", title: "Parche", imageUrl: "https://x/n.png", publishedAt: "2026-02-01T00:00:00Z" },
      ],
    });
    expect(await catalogo.news("astro")).toEqual([
      { id: "7", title: "", body: "Cuerpo", imageUrl: undefined, publishedAt: undefined },
      { id: "n2", title: "Parche", body: undefined, imageUrl: "https://x/n.png", publishedAt: "2026-02-01T00:00:00Z" },
    ]);
  });

  it.each([
    ["an object", { logros: [] }],
    ["a text", "nada"],
    ["nothing", undefined],
  ])("achievements and news answering %s fail as unreadable", async (_n, respuesta) => {
    const { catalogo } = montar({ "/games/astro/achievements": () => respuesta, "/games/astro/news": () => respuesta });
    for (const pedir of [catalogo.logros, catalogo.news]) {
      const e = await pedir("astro").catch((x: unknown) => x);
      expect(e).toBeInstanceOf(ErrorApi);
      expect((e as ErrorApi).code).toBe("respuesta_invalida");
    }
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
  it("a version's manifest naming a program outside the game is refused", async () => {
    const ruta = "/games/astro/versions/0.9/manifest?plataforma=linux-x64";
    for (const [executable, bien] of [
      ["bin/juego", true],
      ["../../../usr/bin/xterm", false],
      ["/usr/bin/xterm", false],
    ] as const) {
      const { catalogo } = montar({ [ruta]: () => ({ version: "0.9", executable, files: [] }) });
      const m = catalogo.getManifest("astro", "0.9");
      if (bien) await expect(m).resolves.toMatchObject({ executable });
      else await expect(m).rejects.toThrow(/plan de descarga no es válido/);
    }
  });
});
