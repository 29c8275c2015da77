// The store, the title page, the library, the install queue and the downloads bar in Chromium,
// against the local platform and a shell kept in Node.
import type { Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import { bandasArte, capturar, esperarQue, pulsar, recortesArte, texto, textos } from "../entorno";
import { usarEntornoJuegos } from "./entorno";

const entorno = usarEntornoJuegos();

/** Any game card of the store. */
const TARJETA = "[data-prueba^=tienda-juego-]";
// What the demo's manifest gives Forja de Brasas to start with: the demo's game, as that title.
const ARGUMENTOS_FORJA = [
  ...["960", "540", "--fps", "30", "--sin-numeros", "--hasta-cerrar"],
  ...["--titulo", "Forja de Brasas", "--color", "c4501e", "--tono", "220", "--pulsos", "--logro", "primer_fuego"],
];
const instalacion = (n: number) => esperarQue(() => entorno.shell.instalaciones[n], Boolean);
const progreso = (id: string, downloaded: number, total: number, extra: Record<string, unknown> = {}) =>
  entorno.shell.entregar("download-progress", {
    id,
    downloaded,
    total,
    speed: 2_621_440,
    filesDone: 1,
    filesTotal: 4,
    state: "downloading",
    ...extra,
  });

async function irA(p: Page, seccion: "tienda" | "biblioteca") {
  await p.click(`[data-prueba=seccion-${seccion}]`);
}

describe("store to library to install", () => {
  it("a game found in the store is added, installed with progress, paused, resumed and ends ready to play", async () => {
    const { p } = await entorno.abrir();
    await irA(p, "tienda");
    await p.waitForSelector(TARJETA);
    // Compatible with my system is ticked on Linux: only what runs here, on a phone or the web.
    const titulos = await textos(p, "[data-prueba=tienda-titulo]");
    expect(titulos).toContain("Forja de Brasas");
    expect(titulos).not.toContain("Faroles del Río");
    await p.type("[data-prueba=tienda-buscar]", "FORJA");
    await esperarQue(
      () => textos(p, "[data-prueba=tienda-titulo]"),
      (t) => t.length === 1,
    );
    await p.click(TARJETA);
    await texto(p, "[data-prueba=ficha-titulo]");
    await pulsar(p, "agregar-a-biblioteca");
    await pulsar(p, "ir-a-biblioteca");
    expect(await texto(p, "[data-prueba=heroe-titulo]")).toBe("Forja de Brasas");

    await pulsar(p, "accion-instalar");
    const primera = await instalacion(0);
    expect(primera.args).toMatchObject({ id: "forja-de-brasas", dest: "/juegos/forja-de-brasas", limitBps: 0 });
    expect(primera.args.files.map((f) => f.path)).toEqual([
      "forja",
      "datos/mundo.pak",
      "datos/sonidos.pak",
      "datos/textos.txt",
    ]);
    expect(primera.args.files.every((f) => /\/almacen\/.+\?vence=\d+&firma=[0-9a-f]{64}$/.test(f.url))).toBe(true);
    expect(entorno.plataforma.control.juegos().planes.slice(-1)[0]).toMatchObject({
      motivo: "instalacion",
      plataforma: "linux-x64",
      paths: null,
    });

    await progreso("forja-de-brasas", 4_000_000, 10_000_000);
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "40%",
    );
    expect(await texto(p, "[data-prueba=resumen-texto]")).toBe("Forja de Brasas · 40%");
    expect(await texto(p, "[data-prueba=resumen-velocidad]")).toBe("2,5 MB/s");

    // A pause, then a resume before the shell has stopped: the second install waits for the first.
    entorno.shell.opciones.pausaLenta = true;
    await p.click("[data-prueba=accion-principal] button");
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "Reanudar",
    );
    await p.click("[data-prueba=accion-principal] button");
    await new Promise((r) => setTimeout(r, 300));
    expect(entorno.shell.instalaciones).toHaveLength(1);
    const segunda = await instalacion(1);
    expect(primera.terminada).toBe(true);
    entorno.shell.opciones.pausaLenta = false;

    segunda.responder("completed");
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "Jugar",
    );
    expect(entorno.shell.instalados).toMatchObject([
      {
        gameId: "forja-de-brasas",
        version: "2.1.0",
        installDir: "/juegos/forja-de-brasas",
        exePath: "/juegos/forja-de-brasas/forja",
        launchArgs: ARGUMENTOS_FORJA,
      },
    ]);
    expect(entorno.shell.de("finalizar_instalacion")).toEqual([
      { dest: "/juegos/forja-de-brasas", enlaces: [], ejecutables: ["forja"] },
    ]);
    await esperarQue(
      () => entorno.plataforma.control.juegos().informes.length,
      (n) => n === 1,
    );
    expect(entorno.plataforma.control.juegos().informes[0]).toMatchObject({
      slug: "forja-de-brasas",
      version: "2.1.0",
      plataforma: "linux-x64",
      motivo: "instalacion",
    });

    await pulsar(p, "accion-jugar");
    await esperarQue(
      () => entorno.shell.de("launch_game").length,
      (n) => n === 1,
    );
    expect(entorno.shell.de("launch_game")[0]).toMatchObject({
      gameId: "forja-de-brasas",
      path: "/juegos/forja-de-brasas/forja",
      args: ARGUMENTOS_FORJA,
    });
    expect(await texto(p, "[data-prueba=accion-principal] button")).toBe("Jugando");
    entorno.shell.entregar("game-exited", { gameId: "forja-de-brasas", code: 0, seconds: 12 });
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "Jugar",
    );
    await esperarQue(
      () =>
        entorno.plataforma.control
          .juegos()
          .sesiones.map((s) => s.tipo)
          .join(),
      (t) => t === "token,fin",
    );
  });
});

