import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BotonCompartirPantalla } from "../../../../src/comunidad/llamadas/BotonesCompartir";
import {
  ESPERA_VISTA_MS,
  lineaFuente,
  ordenarFuentes,
  SelectorFuente,
} from "../../../../src/comunidad/llamadas/SelectorFuente";
import { EVENTO_VER_PANTALLA } from "../../../../src/comunidad/llamadas/VisorPantalla";
import { BarraLlamada, CapaLlamadas } from "../../../../src/comunidad/llamadas/PiezasLlamada";
import { textosLlamada } from "../../../../src/comunidad/llamadas/textosLlamada";
import type { DestinoLlamada, EstadoLlamadas } from "../../../../src/comunidad/llamadas/tiposLlamada";
import { ajustesApp } from "../../../../src/nucleo/ajustesApp";
import { colaAvisos } from "../../../../src/ui/avisos";
import { crearVozFalsa, fuente } from "../../../llamadasFalsas";
import { desmontar, mostrar } from "../../montaje";
import { directa, escena, grupal, remoto } from "./escenaLlamadas";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const $$ = (prueba: string) => [...document.querySelectorAll<HTMLElement>(`[data-prueba="${prueba}"]`)];
const boton = (prueba: string) => $(prueba) as HTMLButtonElement | null;
const pulsar = (prueba: string) => act(async () => $(prueba)!.click());
const tecla = (key: string, shiftKey = false) =>
  act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true })));
const avisos = () => colaAvisos.avisos().map((a) => a.texto);
const es = textosLlamada.es;

const ana = { remotos: { ana: remoto("ana") } };
const juego = fuente("j", { titulo: "Hollow Knight", proceso: "hollow_knight.x86_64", juego: true });
const editor = fuente("e", { titulo: "Editor", proceso: "code" });
const navegador = fuente("n", { titulo: "Navegador", proceso: "firefox" });
const juego2 = fuente("k", { titulo: "Celeste", proceso: "Celeste", juego: true });
const monitor = (id: string, ancho = 2560, alto = 1440) =>
  fuente(id, { tipo: "monitor", titulo: `Monitor ${id}`, proceso: "", ancho, alto });

beforeEach(() => {
  ajustesApp.update({ language: "es" });
  // Every button stands at the same place: the menus open relative to it.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(
    DOMRect.fromRect({ x: 300, y: 10, width: 0, height: 30 }),
  );
});
afterEach(async () => {
  await desmontar();
  for (const a of colaAvisos.avisos()) colaAvisos.quitarAviso(a.id);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the sources and their lines", () => {
  it("keeps one kind, games first, the rest in the shell's order", () => {
    const lista = [editor, monitor("m1"), juego, navegador, juego2, monitor("m2")];
    expect(ordenarFuentes(lista, "ventana").map((f) => f.id)).toEqual(["j", "k", "e", "n"]);
    expect(ordenarFuentes(lista, "monitor").map((f) => f.id)).toEqual(["m1", "m2"]);
  });

  it.each([
    ["a game", juego, es, "🎮 Juego · hollow_knight.x86_64"],
    ["a game in English", juego, textosLlamada.en, "🎮 Game · hollow_knight.x86_64"],
    ["a window", editor, es, "code"],
    ["a monitor", monitor("m1", 1920, 1080), es, "1920×1080"],
    ["a window without a process", fuente("x", { proceso: "", ancho: 800, alto: 600 }), es, "800×600"],
  ])("%s reads %s", (_caso, f, t, linea) => expect(lineaFuente(f, t)).toBe(linea));
});

