// A long conversation in Chromium: only the rows near the view are drawn, and the view stays where the reader
// is through what moves rows under it (older pages put in front, messages arriving, pictures that arrive late,
// the window resized), held text, the keyboard.
import { describe, expect, it } from "vitest";
import { CARPETA_ARNES } from "../construir";
import { abrirPagina, esperarQue, usarNavegador, type Pagina } from "../entorno";
import type { ConfigPrueba } from "../arnes/prueba";

const abierto = usarNavegador({ arnes: CARPETA_ARNES });
const CAJA = "[data-prueba='chat-mensajes']";
const HORA = 3_600_000;

async function abrir(chat: NonNullable<ConfigPrueba["chat"]>): Promise<Pagina> {
  const p = await abrirPagina(abierto.navegador, abierto.url.arnes, { prueba: { escena: "chat", chat } });
  await p.pagina.waitForSelector("[data-fila]");
  await asentar(p);
  return p;
}

/** Two painted frames: what a change set off (measures, the view put back) is done. */
const asentar = (p: Pagina) =>
  p.pagina.evaluate(
    () => new Promise((listo) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(listo, 0)))),
  );

interface Vista {
  /** The first row whose bottom is inside the view, and where its top stands from the view's top. */
  fila: string;
  arriba: number;
  alFondo: boolean;
  filas: number;
  scrollTop: number;
}
const vista = (p: Pagina): Promise<Vista> =>
  p.pagina.$eval(CAJA, (caja) => {
    const marco = caja.getBoundingClientRect();
    const filas = [...caja.querySelectorAll<HTMLElement>("[data-fila]")];
    // None while rows are being drawn for a view that jumped (Home, End).
    const primera = filas.find((f) => f.getBoundingClientRect().bottom > marco.top + 1);
    return {
      fila: primera?.dataset.fila ?? "",
      arriba: primera ? primera.getBoundingClientRect().top - marco.top : NaN,
      alFondo: caja.scrollHeight - caja.scrollTop - caja.clientHeight <= 1,
      filas: filas.length,
      scrollTop: caja.scrollTop,
    };
  });
/**
 * The view read twice a settled frame apart: an engine animation's passing moment, or rows met by a jump still
 * being measured (a busy engine spreads that over more frames), shows as a change.
 */
async function quieta(p: Pagina): Promise<Vista | null> {
  const antes = await vista(p);
  await asentar(p);
  const despues = await vista(p);
  const igual = (["scrollTop", "alFondo", "fila", "arriba"] as const).every((k) => antes[k] === despues[k]);
  return igual ? despues : null;
}
const asentada = async (p: Pagina): Promise<Vista> =>
  (await esperarQue(
    () => quieta(p),
    (v) => v !== null,
  ))!;
/** Where a row's top stands from the view's top now. */
const dondeEsta = (p: Pagina, fila: string) =>
  p.pagina.$eval(
    CAJA,
    (caja, f) =>
      caja.querySelector(`[data-fila="${f}"]`)!.getBoundingClientRect().top - caja.getBoundingClientRect().top,
    fila,
  );
async function desplazarA(p: Pagina, y: number) {
  await p.pagina.$eval(CAJA, (caja, y) => void (caja.scrollTop = y), y);
  await asentar(p);
}