describe("queue states and errors", () => {
  it("expired addresses are renewed three times; the fourth failure shows, and Retry starts again", async () => {
    const { p } = await entorno.abrir({ poseidos: ["sendero-helado"] });
    await irA(p, "biblioteca");
    await pulsar(p, "accion-instalar");
    for (let i = 0; i < 4; i++) (await instalacion(i)).fallar("URL_VENCIDA: Forbidden", "url_vencida");
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "Reintentar",
    );
    expect(await texto(p, "[data-prueba=accion-error]")).toBe("URL_VENCIDA: Forbidden");
    expect(entorno.plataforma.control.juegos().planes.filter((x) => x.slug === "sendero-helado")).toHaveLength(4);
    await p.click("[data-prueba=resumen-descargas]");
    expect(await texto(p, "[data-prueba^=fila-descarga-] [data-prueba=descarga-error]")).toBe("URL_VENCIDA: Forbidden");
    expect(await texto(p, "[data-prueba=descarga-estado]")).toBe("Error");
    await p.click("[data-prueba=descarga-reanudar]");
    (await instalacion(4)).responder("completed");
    await esperarQue(
      () => texto(p, "[data-prueba=descarga-estado]"),
      (t) => t === "Completado",
    );
    await esperarQue(
      () => p.$("[data-prueba^=fila-descarga-]"),
      (d) => d === null,
      5_000,
    );
    expect(await texto(p, "[data-prueba=resumen-texto]")).toBe("Sin descargas activas");
  });

  it("a refused plan shows the platform's message; cancelling a paused install deletes its folder", async () => {
    const { p, token } = await entorno.abrir({ poseidos: ["paleta-libre", "sendero-helado"] });
    await irA(p, "biblioteca");
    await pulsar(p, "tipo-software");
    await pulsar(p, "accion-instalar");
    const i = await instalacion(0);
    await progreso("paleta-libre", 10, 100);
    await p.click("[data-prueba=resumen-descargas]");
    await p.click("[data-prueba=descarga-pausar]");
    await esperarQue(() => i.terminada, Boolean);
    await esperarQue(
      () => texto(p, "[data-prueba=resumen-velocidad]"),
      (t) => t === "En pausa",
    );
    await p.click("[data-prueba=descarga-cancelar]");
    await esperarQue(
      () => texto(p, "[data-prueba=resumen-texto]"),
      (t) => t === "Sin descargas activas",
    );
    expect(entorno.shell.de("delete_partial_install")).toEqual([{ dir: "/juegos/paleta-libre" }]);

    // Removed from the library on another device: the platform refuses the plan.
    await fetch(`${entorno.plataforma.direcciones.api}/library/sendero-helado`, {
      method: "DELETE",
      headers: { Authorization: `Bearer ${token}` },
    });
    await pulsar(p, "tipo-juego");
    await pulsar(p, "accion-instalar");
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "Reintentar",
    );
    expect(await texto(p, "[data-prueba=accion-error]")).toBe("Este juego no está en tu biblioteca.");
    expect(entorno.shell.instalaciones).toHaveLength(1);
  });
});