describe("the chat window's share button", () => {
  const amiga: DestinoLlamada = { para: "ana" };
  const grupo: DestinoLlamada = { grupo: "g1" };
  // [case, flag, overlay, state, destination] → null (hidden) or [test id, disabled, tooltip]
  it.each([
    ["flag off", false, false, {}, amiga, null],
    ["flag missing", undefined, false, {}, amiga, null],
    ["in the overlay", true, true, {}, amiga, null],
    ["in no call", true, false, {}, amiga, ["boton-compartir", false, es.share]],
    ["the friend's call", true, false, { actual: directa() }, amiga, ["boton-compartir", false, es.share]],
    ["the group's call", true, false, { actual: grupal() }, grupo, ["boton-compartir", false, es.share]],
    ["in another call", true, false, { actual: grupal() }, amiga, ["boton-compartir", true, es.busyOther]],
    [
      "I share in this call",
      true,
      false,
      { actual: directa(), compartiendo: true, pantallaDe: "yo" },
      amiga,
      ["boton-dejar-compartir", false, es.stopShare],
    ],
    [
      "I share in another call",
      true,
      false,
      { actual: grupal(), compartiendo: true, pantallaDe: "yo" },
      amiga,
      ["boton-compartir", true, es.busyOther],
    ],
    [
      "another shares in this call",
      true,
      false,
      { actual: grupal(), pantallaDe: "beto" },
      grupo,
      ["boton-compartir", true, es.share],
    ],
  ] as const)("%s", async (_caso, pantalla, enOverlay, estado, destino, esperado) => {
    const e = escena(estado as Partial<EstadoLlamadas>, { pantalla: pantalla as boolean }, enOverlay);
    await e.dibujar(<BotonCompartirPantalla destino={destino} />);
    const dibujado = $$("boton-compartir").concat($$("boton-dejar-compartir"));
    if (esperado === null) return expect(dibujado).toEqual([]);
    const [prueba, apagado, titulo] = esperado;
    expect(dibujado.map((b) => [b.dataset.prueba, (b as HTMLButtonElement).disabled, b.title])).toEqual([
      [prueba, apagado, titulo],
    ]);
  });

  it("stops my share in this call", async () => {
    const e = escena({ actual: directa(), compartiendo: true, pantallaDe: "yo" }, { pantalla: true });
    await e.dibujar(<BotonCompartirPantalla destino={{ para: "ana" }} />);
    expect($("boton-dejar-compartir")!.className).toContain("parar");
    await pulsar("boton-dejar-compartir");
    expect(e.hechas).toEqual([["dejarDeCompartir"]]);
  });

  // [open call, title] : the menu hangs 6 px under the button, from its left edge where the window has room.
  it.each([
    [null, es.shareAndCall],
    [directa(), es.share],
  ])("opens the menu under itself, in call %j titled %s", async (actual, titulo) => {
    const e = escena({ actual }, { pantalla: true });
    await e.dibujar(<BotonCompartirPantalla destino={{ para: "ana" }} />);
    await pulsar("boton-compartir");
    const menu = $("menu-contextual")!;
    expect([menu.style.left, menu.style.top]).toEqual(["300px", "46px"]);
    expect($("menu-contextual-titulo")!.textContent).toBe(titulo);
    expect($$("menu-contextual").flatMap((m) => [...m.querySelectorAll("button")].map((b) => b.textContent))).toEqual([
      es.shareGame,
      es.shareApp,
      es.shareScreen,
      es.autoQuality,
    ]);
    expect(boton("compartir-calidad")!.disabled).toBe(true);
    await pulsar("compartir-juego");
    expect($("menu-contextual")).toBeNull();
    expect(e.hechas).toEqual([["compartirCon", { para: "ana" }, "juego", null]]);
  });

  it("passes a picked window to the share with the call first", async () => {
    const e = escena({}, { pantalla: true });
    e.darFuentes([editor, juego]);
    await e.dibujar(<BotonCompartirPantalla destino={{ grupo: "g1" }} />);
    await pulsar("boton-compartir");
    await pulsar("compartir-app");
    expect($("selector-titulo")!.textContent).toBe(es.pickWindow);
    await act(async () => $$("selector-fuente")[1].click());
    expect($("selector-fuente-dialogo")).toBeNull();
    expect(e.hechas.filter((h) => h[0] === "compartirCon")).toEqual([
      ["compartirCon", { grupo: "g1" }, "aplicacion", "e"],
    ]);
  });
});

