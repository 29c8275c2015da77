// A game's public gallery in Chromium against the local platform: pages, order, the detail with its likes,
// comments and reports, the removal of one's own upload, and what a failing platform shows.
import type { Page } from "puppeteer-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { iniciarPlataforma, type Plataforma } from "../../../../demo/servidor.mjs";
import { CARPETA_ARNES } from "../construir";
import {
  abrirNavegador,
  abrirPagina,
  capasTransparentes,
  capturar,
  esperarQue,
  pulsar,
  texto,
  textos,
  type Navegador,
} from "../entorno";
import { servir, type Servidor } from "../servidor";

let plataforma: Plataforma;
let servidor: Servidor;
let navegador: Navegador;
const sesiones: Record<string, unknown> = {};

beforeAll(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  const { api, tiempoReal } = plataforma.direcciones;
  [servidor, navegador] = await Promise.all([servir(CARPETA_ARNES, [api, tiempoReal]), abrirNavegador()]);
  for (const n of ["ana", "beto"]) {
    plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1` });
    const r = await fetch(`${api}/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: `${n}@x.test`, password: `clave-${n}-1` }),
    });
    sesiones[n] = await r.json();
  }
});

afterAll(async () => {
  await navegador?.cerrar();
  await plataforma?.detener();
  await servidor?.cerrar();
});

const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const tarjetas = (p: Page) =>
  p.$$eval('[data-prueba^="medio-"]', (ts) => ts.map((t) => t.getAttribute("data-prueba") ?? ""));

async function galeria(
  o: {
    quien?: string;
    juego?: string;
    tipo?: "captura" | "clip";
    idioma?: "es" | "en";
    ancho?: number;
    alto?: number;
  } = {},
) {
  const { pagina, errores } = await abrirPagina(navegador, `${servidor.url}/`, {
    shell: {
      servicios: { api: plataforma.direcciones.api, tiempoReal: plataforma.direcciones.tiempoReal },
      seguro: { sesion: JSON.stringify(sesiones[o.quien ?? "ana"]) },
    },
    prueba: { escena: "galeria", galeria: { juego: o.juego ?? "sendero-helado", tipo: o.tipo ?? "captura" } },
    ajustes: { language: o.idioma ?? "es" },
    ancho: o.ancho,
    alto: o.alto,
  });
  return { p: pagina, errores };
}