describe("verify and repair", () => {
  it("a repair cancelled from the bar keeps the game and is not reported done; a finished one is", async () => {
    const { p, usuarioId } = await entorno.abrir({ poseidos: ["sendero-helado"] });
    const informes = () => entorno.plataforma.control.juegos().informes.filter((i) => i.usuarioId === usuarioId);
    await irA(p, "biblioteca");
    await pulsar(p, "accion-instalar");
    (await instalacion(0)).responder("completed");
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "Jugar",
    );

    await esperarQue(
      () => informes().map((i) => i.motivo),
      (m) => m.join() === "instalacion",
    );
    entorno.shell.opciones.malos = ["datos/mapa.txt"];
    const verificar = async () => {
      await p.click("[data-prueba=opciones-juego]");
      await pulsar(p, "verificar-archivos");
    };
    await verificar();
    await esperarQue(
      () => texto(p, "[data-prueba=verificacion-resultado]"),
      (t) => t === "Hay 1 archivo(s) dañados o faltantes: se están volviendo a bajar (solo esos).",
    );
    const reparacion = await instalacion(1);
    expect(reparacion.args.files.map((f) => f.path)).toEqual(["datos/mapa.txt"]);
    expect(entorno.plataforma.control.juegos().planes.slice(-1)[0]).toMatchObject({
      motivo: "reparacion",
      paths: ["datos/mapa.txt"],
    });
    await pulsar(p, "cerrar-dialogo");
    await p.click("[data-prueba=resumen-descargas]");
    await p.click("[data-prueba=descarga-cancelar]");
    await esperarQue(
      () => texto(p, "[data-prueba=accion-datos]"),
      (t) => t === "Se canceló la reparación.",
    );
    expect(entorno.shell.de("pause_download")).toEqual([{ id: "sendero-helado" }]);
    expect(entorno.shell.de("cancel_download")).toEqual([]);
    expect(entorno.shell.de("delete_partial_install")).toEqual([]);
    expect(entorno.shell.instalados.map((e) => e.gameId)).toEqual(["sendero-helado"]);
    expect(await texto(p, "[data-prueba=accion-principal] button")).toBe("Jugar");

    await verificar();
    (await instalacion(2)).responder("completed");
    await esperarQue(
      () => texto(p, "[data-prueba=verificacion-resultado]"),
      (t) => t === "Listo: se repararon 1 archivo(s).",
    );
    // Repairs are not reported as finished downloads.
    expect(informes().map((i) => i.motivo)).toEqual(["instalacion"]);
  });
});

