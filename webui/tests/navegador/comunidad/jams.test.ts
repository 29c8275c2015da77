// The Jams tab in Chromium over the local platform: the list, each phase's page, a vote and its failure.
import type { Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import { caja, capturar, esperarQue, fallasVista, pulsar, texto, textos } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const usuario = (email: string) => email.split("@")[0];

async function abrirJams(o: Parameters<typeof entorno.abrir>[0] = {}) {
  const v = await entorno.abrir(o);
  await v.p.click(sel("seccion-comunidad"));
  await pulsar(v.p, "pestana-jams");
  await v.p.waitForSelector(sel("jams-lista"));
  return v;
}

/** Opens a jam and waits for its page or its error (the loading line shares the error's place). */
async function abrirJam(p: Page, slug: string) {
  await pulsar(p, `jam-${slug}`);
  await p.waitForSelector(`${sel("jam-pagina")}, ${sel("jam-estado")}[role=alert]`);
}

describe("jams", () => {
  it("the list puts running jams first; a jam open for submissions shows only the note", async () => {
    const { p } = await abrirJams();
    const nombres = await textos(p, '[data-prueba^="jam-"].jm-tarjeta-jam strong');
    expect(nombres).toEqual([
      "Velquora Jam Invierno 2026",
      "Velquora Jam Primavera 2027",
      "Velquora Jam Verano 2027",
      "Velquora Jam Brisa",
      "Velquora Jam Otoño 2026",
      "Velquora Jam Otoño 2027",
    ]);
    expect(await texto(p, `${sel("jam-invierno-2026")} .jm-tarjeta-linea`)).toBe("Tema: Bajo cero · 3 entradas");
    expect(await texto(p, `${sel("jam-primavera-2027")} .jm-tarjeta-linea`)).toBe("Tema: Raíces · 1 entrada");
    await capturar(p, "jams-lista-es-1280");

    await abrirJam(p, "primavera-2027");
    expect(await texto(p, `${sel("jam-entradas")} .jm-nota`)).toBe(
      "Las entradas se muestran cuando cierran las entregas.",
    );
    expect(await p.$$('[data-prueba^="jam-entrada-"]')).toHaveLength(0);
    expect(await texto(p, sel("jam-cuenta"))).toMatch(/^Las entregas cierran en 2d 0[01]:\d\d:\d\d$/);
    expect(await p.$(".jm-borrador")).not.toBeNull();
    await pulsar(p, "jam-volver");
    await p.waitForSelector(sel("jams-lista"));
  });

  it("voting: a reader short of play time sees the bar, an eligible one votes and the page reloads", async () => {
    const v = await abrirJams();
    entorno.plataforma.control.jamsJugado(usuario(v.email), "invierno-2026", "i1", 900);
    await abrirJam(v.p, "invierno-2026");
    const { p } = v;
    expect(await texto(p, `${sel("jam-entrada-i2")} ${sel("jam-barra")}`)).toBe("7 / 10 min");
    const ancho = await p.$eval(`${sel("jam-entrada-i2")} .jm-jugado-lleno`, (e) => (e as HTMLElement).style.width);
    expect(ancho).toBe("70%");
    await p.click(`${sel("jam-entrada-i1")} ${sel("jam-votar")}`);
    for (const [c, n] of [
      ["diversion", 4],
      ["arte", 3],
      ["sonido", 5],
      ["tema", 2],
    ] as const) {
      await p.click(sel(`estrella-${c}-${n}`));
    }
    expect(await p.$eval(sel("jam-guardar"), (b) => (b as HTMLButtonElement).disabled)).toBe(true);
    await p.click(sel("estrella-general-4"));
    await capturar(p, "jam-voto-es-1280");
    await p.click(sel("jam-guardar"));
    await p.waitForSelector(`${sel("jam-entrada-i1")} ${sel("jam-mi-voto")}`);
    expect(await texto(p, `${sel("jam-entrada-i1")} ${sel("jam-mi-voto")}`)).toBe(
      "Tu voto: Diversión 4 · Arte 3 · Sonido 5 · Tema 2 · General 4",
    );
    expect(await texto(p, `${sel("jam-entrada-i1")} ${sel("jam-votar")}`)).toBe("Cambiar mi voto");
    const votos = entorno.plataforma.control.jamsVotos();
    expect(Object.entries(votos).filter(([k]) => k.endsWith("|invierno-2026|i1"))).toEqual([
      [`${v.usuarioId}|invierno-2026|i1`, { diversion: 4, arte: 3, sonido: 5, tema: 2, general: 4 }],
    ]);
  });

  it("a refused vote keeps the form open with the platform's message", async () => {
    const v = await abrirJams();
    entorno.plataforma.control.jamsJugado(usuario(v.email), "invierno-2026", "i1", 900);
    await abrirJam(v.p, "invierno-2026");
    const { p } = v;
    await p.click(`${sel("jam-entrada-i1")} ${sel("jam-votar")}`);
    for (const c of ["diversion", "arte", "sonido", "tema", "general"]) await p.click(sel(`estrella-${c}-5`));
    entorno.plataforma.control.jamsCambiar("invierno-2026", { fase: "cerrada" });
    try {
      await p.click(sel("jam-guardar"));
      expect(await texto(p, sel("jam-voto-error"))).toBe("La votación no está abierta.");
      expect(await p.$(sel("jam-formulario"))).not.toBeNull();
    } finally {
      entorno.plataforma.control.jamsCambiar("invierno-2026", { fase: "votacion" });
    }
  });

  it("a finished jam shows its results: podium, medals, averages in the language's form", async () => {
    for (const [idioma, podio, promedio] of [
      ["es", ["🥇 1.º puesto", "🥈 2.º puesto", "🥉 3.º puesto", "4.º puesto"], "3,46"],
      ["en", ["🥇 #1", "🥈 #2", "🥉 #3", "#4"], "3.46"],
    ] as const) {
      const { p } = await abrirJams({ idioma });
      // The entries' art in a shape of its own (a 16:9 capture), other than their boxes'.
      await p.setRequestInterception(true);
      p.on("request", (r) => {
        if (!r.url().includes("/jams-arte/")) return void r.continue();
        return void r.respond({
          contentType: "image/svg+xml",
          body: '<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="720"><rect width="1280" height="720" fill="#3a6fe8"/></svg>',
        });
      });
      await abrirJam(p, "otono-2026");
      expect(await textos(p, sel("jam-puesto"))).toEqual(podio);
      expect(await p.$$(".jm-entrada.jm-podio")).toHaveLength(3);
      expect(await textos(p, `${sel("jam-entrada-o1")} ${sel("jam-puntajes")} dd`)).toContain(promedio);
      expect(await texto(p, `${sel("jam-entrada-o2")} ${sel("jam-puntajes")} div:nth-child(2) dd`)).toBe("—");
      expect(await p.$(sel("jam-cuenta"))).toBeNull();
      for (const [ancho, alto] of [
        [1280, 800],
        [900, 700],
      ]) {
        await p.setViewport({ width: ancho, height: alto });
        await capturar(p, `jam-resultados-${idioma}-${ancho}`);
        // An entry without a picture shows its name where the picture would be, filling the same box.
        const sinImagen = `${sel("jam-entrada-o4")} ${sel("jam-sin-imagen")}`;
        await p.$eval(sinImagen, (e) => e.scrollIntoView({ block: "center" }));
        expect(await texto(p, sinImagen)).toBe("Ramas");
        const [marco, nombre] = await Promise.all([
          caja(p, `${sel("jam-entrada-o4")} ${sel("jam-imagen")}`),
          caja(p, sinImagen),
        ]);
        expect(marco.height).toBeGreaterThan(100);
        expect([nombre.width, nombre.height].map(Math.round)).toEqual([marco.width, marco.height].map(Math.round));
        expect(await fallasVista(p, sel("jam-entrada-o4"))).toEqual([]);
        // Cards side by side (two columns at 1280, one at 900), with a picture or without, have one picture box
        // height per row.
        const filas = await p.$$eval('[data-prueba^="jam-entrada-"]', (entradas) => {
          const porFila = new Map<number, number[]>();
          for (const e of entradas) {
            const arriba = Math.round(e.getBoundingClientRect().top);
            const alto = e.querySelector("[data-prueba=jam-imagen]")!.getBoundingClientRect().height;
            porFila.set(arriba, [...(porFila.get(arriba) ?? []), Math.round(alto)]);
          }
          return [...porFila.values()];
        });
        expect(filas.some((f) => f.length > 1)).toBe(ancho === 1280);
        for (const altos of filas) expect(new Set(altos).size, `picture boxes ${altos.join(", ")}`).toBe(1);
        await capturar(p, `jam-sin-imagen-${idioma}-${ancho}`);
      }
      await entorno.cerrarVentanas();
    }
  }, 60_000);

  it("a jam that is gone and a failing platform show the error with the way back; a later load clears it", async () => {
    const { p } = await abrirJams();
    entorno.plataforma.control.jamsCambiar("verano-2027", { slug: "verano-oculta" });
    try {
      await abrirJam(p, "verano-2027");
      expect(await texto(p, sel("jam-estado"))).toBe("Esa jam no existe.");
      expect(await p.$(sel("jam-volver"))).not.toBeNull();
    } finally {
      entorno.plataforma.control.jamsCambiar("verano-oculta", { slug: "verano-2027" });
    }
    await pulsar(p, "jam-volver");
    await p.waitForSelector(sel("jam-brisa-2026"));
    entorno.plataforma.control.comunidadApagada(true);
    try {
      await abrirJam(p, "brisa-2026");
      expect(await texto(p, sel("jam-estado"))).toBe("La comunidad está apagada por mantenimiento.");
    } finally {
      entorno.plataforma.control.comunidadApagada(false);
    }
    await pulsar(p, "jam-volver");
    await abrirJam(p, "brisa-2026");
    await esperarQue(
      () => p.$(sel("jam-pagina")),
      (e) => e !== null,
    );
    expect(await p.$(sel("jam-estado"))).toBeNull();
    expect(await texto(p, `${sel("jam-entradas")} .jm-nota`)).toBe(
      "Ya podés jugar las entradas: la votación empieza pronto.",
    );
  });

  it("screens of a voting jam in both languages and sizes", async () => {
    for (const idioma of ["es", "en"] as const) {
      for (const [ancho, alto] of [
        [1280, 800],
        [900, 700],
      ]) {
        const { p } = await abrirJams({ idioma, ancho, alto });
        await abrirJam(p, "invierno-2026");
        await capturar(p, `jam-votacion-${idioma}-${ancho}`);
        await entorno.cerrarVentanas();
      }
    }
  }, 120_000);
});
