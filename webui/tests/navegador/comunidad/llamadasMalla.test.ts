// Two meshes of one call in Chromium, over real peer connections and the engine's fake microphones: who
// offers, offers that cross, a late answer, and a microphone switched in the middle of the call.
import type { Page } from "puppeteer-core";
import { beforeEach, describe, expect, it } from "vitest";
import type { IdLado, SenalVista, VistaLado } from "../arnes/escenaLlamada";
import { CARPETA_ARNES } from "../construir";
import { abrirPagina, esperarQue, usarNavegador } from "../entorno";

const abierto = usarNavegador({ arnes: CARPETA_ARNES });
let p: Page;
let consola: string[];
let errores: string[];

// The scene's calls run in the page: each helper passes its arguments along.
const vista = () => p.evaluate(() => window.__escena!.vista());
const senales = () => p.evaluate(() => window.__escena!.senales());
const bytes = (lado: IdLado) => p.evaluate((l) => window.__escena!.bytesRecibidos(l), lado);
const renegociar = (lado: IdLado) => p.evaluate((l) => window.__escena!.renegociar(l), lado);
const resumen = (ss: SenalVista[]) => ss.map((s) => `${s.de}>${s.para}:${s.tipo}`);

const conectados = (v: Record<IdLado, VistaLado>) =>
  v.a.conexion === "connected" && v.b.conexion === "connected" && v.a.remotos.b === true && v.b.remotos.a === true;
const establesYConectados = (v: Record<IdLado, VistaLado>) =>
  conectados(v) && v.a.senalizacion === "stable" && v.b.senalizacion === "stable";

/** What the console shows of a session: descriptions, their credentials, candidates. */
const sesionEnConsola = () => consola.filter((t) => /v=0|a=ice-|a=fingerprint|candidate:/.test(t));

/** The side receives sound: its received bytes grow over a second. */
async function oye(lado: IdLado) {
  const antes = await bytes(lado);
  await esperarQue(
    () => bytes(lado),
    (b) => b > antes + 1_000,
    5_000,
  );
}

beforeEach(async () => {
  const abierta = await abrirPagina(abierto.navegador, abierto.url.arnes, { prueba: { escena: "llamada" } });
  p = abierta.pagina;
  errores = abierta.errores;
  consola = [];
  p.on("console", (m) => consola.push(m.text()));
  await p.waitForFunction(() => window.__escena !== undefined);
});

async function conectar() {
  await p.evaluate(() => window.__escena!.iniciar());
  await esperarQue(vista, conectados);
}