describe("the title page", () => {
  it("gallery with a wrapping full-screen viewer, the trailer, requirements per platform, the phone block and sharing", async () => {
    entorno.plataforma.control.agregarTitulo({
      slug: "galeria-prueba",
      title: "Galería de Prueba",
      version: "1.0.0",
      theme: "storm",
      platforms: ["linux-x64", "android"],
      rating: null,
      details: {
        capturas: [
          { url: "https://imagenes.velquora.test/1.png", miniatura: "https://imagenes.velquora.test/1m.png" },
          { url: "https://imagenes.velquora.test/2.png", miniatura: "https://imagenes.velquora.test/2m.png" },
        ],
        trailerUrl: "https://m.youtube.com/shorts/abcdefghijk",
        requisitos: {
          sistemas: {
            "linux-x64": { minimo: { so: "Debian 12", directx: "Vulkan 1.1" } },
            android: { minimo: { so: "Android 9", directx: "Vulkan", memoria: "3 GB" }, soMinimo: "9" },
          },
        },
      },
      android: { permisos: [{ permiso: "CAMERA", peligroso: true, es: "Usar la cámara", en: "Use the camera" }] },
    });
    const { p } = await entorno.abrir();
    await irA(p, "tienda");
    await p.type("[data-prueba=tienda-buscar]", "galería");
    await esperarQue(
      () => textos(p, "[data-prueba=tienda-titulo]"),
      (t) => t.join() === "Galería de Prueba",
    );
    await p.click(TARJETA);
    await texto(p, "[data-prueba=ficha-titulo]");

    await p.click("[data-prueba=galeria-imagen]");
    expect(await texto(p, "[data-prueba=visor-contador]")).toBe("1 / 2");
    await p.keyboard.press("ArrowRight");
    expect(await texto(p, "[data-prueba=visor-contador]")).toBe("2 / 2");
    await p.keyboard.press("ArrowRight");
    expect(await texto(p, "[data-prueba=visor-contador]")).toBe("1 / 2");
    await p.keyboard.press("Escape");
    expect(await p.$("[data-prueba=visor]")).toBeNull();
    await p.click("[data-prueba=miniatura-trailer]");
    await p.click("[data-prueba=galeria-trailer]");
    await esperarQue(
      () => entorno.shell.de("plugin:opener|open_url").map((a) => a.url),
      (u) => u.length === 1,
    );
    expect(entorno.shell.de("plugin:opener|open_url")[0]).toEqual({
      url: "https://www.youtube.com/watch?v=abcdefghijk",
    });

    const filas = () => textos(p, "[data-prueba=requisitos-columna]:first-child dt");
    expect(await filas()).toContain("API gráfica");
    await pulsar(p, "requisitos-android");
    expect(await filas()).toEqual(["Android", "Memoria", "Almacenamiento", "Notas"]);
    expect(await textos(p, "[data-prueba=permisos] li")).toEqual(["⚠ Usar la cámara"]);

    expect(await texto(p, "[data-prueba=bloque-celular-titulo]")).toBe("También en el celular");
    await pulsar(p, "ver-qr");
    await p.waitForSelector("[data-prueba=bloque-celular] [data-prueba=codigo-qr] path");

    await pulsar(p, "compartir");
    expect(await texto(p, "[data-prueba=menu-compartir-nota]")).toBe(
      "El link lleva a su página en velquoragames.com, donde se puede bajar el launcher.",
    );
    await pulsar(p, "compartir-whatsapp");
    await esperarQue(
      () => entorno.shell.de("plugin:opener|open_url").length,
      (n) => n === 2,
    );
    const whatsapp = new URL(String(entorno.shell.de("plugin:opener|open_url")[1].url));
    expect(whatsapp.searchParams.get("text")).toBe(
      "Mirá Galería de Prueba en Velquora Games: https://velquoragames.com/juegos/galeria-prueba",
    );
    expect(await p.$("[data-prueba=menu-compartir]")).toBeNull();
    await capturar(p, "ficha-celular-es");
  });
});

describe("how it looks", () => {
  it("fits the smallest window", async () => {
    const { p } = await entorno.abrir({ poseidos: ["sendero-helado"], ancho: 900, alto: 700 });
    await irA(p, "tienda");
    await p.waitForSelector(TARJETA);
    await capturar(p, "tienda-chica");
    await p.click("[data-prueba=destacado-ver]");
    await p.waitForSelector("[data-prueba=ficha-titulo]");
    await capturar(p, "ficha-chica");
    await irA(p, "biblioteca");
    await p.waitForSelector("[data-prueba=heroe]");
    await capturar(p, "biblioteca-chica");
    const desborde = await p.evaluate(() => {
      const pagina = document.querySelector("[data-prueba=pagina]")!;
      return pagina.scrollWidth - pagina.clientWidth;
    });
    expect(desborde).toBeLessThanOrEqual(0);
  });

  it.each(["es", "en"] as const)("store, title page, library and downloads bar in %s", async (idioma) => {
    const { p } = await entorno.abrir({
      idioma,
      poseidos: ["sendero-helado", "forja-de-brasas", "paleta-libre"],
      ancho: 1280,
      alto: 800,
    });
    await irA(p, "tienda");
    await p.waitForSelector(TARJETA);
    await capturar(p, `tienda-${idioma}`);
    await p.click("[data-prueba=solo-compatibles]");
    await p.evaluate(() => document.querySelector("[data-prueba=tienda-rejilla]")?.scrollIntoView());
    await capturar(p, `tienda-todo-${idioma}`);
    await p.evaluate(() => document.querySelector("[data-prueba=pagina]")?.scrollTo(0, 0));
    await p.click("[data-prueba=destacado-ver]");
    await p.waitForSelector("[data-prueba=ficha-titulo]");
    await capturar(p, `ficha-${idioma}`);
    await p.evaluate(() => document.querySelector("[data-prueba=pagina]")?.scrollTo(0, 700));
    await capturar(p, `ficha-abajo-${idioma}`);

    await irA(p, "biblioteca");
    await p.waitForSelector("[data-prueba=heroe]");
    await pulsar(p, "accion-instalar");
    await instalacion(0);
    await progreso("forja-de-brasas", 3_500_000, 10_000_000);
    await p.click("[data-prueba^=tesela-]:nth-child(2)");
    await pulsar(p, "accion-instalar");
    await instalacion(1);
    await p.click("[data-prueba=resumen-descargas]");
    await p.click("[data-prueba^=fila-descarga-]:nth-child(2) button");
    await p.click("[data-prueba^=tesela-]:nth-child(3)");
    await pulsar(p, "accion-instalar");
    (await instalacion(2)).fallar(
      "El archivo datos/mundo.pak llegó dañado (SHA-256 no coincide). Reintentá la instalación.",
    );
    await capturar(p, `biblioteca-${idioma}`);
    await p.click("[data-prueba=resumen-descargas]");
    await p.waitForSelector("[data-prueba=panel-descargas] [data-prueba^=fila-descarga-]");
    await capturar(p, `biblioteca-descargas-${idioma}`);
  });
});