describe("a long conversation's list", () => {
  it("an older page arriving while the reader scrolled on keeps the row they read in place, and loads once", async () => {
    const p = await abrir({ total: 200, pagina: 50, paso: HORA });
    expect(await p.pagina.evaluate(() => window.__chat.cargados())).toBe(50);
    expect((await vista(p)).alFondo).toBe(true);
    await p.pagina.evaluate(() => window.__chat.retener("paginas", true));

    // At the top: the page is asked for, its loading line shows above without moving what is read.
    const enCima = await (async () => {
      await desplazarA(p, 0);
      return vista(p);
    })();
    await p.pagina.waitForSelector("[data-prueba='cargando-viejos']");
    await asentar(p);
    expect(await dondeEsta(p, enCima.fila)).toBeCloseTo(enCima.arriba, 0);

    // The reader moves down before the page arrives.
    await desplazarA(p, 700);
    const leyendo = await vista(p);
    await p.pagina.evaluate(() => window.__chat.soltar());
    await esperarQue(
      () => p.pagina.evaluate(() => window.__chat.cargados()),
      (n) => n === 100,
    );
    await asentar(p);
    await asentar(p);
    expect(await dondeEsta(p, leyendo.fila)).toBeCloseTo(leyendo.arriba, 0);
    expect(await p.pagina.evaluate(() => [window.__chat.cargados(), window.__chat.cargando()])).toEqual([100, false]);
    await p.pagina.close();
  });

  it("a message arriving is followed at the bottom and leaves a reader who scrolled up where they were", async () => {
    const p = await abrir({ total: 120, pagina: 120, paso: HORA });
    await p.pagina.evaluate(() => window.__chat.llegar());
    await asentar(p);
    const abajo = await vista(p);
    expect(abajo.alFondo).toBe(true);
    const ultima = await p.pagina.$eval(CAJA, (caja) => {
      const fs = caja.querySelectorAll<HTMLElement>("[data-fila]");
      const f = fs[fs.length - 1];
      return {
        id: f.dataset.fila,
        dentro: f.getBoundingClientRect().bottom <= caja.getBoundingClientRect().bottom + 1,
      };
    });
    expect(ultima).toEqual({ id: "m120", dentro: true });

    await desplazarA(p, abajo.scrollTop - 300);
    const arriba = await vista(p);
    for (let i = 0; i < 3; i++) await p.pagina.evaluate(() => window.__chat.llegar());
    await asentar(p);
    const despues = await vista(p);
    expect(despues.alFondo).toBe(false);
    expect(despues.fila).toBe(arriba.fila);
    expect(despues.arriba).toBeCloseTo(arriba.arriba, 0);
    await p.pagina.close();
  });

  it.each([
    { lector: "at the bottom", subir: 0 },
    { lector: "scrolled up", subir: 600 },
  ])("pictures whose height arrives late keep a reader $lector where they are", async ({ subir }) => {
    const p = await abrir({ total: 60, pagina: 60, paso: HORA, imagenCada: 4 });
    const esperando = await p.pagina.$$eval(`${CAJA} .cv-cargando`, (es) => es.length);
    expect(esperando).toBeGreaterThan(1);
    const inicio = await vista(p);
    await desplazarA(p, inicio.scrollTop - subir);
    const antes = await vista(p);
    await p.pagina.evaluate(() => window.__chat.soltar());
    await esperarQue(
      () =>
        p.pagina.$$eval(
          `${CAJA} .cv-imagen img`,
          (is) => is.length > 0 && is.every((i) => (i as HTMLImageElement).complete),
        ),
      (listas) => listas,
    );
    await asentar(p);
    const despues = await vista(p);
    expect(await p.pagina.$$eval(`${CAJA} .cv-cargando`, (es) => es.length)).toBe(0);
    if (subir === 0) expect(despues.alFondo).toBe(true);
    else expect(await dondeEsta(p, antes.fila)).toBeCloseTo(antes.arriba, 0);
    await p.pagina.close();
  });

  it.each([
    { lector: "at the bottom", subir: 0 },
    { lector: "scrolled up", subir: 900 },
  ])("a window resized keeps a reader $lector where they are", async ({ subir }) => {
    const p = await abrir({ total: 300, pagina: 300, paso: HORA });
    await desplazarA(p, (await vista(p)).scrollTop - subir);
    const antes = await asentada(p);
    for (const alto of [560, 900]) {
      await p.pagina.setViewport({ width: 1280, height: alto });
      const ahora = await asentada(p);
      if (subir === 0) expect(ahora.alFondo).toBe(true);
      else expect(await dondeEsta(p, antes.fila)).toBeCloseTo(antes.arriba, 0);
    }
    await p.pagina.close();
  });

  it("draws a screenful of 3,000 rows, with each day's line where the day starts, and scrolls by keyboard", async () => {
    const p = await abrir({ total: 3000, pagina: 3000, paso: HORA });
    const dias = await p.pagina.evaluate(() => window.__chat.diasNuevos());
    const revisarDias = async () => {
      const filas = await p.pagina.$$eval(`${CAJA} [data-fila]`, (fs) =>
        fs.map(
          (f) => [(f as HTMLElement).dataset.fila!, f.querySelector("[data-prueba='linea-dia']") !== null] as const,
        ),
      );
      expect(filas.length).toBeGreaterThan(5);
      expect(filas.length).toBeLessThan(80);
      expect(Object.fromEntries(filas)).toEqual(Object.fromEntries(filas.map(([id]) => [id, dias[id]])));
    };
    await revisarDias();
    await desplazarA(p, (await p.pagina.$eval(CAJA, (c) => c.scrollHeight)) / 2 + 13);
    await revisarDias();

    await p.pagina.focus(CAJA);
    const medio = await vista(p);
    await p.pagina.keyboard.press("PageUp");
    // Rows above are measured as they come in, so the offset is no measure: the row at the top is. The engine
    // animates the page's scroll, so it may take a while under load.
    const numero = (fila: string) => Number(fila.slice(1));
    await esperarQue(
      () => vista(p),
      (v) => v.fila !== "" && numero(v.fila) < numero(medio.fila),
    );
    await p.pagina.keyboard.press("Home");
    await esperarQue(
      () => vista(p),
      (v) => v.scrollTop === 0 && v.fila === "m0",
    );
    await revisarDias();
    await p.pagina.keyboard.press("End");
    await esperarQue(
      () => vista(p),
      (v) => v.alFondo,
    );
    expect(
      await p.pagina.$eval(CAJA, (c) => (c.querySelector("[data-fila]:last-child") as HTMLElement).dataset.fila),
    ).toBe("m2999");

    // End while the engine still animates a Page Up (it has begun to move): the rest of that animation comes
    // after the jump, and the view must still end at the bottom. Home first, as the bottom asked for holds
    // until the reader's own input, and the test's scrolling is none.
    await p.pagina.keyboard.press("Home");
    await esperarQue(
      () => vista(p),
      (v) => v.scrollTop === 0,
    );
    await desplazarA(p, 120_000);
    const desde = (await vista(p)).scrollTop;
    await p.pagina.keyboard.press("PageUp");
    await esperarQue(
      () => vista(p),
      (v) => v.scrollTop < desde,
    );
    await p.pagina.keyboard.press("End");
    await esperarQue(
      () => quieta(p),
      (v) => v?.alFondo === true,
    );
    // The reader's own input lets go of the bottom: the view goes up and stays there. The pointer comes down
    // first: a wheel alone reaches the page after the scroll it made when the engine is busy enough.
    await p.pagina.click(CAJA);
    await p.pagina.mouse.wheel({ deltaY: -600 });
    await esperarQue(
      () => quieta(p),
      (v) => v?.alFondo === false,
    );
    await p.pagina.close();
  });

  it("text the reader selected stays drawn and selected while they scroll away, and is let go after", async () => {
    const p = await abrir({ total: 3000, pagina: 3000, paso: HORA });
    const elegida = await p.pagina.$eval(CAJA, (caja) => {
      const filas = caja.querySelectorAll<HTMLElement>("[data-fila]");
      const fila = filas[filas.length - 3];
      const texto = fila.querySelector("[data-prueba='burbuja-texto']")!;
      const r = document.createRange();
      r.selectNodeContents(texto);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(r);
      return { id: fila.dataset.fila!, texto: texto.textContent! };
    });
    await asentar(p);
    await desplazarA(p, 0);
    await desplazarA(p, 40_000);
    const sigue = await p.pagina.$eval(
      CAJA,
      (caja, id) => caja.querySelector(`[data-fila="${id}"]`) !== null,
      elegida.id,
    );
    expect(sigue).toBe(true);
    expect(await p.pagina.evaluate(() => getSelection()!.toString())).toContain(elegida.texto);

    await p.pagina.evaluate(() => getSelection()!.removeAllRanges());
    await asentar(p);
    await desplazarA(p, 40_100);
    expect(
      await p.pagina.$eval(CAJA, (caja, id) => caja.querySelector(`[data-fila="${id}"]`) !== null, elegida.id),
    ).toBe(false);
    await p.pagina.close();
  });
});