describe("a call between two meshes", () => {
  it("the lower id offers, the other answers, both connect and hear each other", async () => {
    await conectar();
    const hechas = resumen(await senales());
    expect(hechas.filter((s) => /:(oferta|respuesta)$/.test(s))).toEqual(["a>b:oferta", "b>a:respuesta"]);
    expect(hechas.filter((s) => s.endsWith(":capacidades")).sort()).toEqual(["a>b:capacidades", "b>a:capacidades"]);
    expect(hechas.filter((s) => s.endsWith(":ice")).length).toBeGreaterThan(0);
    const v = await vista();
    expect([v.a.conexiones, v.b.conexiones, v.a.transceptoresAudio, v.b.transceptoresAudio]).toEqual([1, 1, 1, 1]);
    await oye("a");
    await oye("b");
    expect([...sesionEnConsola(), ...errores]).toEqual([]);
  });

  it("offers that cross: the higher id gives way and offers again; both end stable on one connection each", async () => {
    await conectar();
    const antes = (await senales()).length;
    // "b" has a video track to offer, as a share would: it must survive giving way.
    await p.evaluate(() => window.__escena!.anadirVideo("b"));
    await p.evaluate(() => window.__escena!.retener());
    await Promise.all([renegociar("a"), renegociar("b")]);
    const cruzadas = (await senales()).slice(antes).filter((s) => s.tipo === "oferta");
    expect(resumen(cruzadas).sort()).toEqual(["a>b:oferta", "b>a:oferta"]);
    await p.evaluate(() => window.__escena!.soltar());
    const respuestas = async () => resumen((await senales()).slice(antes)).filter((s) => s.endsWith(":respuesta"));
    // "a" ignored the offer that crossed its own; "b" answered it, then offered again.
    await esperarQue(respuestas, (r) => r.length === 2);
    expect(await respuestas()).toEqual(["b>a:respuesta", "a>b:respuesta"]);
    const v = await esperarQue(vista, (v) => establesYConectados(v) && v.a.videosRecibidos === 1);
    expect([v.a.conexiones, v.b.conexiones, v.a.transceptoresAudio, v.b.transceptoresAudio]).toEqual([1, 1, 1, 1]);
    expect(v.b.videosRecibidos).toBe(0);

    // An answer to the offer "b" rolled back, arriving late, changes nothing.
    const retirada = cruzadas.find((s) => s.de === "b")!.sdp!;
    const tardia = await p.evaluate((sdp) => window.__escena!.responderAparte(sdp), retirada);
    await p.evaluate((sdp) => window.__escena!.inyectar("b", "a", { tipo: "respuesta", sdp }), tardia);
    expect(establesYConectados(await vista())).toBe(true);

    // And the call still renegotiates.
    await renegociar("b");
    await esperarQue(respuestas, (r) => r.length === 3);
    const final = await esperarQue(vista, establesYConectados);
    expect([final.a.conexiones, final.b.conexiones, final.a.videosRecibidos]).toEqual([1, 1, 1]);
    await oye("a");
    await oye("b");
    expect([...sesionEnConsola(), ...errores]).toEqual([]);
  });

  it("a new microphone replaces the sent track on the same connection, and sound keeps flowing", async () => {
    await conectar();
    await oye("b");
    const etiqueta = await p.evaluate(() => window.__escena!.cambiarMicrofono("a"));
    expect(etiqueta).toBe("Fake Audio Input 2");
    const v = await vista();
    expect(v.a.pistaEnviada).toBe("Fake Audio Input 2");
    expect([v.a.conexiones, v.b.conexiones, v.a.conexion, v.b.conexion]).toEqual([1, 1, "connected", "connected"]);
    await oye("b");
    // No new offer was needed.
    expect(resumen(await senales()).filter((s) => s.endsWith(":oferta"))).toEqual(["a>b:oferta"]);
    expect([...sesionEnConsola(), ...errores]).toEqual([]);
  });

  it("a first offer lost on the way: the re-sync offers again and the call connects", async () => {
    await p.evaluate(() => window.__escena!.perder("oferta"));
    await p.evaluate(() => window.__escena!.iniciar());
    await new Promise((r) => setTimeout(r, 500));
    const sola = await vista();
    expect([sola.a.conexiones, sola.a.senalizacion, sola.b.conexiones]).toEqual([1, "have-local-offer", 0]);
    await conectar();
    const v = await vista();
    expect([v.a.conexiones, v.b.conexiones]).toEqual([1, 1]);
    expect(resumen(await senales()).filter((s) => /:(oferta|respuesta)$/.test(s))).toEqual([
      "a>b:oferta",
      "a>b:oferta",
      "b>a:respuesta",
    ]);
    await oye("b");
  });

  it("a first offer lost with no re-sync to follow: the deadline offers again and the call connects", async () => {
    await p.evaluate(() => window.__escena!.perder("oferta"));
    await p.evaluate(() => window.__escena!.iniciar());
    const v = await esperarQue(vista, conectados, 20_000);
    expect([v.a.conexiones, v.b.conexiones, v.a.colgadas, v.b.colgadas]).toEqual([1, 1, 0, 0]);
    expect(resumen(await senales()).filter((s) => /:(oferta|respuesta)$/.test(s))).toEqual([
      "a>b:oferta",
      "a>b:oferta",
      "b>a:respuesta",
    ]);
    await oye("b");
  }, 40_000);

  it("the other side vanishing: its peer is given up once the connection stays down, and the direct call left", async () => {
    await conectar();
    await p.evaluate(() => window.__escena!.desaparecer("b"));
    // The engine notices the silence after some seconds; the deadline runs from there.
    const v = await esperarQue(vista, (v) => v.a.colgadas === 1, 35_000);
    expect([v.a.conexion, v.a.remotos]).toEqual(["closed", {}]);
  }, 60_000);
});