describe("covers", () => {
  const IMAGENES = "imagenes-portadas.velquora.test";
  // A portrait cover, 300 × 400.
  const VERTICAL =
    '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="400"><rect width="300" height="400" fill="#c0392b"/></svg>';

  it("a portrait cover fills the card's upright box; one that does not load gives the drawn cover with the title", async () => {
    const titulo = (slug: string, title: string, coverUrl: string) =>
      entorno.plataforma.control.agregarTitulo({
        slug,
        title,
        version: "1.0.0",
        theme: "ice",
        genre: "Puzle",
        platforms: ["linux-x64"],
        rating: null,
        coverUrl,
      });
    titulo("tapa-vertical", "Tapa Vertical", `https://${IMAGENES}/vertical.svg`);
    titulo("tapa-perdida", "Tapa Perdida", `https://${IMAGENES}/perdida.svg`);
    // The page's content policy refuses plain http images.
    titulo("tapa-insegura", "Tapa Insegura", `http://${IMAGENES}/vertical.svg`);
    const { p } = await entorno.abrir();
    await p.setRequestInterception(true);
    p.on("request", (r) => {
      if (!r.url().includes(IMAGENES)) return void r.continue();
      if (r.url().endsWith("/vertical.svg")) return void r.respond({ contentType: "image/svg+xml", body: VERTICAL });
      return void r.respond({ status: 404, body: "" });
    });
    await irA(p, "tienda");
    await p.type("[data-prueba=tienda-buscar]", "tapa");
    const tarjetas = () =>
      p.$$eval(TARJETA, (els) =>
        els.map((el) => {
          const caja = el.querySelector("[data-prueba=portada]")!.getBoundingClientRect();
          const imagen = el.querySelector<HTMLImageElement>("[data-prueba=portada] img");
          return {
            titulo: el.querySelector("[data-prueba=tienda-titulo]")?.textContent,
            proporcion: caja.width > 0 ? Math.round((100 * caja.height) / caja.width) : 0,
            imagen: imagen ? imagen.naturalWidth : null,
            rotulo: el.querySelector("[data-prueba=portada-rotulo]")?.textContent ?? null,
          };
        }),
      );
    const vistas = await esperarQue(tarjetas, (t) => t.length === 3 && t.every((x) => x.imagen !== 0));
    expect(vistas.sort((a, b) => String(a.titulo).localeCompare(String(b.titulo)))).toEqual([
      { titulo: "Tapa Insegura", proporcion: 133, imagen: null, rotulo: "Tapa Insegura" },
      { titulo: "Tapa Perdida", proporcion: 133, imagen: null, rotulo: "Tapa Perdida" },
      { titulo: "Tapa Vertical", proporcion: 133, imagen: 300, rotulo: null },
    ]);
  });

  it("art of another shape: the library's hero spans the page; a cover there and a title page's banner are drawn whole over a blurred copy filling the frame; both languages and sizes", async () => {
    // A banner in the usual wide shape and a tall portrait cover, each in a frame of another shape. Colours and a
    // ring at each side show in the pictures what a crop would cut.
    const arte = (ancho: number, alto: number, color: string) =>
      `<svg xmlns="http://www.w3.org/2000/svg" width="${ancho}" height="${alto}"><rect width="${ancho}" height="${alto}" fill="${color}"/>` +
      `<circle cx="${ancho / 2}" cy="${alto / 2}" r="${Math.min(ancho, alto) / 3}" fill="#f4d35e"/>` +
      `<rect x="0" y="0" width="${ancho / 12}" height="${alto}" fill="#e84a5f"/><rect x="${(ancho * 11) / 12}" y="0" width="${ancho / 12}" height="${alto}" fill="#2ecc71"/></svg>`;
    const ANCHA = arte(1920, 620, "#1d6fa5");
    const ALTA = arte(600, 900, "#7a4fd8");
    for (const [slug, title, imagenes] of [
      [
        "arte-ancho",
        "Arte Ancho",
        { bannerUrl: `https://${IMAGENES}/ancha.svg`, coverUrl: `https://${IMAGENES}/vertical.svg` },
      ],
      ["arte-tapa", "Arte Tapa", { coverUrl: `https://${IMAGENES}/alta.svg` }],
    ] as const)
      entorno.plataforma.control.agregarTitulo({
        slug,
        title,
        version: "1.0.0",
        theme: "storm",
        genre: "Puzle",
        platforms: ["linux-x64"],
        rating: null,
        ...imagenes,
      });
    const cargadas = (p: Page, selector: string) =>
      p.waitForFunction(
        (s: string) => {
          const i = [...document.querySelectorAll<HTMLImageElement>(s)];
          return i.length > 0 && i.every((x) => x.complete && x.naturalWidth > 0);
        },
        {},
        selector,
      );
    // The picture itself, not its blurred copy (hidden from assistive technology).
    const heroe = "[data-prueba=heroe] [data-prueba=portada] img";
    const enHeroe = `${heroe}:not([aria-hidden])`;
    for (const idioma of ["es", "en"] as const) {
      const { p } = await entorno.abrir({ idioma, poseidos: ["arte-ancho", "arte-tapa"] });
      await p.setRequestInterception(true);
      p.on("request", (r) => {
        if (!r.url().includes(IMAGENES)) return void r.continue();
        const cuerpo = r.url().endsWith("/ancha.svg") ? ANCHA : r.url().endsWith("/alta.svg") ? ALTA : VERTICAL;
        return void r.respond({ contentType: "image/svg+xml", body: cuerpo });
      });
      for (const [ancho, alto] of [
        [1280, 800],
        [900, 700],
      ]) {
        await p.setViewport({ width: ancho, height: alto });
        await irA(p, "biblioteca");
        for (const slug of ["arte-ancho", "arte-tapa"]) {
          await (await p.waitForSelector(`[data-prueba=tesela-${slug}]`))!.click();
          await esperarQue(
            () => texto(p, "[data-prueba=heroe-titulo]"),
            (t) => t === (slug === "arte-ancho" ? "Arte Ancho" : "Arte Tapa"),
          );
          await cargadas(p, heroe);
          const [anchoHeroe, pagina] = await p.$eval("[data-prueba=heroe]", (h) => [
            h.getBoundingClientRect().width,
            h.parentElement!.clientWidth,
          ]);
          expect(Math.round(anchoHeroe)).toBe(pagina);
          expect(await bandasArte(p, [enHeroe])).toEqual([]);
          // The banner shape crops a banner; a portrait cover there is drawn whole.
          if (slug === "arte-tapa") expect(await recortesArte(p, [enHeroe])).toEqual([]);
          await capturar(p, `biblioteca-${slug}-${idioma}-${ancho}x${alto}`);
        }
        for (const slug of ["arte-ancho", "arte-tapa"]) {
          await irA(p, "tienda");
          await p.click(`[data-prueba=tienda-juego-${slug}]`);
          await cargadas(p, "[data-prueba=ficha] .ficha-banner img");
          expect(await bandasArte(p, ["[data-prueba=ficha-arte]"])).toEqual([]);
          expect(await recortesArte(p, ["[data-prueba=ficha-arte]"])).toEqual([]);
          await capturar(p, `ficha-${slug}-${idioma}-${ancho}x${alto}`);
        }
      }
      await entorno.cerrarVentanas();
    }
  }, 120_000);
});