describe("the gallery", () => {
  it("pages through the screenshots, changes the order back to page 1, and moves within a page in the detail", async () => {
    const { p, errores } = await galeria();
    await p.waitForSelector(sel("galeria-grilla"));
    expect(await texto(p, sel("pagina-actual"))).toBe("1 / 2");
    const primera = await tarjetas(p);
    expect(primera).toHaveLength(8);
    expect(await p.$eval(sel("pagina-anterior"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
    await pulsar(p, "pagina-siguiente");
    await esperarQue(
      () => texto(p, sel("pagina-actual")),
      (t) => t === "2 / 2",
    );
    const segunda = await tarjetas(p);
    expect(segunda.some((t) => primera.includes(t))).toBe(false);
    expect(await p.$eval(sel("pagina-siguiente"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);

    await pulsar(p, "orden-populares");
    await esperarQue(
      () => texto(p, sel("pagina-actual")),
      (t) => t === "1 / 2",
    );
    const likes = await p.$$eval(".medios-linea", (ls) => ls.map((l) => Number(l.textContent!.split("·")[1])));
    expect(likes).toEqual([...likes].sort((a, b) => b - a));

    // The detail of the page's last card: the right arrow stays, the left one moves to the one before.
    const ultima = (await tarjetas(p)).slice(-1)[0];
    const anterior = (await tarjetas(p)).slice(-2)[0];
    await pulsar(p, ultima);
    await p.waitForSelector(sel("detalle-medio"));
    // Between two records the detail shows its loading line: no record, no id.
    const idDe = async () => (await p.$(sel("detalle-medio")))?.evaluate((d) => d.getAttribute("data-medio")) ?? null;
    expect(`medio-${await idDe()}`).toBe(ultima);
    await p.keyboard.press("ArrowRight");
    await new Promise((r) => setTimeout(r, 200));
    expect(`medio-${await idDe()}`).toBe(ultima);
    await p.keyboard.press("ArrowLeft");
    await esperarQue(idDe, (id) => `medio-${id}` === anterior);
    expect(errores).toEqual([]);
  });

  it("likes, comments and reports in the detail, and the card follows once it closes", async () => {
    const { p, errores } = await galeria({ juego: "forja-de-brasas" });
    await p.waitForSelector(sel("galeria-grilla"));
    const primera = (await tarjetas(p))[0]!;
    const lineaAntes = await texto(p, `${sel(primera)} .medios-linea`);
    await pulsar(p, primera);
    await p.waitForSelector(sel("detalle-medio"));
    await pulsar(p, "me-gusta");
    await esperarQue(
      () => p.$eval(sel("me-gusta"), (b) => b.getAttribute("aria-pressed")),
      (v) => v === "true",
    );

    await p.type(sel("nuevo-comentario"), "  ¡Qué lindo!  ");
    await p.keyboard.press("Enter");
    await esperarQue(
      () => textos(p, '[data-prueba^="comentario-"] span'),
      (ts) => ts.includes("¡Qué lindo!"),
    );
    expect(await p.$eval(sel("nuevo-comentario"), (c) => (c as HTMLInputElement).value)).toBe("");

    await pulsar(p, "reportar-medio");
    await p.type(sel("motivo"), "  ab ");
    expect(await p.$eval(sel("enviar-reporte"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
    await p.type(sel("motivo"), "c");
    await pulsar(p, "enviar-reporte");
    expect(await texto(p, sel("detalle-mensaje"))).toBe("Gracias: el equipo de Velquora lo va a revisar.");
    expect(plataforma.control.mediosReportes().slice(-1)[0]?.motivo).toBe("  ab c");

    await pulsar(p, "cerrar-detalle");
    await esperarQue(
      () => texto(p, `${sel(primera)} .medios-linea`),
      (t) => t !== lineaAntes,
    );
    expect(errores).toEqual([]);
  });

  it("the user's own upload cannot be liked and is removed from the community", async () => {
    const id = plataforma.control.mediosSubido("ana@x.test", { juego: "faroles-del-rio", titulo: "Mi farol" });
    const { p } = await galeria({ juego: "faroles-del-rio" });
    await pulsar(p, `medio-${id}`);
    await p.waitForSelector(sel("detalle-medio"));
    expect(await texto(p, sel("dialogo-titulo"))).toBe("Mi farol");
    expect(await p.$eval(sel("me-gusta"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(await p.$(sel("reportar-medio"))).toBeNull();
    await pulsar(p, "quitar-subido");
    await esperarQue(
      () => p.$(sel("detalle-medio")),
      (d) => d === null,
    );
    await esperarQue(
      () => tarjetas(p),
      (ts) => ts.length > 0 && !ts.includes(`medio-${id}`),
    );
    expect(plataforma.control.mediosDe("faroles-del-rio")).not.toContain(id);
  });

  it("with the community switched off the error shows over a list still loading, and goes once a page loads", async () => {
    const { p } = await galeria();
    await p.waitForSelector(sel("galeria-grilla"));
    plataforma.control.comunidadApagada(true);
    try {
      await pulsar(p, "orden-populares");
      expect(await texto(p, sel("galeria-error"))).toBe("La comunidad está apagada por mantenimiento.");
      expect(await p.$(sel("galeria-cargando"))).not.toBeNull();
    } finally {
      plataforma.control.comunidadApagada(false);
    }
    // Back to an order shown before: no old page stands in while the new one loads.
    await pulsar(p, "orden-recientes");
    await p.waitForSelector(sel("galeria-grilla"));
    expect(await p.$(sel("galeria-error"))).toBeNull();
  });

  it("with the platform gone the page says so over a list still loading", async () => {
    const { p } = await galeria({ juego: "forja-de-brasas", tipo: "clip" });
    await p.waitForSelector(sel("galeria-grilla"));
    plataforma.control.caer();
    try {
      await pulsar(p, "orden-populares");
      expect(await texto(p, sel("galeria-error"))).not.toBe("");
      expect(await p.$(sel("galeria-cargando"))).not.toBeNull();
      expect(await p.$(sel("galeria-grilla"))).toBeNull();
    } finally {
      plataforma.control.levantar();
    }
  });

  it("a game with nothing uploaded says so, with no pager", async () => {
    const { p } = await galeria({ juego: "paleta-libre", tipo: "clip" });
    expect(await texto(p, sel("galeria-vacia"))).toBe("Todavía no hay nada acá.");
    expect(await p.$(sel("galeria-paginas"))).toBeNull();
  });

  it("a media removed meanwhile shows the platform's message in the detail", async () => {
    const id = plataforma.control.mediosSubido("beto@x.test", { juego: "sendero-helado", tipo: "clip" });
    const { p } = await galeria({ tipo: "clip" });
    await p.waitForSelector(sel(`medio-${id}`));
    await fetch(`${plataforma.direcciones.api}/medios/${id}`, {
      method: "DELETE",
      headers: { Authorization: `Bearer ${(sesiones.beto as { token: string }).token}` },
    });
    await pulsar(p, `medio-${id}`);
    expect(await texto(p, sel("detalle-error"))).toBe("Ese contenido ya no existe.");
  });
});

describe("screens", () => {
  it.each([
    ["es", 1280, 800],
    ["en", 1280, 800],
    ["es", 900, 700],
    ["en", 900, 700],
  ] as const)("gallery grid and detail in %s at %ix%i", async (idioma, ancho, alto) => {
    const { p } = await galeria({ idioma, ancho, alto });
    await p.waitForSelector(sel("galeria-grilla"));
    await p.waitForFunction(() => [...document.images].every((i) => i.complete));
    await capturar(p, `galeria-${idioma}-${ancho}x${alto}`);
    const conComentarios = await p.$$eval('[data-prueba^="medio-"]', (ts) =>
      ts
        .find((t) => Number(t.querySelector(".medios-linea")!.textContent!.split("·")[2]) >= 3)
        ?.getAttribute("data-prueba"),
    );
    await pulsar(p, conComentarios!);
    await p.waitForSelector(sel("detalle-medio"));
    await p.waitForFunction(() => [...document.images].every((i) => i.complete));
    await capturar(p, `galeria-detalle-${idioma}-${ancho}x${alto}`);
    expect(await capasTransparentes(p, [".modal"])).toEqual([]);
    expect(await recortesDetalle(p)).toEqual({ campo: [], visor: [] });
    expect(await p.$(sel("tamano-completo"))).not.toBeNull();
    // The comment list gets a usable share of the dialog: its first three comments in sight at once.
    const [lista, tercero] = await p.$eval(".detalle-comentarios", (l) => {
      const c = l.querySelectorAll(".detalle-comentario")[2]!;
      return [l.clientHeight, c.getBoundingClientRect().bottom - l.getBoundingClientRect().top];
    });
    expect(lista).toBeGreaterThanOrEqual(Math.floor(tercero));
  });

  it.each([
    ["es", 1280, 800, "Este clip no se puede reproducir."],
    ["en", 1280, 800, "This clip cannot be played."],
    ["es", 900, 700, "Este clip no se puede reproducir."],
    ["en", 900, 700, "This clip cannot be played."],
  ] as const)("a clip that cannot be played says so in %s at %ix%i", async (idioma, ancho, alto, aviso) => {
    // The stand-in keeps no clip's video: every one fails to load, as a file the engine cannot play does.
    const { p } = await galeria({ idioma, ancho, alto, tipo: "clip" });
    await p.waitForSelector(sel("galeria-grilla"));
    await pulsar(p, (await tarjetas(p))[0]!);
    expect(await texto(p, sel("detalle-video-error"))).toBe(aviso);
    expect(await p.$eval(sel("detalle-video"), (v) => (v as HTMLVideoElement).controls)).toBe(false);
    // Nor is it offered at full size, where it would not play either.
    expect(await p.$(sel("tamano-completo"))).toBeNull();
    await p.waitForFunction(() => [...document.images].every((i) => i.complete));
    await capturar(p, `galeria-clip-${idioma}-${ancho}x${alto}`);
    expect(await recortesDetalle(p)).toEqual({ campo: [], visor: [] });
  });
});

/**
 * What the detail cuts or covers: the comment field's parts beyond what its dialog shows, and the boxes that scroll
 * with the picture inside them (their scrollbar runs beside it).
 */
const recortesDetalle = (p: Page) =>
  p.evaluate(() => {
    const adentro = (e: Element) => {
      const r = e.getBoundingClientRect();
      for (let a = e.parentElement; a; a = a.parentElement) {
        const c = a.getBoundingClientRect();
        const recorta = a.clientWidth > 0 && getComputedStyle(a).overflow !== "visible";
        if (
          recorta &&
          (r.left < c.left - 1 || r.right > c.left + a.clientWidth + 1 || r.bottom > c.top + a.clientHeight + 1)
        )
          return false;
      }
      return true;
    };
    const campo = ["nuevo-comentario", "enviar-comentario"].filter(
      (prueba) => !adentro(document.querySelector(`[data-prueba="${prueba}"]`)!),
    );
    const visor = [];
    for (
      let a = document.querySelector("[data-prueba=detalle-imagen], [data-prueba=detalle-video]")!.parentElement;
      a;
      a = a.parentElement
    )
      if (a.scrollHeight > a.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(a).overflowY))
        visor.push(a.getAttribute("data-prueba") ?? a.className);
    return { campo, visor };
  });