describe("the call bar's share controls", () => {
  const otroComparte = { ...ana, pantallaDe: "ana" };
  const yoComparto = { compartiendo: true, pantallaDe: "yo" };
  // [case, state, flag, overlay] → the buttons drawn, each [test id, tooltip, disabled]
  it.each([
    ["flag off", {}, false, false, []],
    ["nobody shares", {}, true, false, [["llamada-compartir", es.share, false]]],
    ["nobody shares, overlay", {}, true, true, []],
    ["I share", yoComparto, true, false, [["llamada-dejar-compartir", `${es.sharing} · ${es.stopShare}`, false]]],
    [
      "I share, overlay, flag off",
      yoComparto,
      false,
      true,
      [["llamada-dejar-compartir", `${es.sharing} · ${es.stopShare}`, false]],
    ],
    [
      "ana shares",
      otroComparte,
      true,
      false,
      [
        ["llamada-compartir", `ana ${es.isSharing}`, true],
        ["llamada-ver-pantalla", `${es.watch} ana`, false],
      ],
    ],
    ["ana shares, flag off", otroComparte, false, false, [["llamada-ver-pantalla", `${es.watch} ana`, false]]],
    [
      "ana shares, overlay",
      otroComparte,
      true,
      true,
      [["llamada-ver-pantalla", `ana ${es.isSharing}. ${es.watchInLauncher}`, false]],
    ],
    [
      "someone unknown shares",
      { pantallaDe: "zoe" },
      true,
      false,
      [
        ["llamada-compartir", `… ${es.isSharing}`, true],
        ["llamada-ver-pantalla", `${es.watch} …`, false],
      ],
    ],
  ] as const)("%s", async (_caso, estado, pantalla, enOverlay, esperado) => {
    const e = escena({ actual: directa(), ...estado }, { pantalla }, enOverlay);
    await e.dibujar(<BarraLlamada />);
    const dibujados = [...document.querySelectorAll<HTMLButtonElement>(".ll-controles button")]
      .filter((b) => /compartir|ver-pantalla/.test(b.dataset.prueba ?? ""))
      .map((b) => [b.dataset.prueba, b.title, b.disabled]);
    expect(dibujados).toEqual(esperado);
  });

  it("the watch button raises the viewer's event in the main window only", async () => {
    const vistos: Event[] = [];
    const oir = (ev: Event) => vistos.push(ev);
    window.addEventListener(EVENTO_VER_PANTALLA, oir);
    try {
      for (const enOverlay of [true, false]) {
        const e = escena({ actual: directa(), ...ana, pantallaDe: "ana" }, { pantalla: true }, enOverlay);
        await e.dibujar(<BarraLlamada />);
        await pulsar("llamada-ver-pantalla");
        await desmontar();
      }
    } finally {
      window.removeEventListener(EVENTO_VER_PANTALLA, oir);
    }
    expect(vistos).toHaveLength(1);
  });

  it("the stop button stops; the share button opens the menu under itself and shares into the call", async () => {
    const e = escena({ actual: directa() }, { pantalla: true });
    await e.dibujar(<BarraLlamada />);
    await pulsar("llamada-compartir");
    expect([$("menu-contextual")!.style.left, $("menu-contextual-titulo")!.textContent]).toEqual(["300px", es.share]);
    await pulsar("compartir-juego");
    await act(async () => e.poner(yoComparto));
    await pulsar("llamada-dejar-compartir");
    expect(e.hechas).toEqual([["compartir", "juego", null], ["dejarDeCompartir"]]);
  });
});