describe("updates", () => {
  it("a mandatory new version: the dot, the update button with its size, Play held; only changed files are fetched", async () => {
    const { p } = await entorno.abrir({ poseidos: ["paleta-libre"], ajustes: { autoActualizarJuegos: false } });
    await irA(p, "biblioteca");
    await pulsar(p, "accion-instalar");
    (await instalacion(0)).responder("completed");
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "Abrir",
    );
    expect(await p.$("[data-prueba=punto-actualizacion]")).toBeNull();

    entorno.plataforma.control.publicarVersion("paleta-libre", {
      version: "9.0.0",
      cambios: { "bin/paleta": "#!/bin/sh\nsleep 1\n", "notas.txt": "nuevas notas\n" },
      obligatoria: true,
    });
    await p.reload();
    await p.waitForSelector("[data-prueba=barra-lateral]");
    await irA(p, "biblioteca");
    await p.waitForSelector("[data-prueba=punto-actualizacion]");
    expect(await texto(p, "[data-prueba=accion-principal] button")).toBe("ACTUALIZAR9.0.0 · 1 KB");
    expect(await texto(p, "[data-prueba=accion-pista]")).toBe(
      "La versión 9.0.0 es obligatoria: la instalada (1.2.0) ya no puede jugar online. Actualizá para seguir jugando.",
    );
    await capturar(p, "biblioteca-actualizacion");

    await pulsar(p, "accion-actualizar");
    const actualizacion = await instalacion(1);
    expect(actualizacion.args).toMatchObject({ id: "paleta-libre", dest: "/juegos/paleta-libre" });
    expect(actualizacion.args.files.map((f) => f.path)).toEqual(["bin/paleta", "notas.txt"]);
    expect(entorno.plataforma.control.juegos().planes.slice(-1)[0]).toMatchObject({
      motivo: "actualizacion",
      paths: ["bin/paleta", "notas.txt"],
    });
    actualizacion.responder("completed");
    await esperarQue(
      () => texto(p, "[data-prueba=accion-principal] button"),
      (t) => t === "Abrir",
    );
    expect(await p.$("[data-prueba=punto-actualizacion]")).toBeNull();
    expect(entorno.shell.instalados.map((e) => [e.gameId, e.version])).toEqual([["paleta-libre", "9.0.0"]]);
  });

  it("the jam version: installed pinned, never offered the newer one, then back to the latest", async () => {
    // The jam voted on 1.2.0, the version before the 9.0.0 published above.
    entorno.plataforma.control.cambiarTitulo("paleta-libre", {
      jam: { slug: "jam-invierno", nombre: "Jam de invierno", versionJam: { "linux-x64": "1.2.0", web: "1.1" } },
    });
    const { p } = await entorno.abrir({ poseidos: ["paleta-libre"], ajustes: { autoActualizarJuegos: false } });
    await irA(p, "biblioteca");
    expect(await texto(p, "[data-prueba=jam-versiones]")).toBe(
      "Versión de la jam (la votada): 1.2.0 (PC) · 1.1 (navegador)",
    );
    await pulsar(p, "jam-instalar");
    const jam = await instalacion(0);
    expect(entorno.plataforma.control.juegos().planes.slice(-1)[0]).toMatchObject({ version: "1.2.0", paths: null });
    jam.responder("completed");
    await esperarQue(
      () => texto(p, "[data-prueba=jam-fijada]"),
      (t) => t === "Tenés instalada la versión de la jam (1.2.0), fijada: no se actualiza sola.",
    );
    expect(entorno.shell.instalados.map((e) => [e.version, e.versionFija])).toEqual([["1.2.0", "1.2.0"]]);
    expect(await texto(p, "[data-prueba=accion-datos]")).toContain("(versión de la jam, fijada)");
    // The newer 9.0.0 is not offered to a pinned copy, even after a fresh look.
    await p.reload();
    await p.waitForSelector("[data-prueba=barra-lateral]");
    await irA(p, "biblioteca");
    await p.waitForSelector("[data-prueba=jam-volver]");
    expect(await p.$("[data-prueba=punto-actualizacion]")).toBeNull();
    expect(await texto(p, "[data-prueba=accion-principal] button")).toBe("Abrir");

    await pulsar(p, "jam-volver");
    const vuelta = await instalacion(1);
    expect(vuelta.args.files.map((f) => f.path)).toEqual(["bin/paleta", "notas.txt"]);
    vuelta.responder("completed");
    await p.waitForSelector("[data-prueba=jam-instalar]");
    expect(entorno.shell.instalados.map((e) => [e.version, e.versionFija])).toEqual([["9.0.0", undefined]]);
  });
});