describe("the whole screen option", () => {
  async function elegirPantalla(respuesta: Parameters<ReturnType<typeof crearVozFalsa>["darFuentes"]>[0]) {
    const e = escena({ actual: directa() }, { pantalla: true });
    e.darFuentes(respuesta);
    await e.dibujar(<BarraLlamada />);
    await pulsar("llamada-compartir");
    await pulsar("compartir-monitor");
    return e;
  }

  it("starts at once with a single monitor, whatever windows there are", async () => {
    const e = await elegirPantalla([editor, monitor("m1"), juego]);
    expect($("selector-fuente-dialogo")).toBeNull();
    expect(e.hechas).toEqual([["fuentes"], ["compartir", "pantalla", "m1"]]);
  });

  it("opens the monitor picker with two, and shares the one picked", async () => {
    const e = await elegirPantalla([monitor("m1"), editor, monitor("m2", 1920, 1080)]);
    expect($("selector-titulo")!.textContent).toBe(es.pickMonitor);
    expect($$("selector-fuente").map((b) => b.textContent)).toEqual(["Monitor m12560×1440", "Monitor m21920×1080"]);
    await act(async () => $$("selector-fuente")[1].click());
    expect(e.hechas[e.hechas.length - 1]).toEqual(["compartir", "pantalla", "m2"]);
  });

  it("toasts the shell's error when the list fails, and opens nothing", async () => {
    const e = await elegirPantalla(new Error("Sin acceso al escritorio"));
    expect(avisos()).toEqual(["Sin acceso al escritorio"]);
    expect($("selector-fuente-dialogo")).toBeNull();
    expect(e.hechas).toEqual([["fuentes"]]);
  });

  it("toasts a bare error text as it came", async () => {
    await elegirPantalla(() => Promise.reject("Monitor inválido"));
    expect(avisos()).toEqual(["Monitor inválido"]);
  });
});

describe("the source picker", () => {
  /**
   * The picker alone over a scripted store, opened from a button outside it; its host takes it down when it
   * asks to close or a source is picked, unless `quedarse`.
   */
  async function abrir(respuesta: Parameters<ReturnType<typeof crearVozFalsa>["darFuentes"]>[0], quedarse = false) {
    const falsa = crearVozFalsa();
    falsa.darFuentes(respuesta);
    const elegidas: string[] = [];
    let cerrado = 0;
    const abridor = document.createElement("button");
    document.body.append(abridor);
    abridor.focus();
    function Anfitrion() {
      const [abierto, setAbierto] = useState(true);
      const irse = () => {
        if (!quedarse) setAbierto(false);
      };
      return abierto ? (
        <SelectorFuente
          tipo="ventana"
          voz={falsa.voz}
          volverA={abridor}
          elegir={(f) => {
            elegidas.push(f.id);
            irse();
          }}
          cerrar={() => {
            cerrado++;
            irse();
          }}
        />
      ) : null;
    }
    await mostrar(<Anfitrion />);
    return { ...falsa, elegidas, abridor, cerrados: () => cerrado };
  }
  const pedidas = (f: { hechas: unknown[][] }) => f.hechas.filter((h) => h[0] === "vista").map((h) => h[1]);
  const imagenes = () => $$("selector-fuente").map((b) => b.querySelector("img")?.getAttribute("src") ?? null);

  it("shows the wait, then the grid, games first, each with its title and line", async () => {
    let soltar!: (f: ReturnType<typeof fuente>[]) => void;
    const s = await abrir(() => new Promise((r) => (soltar = r)));
    expect([$("selector-cargando")?.textContent, $("selector-fuentes")]).toEqual([es.loading, null]);
    await act(async () => soltar([editor, juego, monitor("m1"), navegador, juego2]));
    expect($("selector-cargando")).toBeNull();
    expect(
      $$("selector-fuente").map((b) => [
        b.title,
        b.querySelector(".cp-fuente-titulo")!.textContent,
        b.querySelector(".cp-fuente-linea")!.textContent,
      ]),
    ).toEqual([
      ["Hollow Knight", "Hollow Knight", "🎮 Juego · hollow_knight.x86_64"],
      ["Celeste", "Celeste", "🎮 Juego · Celeste"],
      ["Editor", "Editor", "code"],
      ["Navegador", "Navegador", "firefox"],
    ]);
    expect(document.activeElement).toBe($$("selector-fuente")[0]);
    expect(pedidas(s)).toEqual(["j"]);
  });

  // [case, the list's answer] → the empty text
  it.each([
    ["no windows", [monitor("m1")]],
    ["a failed list", new Error("x")],
  ] as const)("%s shows the empty text", async (_caso, respuesta) => {
    const s = await abrir(respuesta as Error);
    expect($("selector-vacio")!.textContent).toBe(es.noWindows);
    expect(pedidas(s)).toEqual([]);
    expect(avisos()).toEqual([]);
  });

  it("asks the previews one at a time in order; an empty or failed one keeps the icon", async () => {
    const s = await abrir([editor, juego, navegador]);
    expect(pedidas(s)).toEqual(["j"]);
    await act(async () => s.vistas[0].responder("QUJD"));
    expect(pedidas(s)).toEqual(["j", "e"]);
    await act(async () => s.vistas[1].fallar("Sin vista previa"));
    expect(pedidas(s)).toEqual(["j", "e", "n"]);
    await act(async () => s.vistas[2].responder(""));
    expect(imagenes()).toEqual(["data:image/jpeg;base64,QUJD", null, null]);
    expect($$("selector-fuente").map((b) => b.querySelector("svg") !== null)).toEqual([false, true, true]);
  });

  it("moves on from a preview that does not come, and drops it when it comes late", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const s = await abrir([editor, navegador]);
    expect(pedidas(s)).toEqual(["e"]);
    await act(async () => vi.advanceTimersByTime(ESPERA_VISTA_MS - 1));
    expect(pedidas(s)).toEqual(["e"]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(pedidas(s)).toEqual(["e", "n"]);
    await act(async () => s.vistas[1].responder("Tg=="));
    await act(async () => s.vistas[0].responder("RQ=="));
    expect(imagenes()).toEqual([null, "data:image/jpeg;base64,Tg=="]);
  });

  it("asks nothing more once closed, and a late answer is dropped", async () => {
    const s = await abrir([editor, navegador]);
    const pendiente = s.vistas[0];
    await tecla("Escape");
    expect($("selector-fuente-dialogo")).toBeNull();
    await act(async () => pendiente.responder("RQ=="));
    expect(pedidas(s)).toEqual(["e"]);
  });

  it("closes on Escape, on the backdrop and on its close button, not on a press inside", async () => {
    const s = await abrir([editor], true);
    await tecla("Escape");
    expect(s.cerrados()).toBe(1);
    await act(async () => $("selector-fuente-dialogo")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(s.cerrados()).toBe(1);
    await act(async () => $("selector-fondo")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(s.cerrados()).toBe(2);
    expect($("selector-cerrar")!.title).toBe(es.cancel);
    await pulsar("selector-cerrar");
    expect(s.cerrados()).toBe(3);
  });

  it("keeps Tab inside and gives the focus back to the opener when it goes", async () => {
    const s = await abrir([editor, navegador]);
    const dentro = [$("selector-cerrar"), ...$$("selector-fuente")];
    expect(document.activeElement).toBe(dentro[1]);
    dentro[2]!.focus();
    await tecla("Tab");
    expect(document.activeElement).toBe(dentro[0]);
    await tecla("Tab", true);
    expect(document.activeElement).toBe(dentro[2]);
    await act(async () => $$("selector-fuente")[0].click());
    expect(s.elegidas).toEqual(["e"]);
    expect($("selector-fuente-dialogo")).toBeNull();
    expect(document.activeElement).toBe(s.abridor);
  });
});

describe("the viewer of another's screen", () => {
  const flujo = () => new MediaStream();
  const video = () => $("visor-video") as HTMLVideoElement | null;

  // [case, state, overlay] → the viewer's label, or null when not drawn
  it.each([
    ["nobody shares", {}, false, null],
    ["I share", { compartiendo: true, pantallaDe: "yo" }, false, null],
    ["ana shares", { ...ana, pantallaDe: "ana" }, false, `ana ${es.isSharing}`],
    ["ana shares, overlay", { ...ana, pantallaDe: "ana" }, true, null],
  ] as const)("%s", async (_caso, estado, enOverlay, etiqueta) => {
    const e = escena({ actual: directa(), ...estado }, {}, enOverlay);
    await e.dibujar(<CapaLlamadas sinBarra />);
    expect($("visor-pantalla")?.getAttribute("aria-label") ?? null).toBe(etiqueta);
  });

  it("waits for the picture, then shows the stream, replacing it when it changes", async () => {
    const e = escena({ actual: directa(), ...ana, pantallaDe: "ana" });
    await e.dibujar(<CapaLlamadas sinBarra />);
    expect([$("visor-esperando")!.textContent, video()]).toEqual([es.waiting, null]);
    const [a, b] = [flujo(), flujo()];
    await act(async () => e.ponerPantallas({ remota: a }));
    expect($("visor-esperando")).toBeNull();
    expect([video()!.muted, video()!.autoplay, video()!.srcObject]).toEqual([true, true, a]);
    await act(async () => e.ponerPantallas({ remota: b }));
    expect(video()!.srcObject).toBe(b);
    await act(async () => e.ponerPantallas({ remota: null }));
    expect($("visor-esperando")).not.toBeNull();
  });

  it("enlarges and shrinks", async () => {
    const e = escena({ actual: directa(), ...ana, pantallaDe: "ana" });
    await e.dibujar(<CapaLlamadas sinBarra />);
    expect([$("visor-pantalla")!.classList.contains("grande"), $("visor-tamano")!.title]).toEqual([false, es.bigger]);
    await pulsar("visor-tamano");
    expect([$("visor-pantalla")!.classList.contains("grande"), $("visor-tamano")!.title]).toEqual([true, es.smaller]);
    await pulsar("visor-tamano");
    expect($("visor-pantalla")!.classList.contains("grande")).toBe(false);
  });

  it("puts the video in full screen; a refusal changes nothing", async () => {
    const e = escena({ actual: directa(), ...ana, pantallaDe: "ana" });
    e.ponerPantallas({ remota: flujo() });
    await e.dibujar(<CapaLlamadas sinBarra />);
    const pedir = vi.fn(() => Promise.reject(new Error("no")));
    video()!.requestFullscreen = pedir;
    await pulsar("visor-completa");
    await act(async () => video()!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(pedir).toHaveBeenCalledTimes(2);
    expect($("visor-pantalla")).not.toBeNull();
  });

  // Each step: what happens, then whether the viewer shows.
  it.each([
    [
      "the watch event",
      [
        ["cerrar", false],
        ["ver", true],
      ],
    ],
    [
      "another sharer",
      [
        ["cerrar", false],
        ["beto", true],
      ],
    ],
    [
      "the same sharer again",
      [
        ["cerrar", false],
        ["nadie", false],
        ["ana", true],
      ],
    ],
    [
      "a state change with the same sharer",
      [
        ["cerrar", false],
        ["silencio", false],
      ],
    ],
    [
      "the bar ending and coming back",
      [
        ["cerrar", false],
        ["ver", true],
        ["cerrar", false],
        ["beto", true],
      ],
    ],
  ] as const)("closed, reopens with %s", async (_caso, pasos) => {
    const e = escena({ actual: grupal(), ...ana, pantallaDe: "ana" });
    await e.dibujar(<CapaLlamadas sinBarra />);
    for (const [paso, visible] of pasos) {
      if (paso === "cerrar") await pulsar("visor-cerrar");
      else if (paso === "ver") await act(async () => void window.dispatchEvent(new Event(EVENTO_VER_PANTALLA)));
      else if (paso === "silencio") await act(async () => e.poner({ silenciado: true }));
      else await act(async () => e.poner({ pantallaDe: paso === "nadie" ? null : paso }));
      expect([paso, $("visor-pantalla") !== null]).toEqual([paso, visible]);
    }
  });
});
