import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BarraLlamada, BotonLlamar, CapaLlamadas, inicialDe } from "../../../../src/comunidad/llamadas/PiezasLlamada";
import { TarjetaLlamada } from "../../../../src/comunidad/llamadas/TarjetaLlamada";
import type { DestinoLlamada, EntranteLlamada } from "../../../../src/comunidad/llamadas/tiposLlamada";
import { ajustesApp } from "../../../../src/nucleo/ajustesApp";
import { desmontar, mostrar } from "../../montaje";
import type { PerfilComunidad } from "../../../../src/comunidad/comun/tiposChat";
import { perfil } from "../falsos";
import { directa, escena, grupal, remoto } from "./escenaLlamadas";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const clases = (prueba: string) => [...$(prueba)!.classList].sort();
const pulsar = (prueba: string) => act(async () => $(prueba)!.click());

/** A value picked in a list or set on a slider, as the browser reports it to React. */
async function cambiar(el: HTMLElement, valor: string) {
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, valor);
  await act(async () => {
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

const entrante = (id: string, extra: Partial<EntranteLlamada> = {}): EntranteLlamada => ({
  id,
  tipo: "directa",
  participantes: ["carla"],
  de: "carla",
  deUsuario: "carla",
  titulo: "carla",
  ...extra,
});
beforeEach(() => ajustesApp.update({ language: "es" }));
afterEach(async () => {
  await desmontar();
  vi.useRealTimers();
});

describe("the call button of a chat window", () => {
  const amigoB: DestinoLlamada = { para: "ana" };
  const grupoG1: DestinoLlamada = { grupo: "g1" };
  // [case, my flag, current call, destination] → [shown, highlighted, disabled, a click calls]
  it.each([
    ["allowed, in no call", true, null, amigoB, [true, false, false, true]],
    ["allowed, a group in no call", true, null, grupoG1, [true, false, false, true]],
    ["not allowed, in no call", false, null, amigoB, [false]],
    ["not allowed, but the friend's call is open", false, directa(), amigoB, [true, true, false, false]],
    ["allowed, the friend's call is open", true, directa(), amigoB, [true, true, false, false]],
    ["allowed, the group's call is open", true, grupal(), grupoG1, [true, true, false, false]],
    ["allowed, in a group call, the friend's chat", true, grupal(), amigoB, [true, false, true, false]],
    [
      "allowed, in a call with another friend",
      true,
      directa({ participantes: ["yo", "beto"] }),
      amigoB,
      [true, false, true, false],
    ],
    ["allowed, in another group's call", true, grupal({ grupo: "g2" }), grupoG1, [true, false, true, false]],
    [
      "allowed, still ringing the friend",
      true,
      directa({ participantes: ["yo"], fase: "llamando", para: "ana" }),
      amigoB,
      [true, true, false, false],
    ],
    [
      "not allowed, still ringing the friend",
      false,
      directa({ participantes: ["yo"], fase: "llamando", para: "ana" }),
      amigoB,
      [true, true, false, false],
    ],
    [
      "allowed, ringing another friend",
      true,
      directa({ participantes: ["yo"], fase: "llamando", para: "beto" }),
      amigoB,
      [true, false, true, false],
    ],
  ] as const)("%s", async (_caso, llamadas, actual, destino, [visible, on, apagado, llama]) => {
    const e = escena({ actual }, { llamadas });
    await e.dibujar(<BotonLlamar destino={destino} />);
    const boton = $("boton-llamar") as HTMLButtonElement | null;
    expect(boton !== null).toBe(visible);
    if (!boton) return;
    expect([boton.classList.contains("on"), boton.disabled]).toEqual([on, apagado]);
    expect(boton.className).toContain("icon-btn ll-llamar");
    await pulsar("boton-llamar");
    expect(e.hechas).toEqual(llama ? [["llamar", destino]] : []);
  });

  it("is hidden while my profile is not loaded, unless the destination's call is open", async () => {
    const e = escena({}, null);
    await e.dibujar(<BotonLlamar destino={{ para: "ana" }} />);
    expect($("boton-llamar")).toBeNull();
    await act(async () => e.poner({ actual: directa() }));
    expect($("boton-llamar")!.classList.contains("on")).toBe(true);
  });

  it.each([
    [{ para: "ana" }, undefined, "es", "Llamar"],
    [{ grupo: "g1" }, undefined, "es", "Llamada de voz con el grupo"],
    [{ grupo: "g1" }, undefined, "en", "Voice call with the group"],
    [{ para: "ana" }, "Llamar a ana", "es", "Llamar a ana"],
  ] as const)("%j titled %s in %s reads %s", async (destino, titulo, idioma, tooltip) => {
    ajustesApp.update({ language: idioma });
    await escena({}).dibujar(<BotonLlamar destino={destino} titulo={titulo} />);
    expect($("boton-llamar")!.title).toBe(tooltip);
  });

  it("follows the store: the button turns off when a call elsewhere starts and on again when it ends", async () => {
    const e = escena({});
    await e.dibujar(<BotonLlamar destino={{ para: "ana" }} />);
    expect(($("boton-llamar") as HTMLButtonElement).disabled).toBe(false);
    await act(async () => e.poner({ actual: grupal() }));
    expect(($("boton-llamar") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => e.poner({ actual: null }));
    expect(($("boton-llamar") as HTMLButtonElement).disabled).toBe(false);
  });

  it("is absent from a window without the calls store", async () => {
    await mostrar(<BotonLlamar destino={{ para: "ana" }} />);
    expect($("boton-llamar")).toBeNull();
  });
});

describe("a ringing card", () => {
  const retomar = entrante("r1", {
    tipo: "grupo",
    grupo: "g1",
    grupoNombre: "Los del jueves",
    titulo: "Los del jueves",
    retomar: true,
  });
  const deGrupo = entrante("g1c", { tipo: "grupo", grupo: "g1", deUsuario: "beto", titulo: "Los del jueves" });
  const deAmigo = entrante("d1");
  // [case, entry, in a call, language] → [text, red tooltip, green text]
  it.each([
    [
      retomar,
      false,
      "es",
      "Seguís en la llamada de Los del juevesSe recargó el launcher en plena llamada.",
      "Colgar",
      "Volver a entrar",
    ],
    [deGrupo, false, "es", "beto empezó una llamada en Los del jueves", "Rechazar", "Atender"],
    [deAmigo, false, "es", "carla te está llamando", "Rechazar", "Atender"],
    [deAmigo, true, "es", "carla te está llamandoSi atendés, se corta la llamada actual.", "Rechazar", "Atender"],
    [
      deGrupo,
      true,
      "en",
      "beto started a call in Los del juevesAnswering ends your current call.",
      "Decline",
      "Answer",
    ],
    [
      retomar,
      true,
      "en",
      "You are still in the call in Los del juevesThe launcher reloaded during the call.Answering ends your current call.",
      "Hang up",
      "Rejoin",
    ],
  ] as const)("%j in a call: %s (%s)", async (entrada, ocupado, idioma, texto, rojo, verde) => {
    ajustesApp.update({ language: idioma });
    const e = escena({ entrantes: [entrada], actual: ocupado ? directa() : null });
    await e.dibujar(<TarjetaLlamada id={entrada.id} />);
    const tarjeta = $(`tarjeta-llamada-${entrada.id}`)!;
    expect([tarjeta.getAttribute("role"), tarjeta.getAttribute("aria-label")]).toEqual(["alertdialog", entrada.titulo]);
    expect(tarjeta.querySelector(".ll-icono-sonando")).not.toBeNull();
    expect($("texto-tarjeta-llamada")!.textContent).toBe(texto);
    expect($("ocupado-tarjeta-llamada") !== null).toBe(ocupado);
    expect($(`llamada-rechazar-${entrada.id}`)!.title).toBe(rojo);
    expect([$(`llamada-atender-${entrada.id}`)!.textContent, $(`llamada-atender-${entrada.id}`)!.title]).toEqual([
      verde,
      idioma === "es" ? "Atender" : "Answer",
    ]);
    await pulsar(`llamada-rechazar-${entrada.id}`);
    await pulsar(`llamada-atender-${entrada.id}`);
    expect(e.hechas).toEqual([
      ["rechazar", entrada.id],
      ["atender", entrada.id],
    ]);
  });

  // Unseen from the click, its box kept until the call is entered: nothing else on the page moves while the page
  // waits for the microphone and the platform.
  it.each([
    ["the call is entered", { entrantes: [], actual: directa() }, "gone"],
    ["the answer fails", { entrantes: [] }, "gone"],
    ["the answer is ignored (another one under way)", {}, "visible"],
  ])("answered: unseen while the answer is under way; once %s, %s", async (_caso, despues, luego) => {
    const e = escena({ entrantes: [deAmigo] });
    let terminar = () => {};
    e.voz.atender = (id) => {
      e.hechas.push(["atender", id]);
      return new Promise<void>((ok) => (terminar = ok));
    };
    await e.dibujar(<TarjetaLlamada id="d1" />);
    const visibilidad = () => {
      const tarjeta = $("tarjeta-llamada-d1");
      return tarjeta ? getComputedStyle(tarjeta).visibility || "visible" : "gone";
    };
    await pulsar("llamada-atender-d1");
    expect([visibilidad(), e.hechas]).toEqual(["hidden", [["atender", "d1"]]]);
    await act(async () => {
      e.poner(despues);
      terminar();
    });
    expect(visibilidad()).toBe(luego);
  });

  it("answered and entered while the views wait for the call's peers: unseen, not redrawn, until they hear of it", async () => {
    const e = escena({ entrantes: [deAmigo] });
    let terminar = () => {};
    e.voz.atender = () => new Promise<void>((ok) => (terminar = ok));
    await e.dibujar(<TarjetaLlamada id="d1" />);
    const visibilidad = () => {
      const tarjeta = $("tarjeta-llamada-d1");
      return tarjeta ? getComputedStyle(tarjeta).visibility || "visible" : "gone";
    };
    await pulsar("llamada-atender-d1");
    // The store has entered the call; its views are not told yet.
    const dentro = { ...e.voz.estado(), entrantes: [], actual: directa() };
    e.voz.estado = () => dentro;
    await act(async () => terminar());
    expect(visibilidad()).toBe("hidden");
    await act(async () => e.poner({}));
    expect(visibilidad()).toBe("gone");
  });

  it("in the overlay, which only forwards the answer, stays until the main window's state takes it away", async () => {
    const e = escena({ entrantes: [deAmigo] }, {}, true);
    await e.dibujar(<TarjetaLlamada id="d1" />);
    await pulsar("llamada-atender-d1");
    expect([$("tarjeta-llamada-d1") !== null, e.hechas]).toEqual([true, [["atender", "d1"]]]);
    await act(async () => e.poner({ entrantes: [] }));
    expect($("tarjeta-llamada-d1")).toBeNull();
  });

  it("is gone once its entry leaves the list", async () => {
    const e = escena({ entrantes: [deAmigo] });
    await e.dibujar(<TarjetaLlamada id="d1" />);
    expect($("tarjeta-llamada-d1")).not.toBeNull();
    await act(async () => e.poner({ entrantes: [deGrupo] }));
    expect($("tarjeta-llamada-d1")).toBeNull();
  });
});

describe("the calls layer", () => {
  it.each([
    [false, true, ["ll-entrantes"]],
    [true, false, ["arriba", "ll-entrantes"]],
  ])("without the bar %s: floating bar %s, column %j, cards in list order", async (sinBarra, barra, columna) => {
    const e = escena({ actual: directa(), entrantes: [entrante("b"), entrante("a"), entrante("c")] });
    await e.dibujar(<CapaLlamadas sinBarra={sinBarra} />);
    expect($("barra-llamada") !== null).toBe(barra);
    expect(clases("entrantes-llamada")).toEqual(columna);
    expect($$("[data-prueba^=tarjeta-llamada-]").map((t) => t.dataset.prueba)).toEqual([
      "tarjeta-llamada-b",
      "tarjeta-llamada-a",
      "tarjeta-llamada-c",
    ]);
  });

  it("draws nothing with no call and nothing ringing", async () => {
    const e = escena({});
    await e.dibujar(<CapaLlamadas />);
    expect(document.body.textContent).toBe("");
    await act(async () => e.poner({ entrantes: [entrante("d1")] }));
    expect($("entrantes-llamada")).not.toBeNull();
    expect($("barra-llamada")).toBeNull();
  });
});

describe("the call bar", () => {
  it("shows only while a call is open, in header form when asked", async () => {
    const e = escena({});
    await e.dibujar(<BarraLlamada enCabecera />);
    expect($("barra-llamada")).toBeNull();
    await act(async () => e.poner({ actual: directa() }));
    const barra = $("barra-llamada")!;
    expect([barra.getAttribute("role"), barra.getAttribute("aria-label")]).toEqual(["region", "En llamada"]);
    expect(clases("barra-llamada")).toEqual(["en-cabecera", "glass", "ll-barra"]);
    expect($("llamada-titulo")!.textContent).toBe("ana");
  });

  // [case, call, language] → status line
  it.each([
    ["calling", directa({ participantes: ["yo"], fase: "llamando" }), "es", "Llamando…"],
    ["calling, in English", directa({ participantes: ["yo"], fase: "llamando" }), "en", "Calling…"],
    ["in a direct call", directa(), "es", "En llamada · 0:07"],
    ["in a group call of 3 of at most 8", grupal(), "es", "En llamada · 0:07 · 3/8"],
    ["in a group call, in English", grupal(), "en", "In call · 0:07 · 3/8"],
    ["with no start time", directa({ empezo: undefined }), "es", "En llamada · "],
  ] as const)("%s reads %s", async (_caso, actual, idioma, linea) => {
    ajustesApp.update({ language: idioma });
    vi.useFakeTimers({ now: 1_007_000 });
    await escena({ actual }).dibujar(<BarraLlamada />);
    expect($("llamada-tiempo")!.textContent).toBe(linea);
  });

  it("ticks every second: 0:59, 1:00, and 1:00:00 after an hour", async () => {
    vi.useFakeTimers({ now: 1_059_000 });
    await escena({ actual: directa() }).dibujar(<BarraLlamada />);
    expect($("llamada-tiempo")!.textContent).toBe("En llamada · 0:59");
    await act(async () => vi.advanceTimersByTime(1_000));
    expect($("llamada-tiempo")!.textContent).toBe("En llamada · 1:00");
    vi.setSystemTime(1_000_000 + 3_599_000);
    await act(async () => vi.advanceTimersByTime(1_000));
    expect($("llamada-tiempo")!.textContent).toBe("En llamada · 1:00:00");
  });

  it("draws me first, then the others in order: letters, speaking, connecting and muted marks, tooltips", async () => {
    const e = escena(
      {
        actual: grupal({ participantes: ["beto", "yo", "ana", "zoe"] }),
        hablandoYo: true,
        silenciado: true,
        remotos: {
          beto: remoto("beto", { hablando: true }),
          ana: remoto("ána", { conectado: false, silenciado: true }),
        },
      },
      { usuario: "yolanda" },
    );
    await e.dibujar(<BarraLlamada />);
    const personas = $$(".ll-persona").map((p) => ({
      prueba: p.dataset.prueba,
      letra: p.textContent,
      clases: [...p.classList].sort().join(" "),
      titulo: p.title,
      mute: p.querySelector(".ll-mute") !== null,
    }));
    expect(personas).toEqual([
      { prueba: "persona-yo", letra: "Y", clases: "habla ll-persona", titulo: "Vos", mute: true },
      { prueba: "persona-beto", letra: "B", clases: "habla ll-persona", titulo: "beto", mute: false },
      { prueba: "persona-ana", letra: "Á", clases: "conectando ll-persona", titulo: "ána (conectando…)", mute: true },
      { prueba: "persona-zoe", letra: "?", clases: "conectando ll-persona", titulo: "… (conectando…)", mute: false },
    ]);
  });

  it("before my profile loads, only participants the mesh knows are drawn as others; then everyone but me", async () => {
    const e = escena(
      {
        actual: grupal({ participantes: ["beto", "yo", "ana", "zoe"] }),
        remotos: { beto: remoto("beto"), ana: remoto("ana", { conectado: false }) },
      },
      null,
    );
    await e.dibujar(<BarraLlamada />);
    const dibujados = () => $$(".ll-persona").map((p) => p.title);
    const volumenes = () => $$("[data-prueba^=volumen-]").map((v) => v.dataset.prueba);
    expect(dibujados()).toEqual(["Vos", "beto", "ana (conectando…)"]);
    await pulsar("llamada-ajustes");
    expect(volumenes()).toEqual(["volumen-beto", "volumen-ana"]);
    // The profile arrives: me aside by id, and zoe, whose peer is not made yet, is shown connecting.
    await act(async () => e.chat.set({ ...e.chat.get(), yo: { ...perfil(), llamadas: true } as PerfilComunidad }));
    expect(dibujados()).toEqual(["Vos", "beto", "ana (conectando…)", "… (conectando…)"]);
    expect(volumenes()).toEqual(["volumen-beto", "volumen-ana", "volumen-zoe"]);
  });

  it.each([
    ["", "?"],
    ["ñandú", "Ñ"],
    ["😀 risa", "😀"],
  ])("a badge of %j reads %s", (nombre, letra) => {
    expect(inicialDe(nombre)).toBe(letra);
  });

  it.each([
    [false, "es", ["ll-control"], "Silenciar", true],
    [true, "es", ["apagado", "ll-control"], "Activar micrófono", false],
    [true, "en", ["apagado", "ll-control"], "Unmute", false],
  ] as const)(
    "muted %s (%s): the mute button's look, tooltip and toggle",
    async (silenciado, idioma, cl, titulo, nuevo) => {
      ajustesApp.update({ language: idioma });
      const e = escena({ actual: directa(), silenciado });
      await e.dibujar(<BarraLlamada />);
      // The tooltip names what a press does; a pressed state on top would read "Unmute, pressed".
      const boton = $("llamada-silenciar")!;
      expect([clases("llamada-silenciar"), boton.title, boton.hasAttribute("aria-pressed")]).toEqual([
        cl,
        titulo,
        false,
      ]);
      await pulsar("llamada-silenciar");
      await pulsar("llamada-colgar");
      expect(e.hechas).toEqual([["silenciar", nuevo], ["colgar"]]);
    },
  );

  it("in the overlay window it floats, without the settings button", async () => {
    const e = escena({ actual: grupal() }, {}, true);
    await e.dibujar(<CapaLlamadas />);
    expect(clases("barra-llamada")).toEqual(["glass", "ll-barra"]);
    expect($("llamada-ajustes")).toBeNull();
    expect($$("[data-prueba=barra-llamada] button").map((b) => b.dataset.prueba)).toEqual([
      "llamada-silenciar",
      "llamada-colgar",
    ]);
  });
});

describe("the call's settings", () => {
  const dispositivos = {
    microfonos: [
      { id: "m1", nombre: "Micrófono USB" },
      { id: "m2", nombre: "Micrófono" },
    ],
    salidas: [{ id: "s1", nombre: "Auriculares" }],
  };

  it("each press toggles the panel and asks for the device lists again", async () => {
    const e = escena({ actual: directa(), ...dispositivos });
    await e.dibujar(<BarraLlamada enCabecera />);
    expect($("panel-ajustes-llamada")).toBeNull();
    await pulsar("llamada-ajustes");
    expect($("panel-ajustes-llamada")).not.toBeNull();
    await pulsar("llamada-ajustes");
    expect($("panel-ajustes-llamada")).toBeNull();
    await pulsar("llamada-ajustes");
    expect(e.hechas).toEqual([["dispositivos"], ["dispositivos"], ["dispositivos"]]);
  });

  // [case, chosen mic, chosen output, outputs] → [mic list, mic value, output list or null, output value]
  it.each([
    ["defaults", null, null, dispositivos.salidas, ["", "m1", "m2"], "", ["", "s1"], ""],
    ["chosen devices", "m2", "s1", dispositivos.salidas, ["", "m1", "m2"], "m2", ["", "s1"], "s1"],
    ["no outputs listed", "m1", null, [], ["", "m1", "m2"], "m1", null, null],
  ] as const)("%s", async (_caso, mic, salida, salidas, listaMic, valorMic, listaSalida, valorSalida) => {
    const e = escena({ actual: directa(), microfonos: dispositivos.microfonos, salidas: [...salidas], mic, salida });
    await e.dibujar(<BarraLlamada />);
    await pulsar("llamada-ajustes");
    const opciones = (s: HTMLElement | null) => s && [...(s as HTMLSelectElement).options].map((o) => o.value);
    expect(opciones($("elegir-mic"))).toEqual(listaMic);
    expect(($("elegir-mic") as HTMLSelectElement).options[0].textContent).toBe("Predeterminado");
    expect(($("elegir-mic") as HTMLSelectElement).value).toBe(valorMic);
    expect(opciones($("elegir-salida"))).toEqual(listaSalida);
    expect(($("elegir-salida") as HTMLSelectElement | null)?.value ?? null).toBe(valorSalida);
  });

  it("a choice goes to the store: microphone, output, each other participant's volume", async () => {
    const e = escena({
      actual: grupal(),
      ...dispositivos,
      mic: "m1",
      remotos: { ana: remoto("ana", { volumen: 0.4 }) },
    });
    await e.dibujar(<BarraLlamada />);
    await pulsar("llamada-ajustes");
    // Me aside, in the call's order; an entry not made yet plays at full volume.
    expect($$("[data-prueba^=volumen-]").map((v) => [v.dataset.prueba, (v as HTMLInputElement).value])).toEqual([
      ["volumen-beto", "1"],
      ["volumen-ana", "0.4"],
    ]);
    expect($$(".ll-ajustes .ll-campo > span").map((s) => s.textContent)).toEqual([
      "Micrófono",
      "Salida de audio",
      "… · Volumen",
      "ana · Volumen",
    ]);
    const volumen = $("volumen-ana") as HTMLInputElement;
    expect([volumen.min, volumen.max, volumen.step]).toEqual(["0", "1", "0.05"]);
    await cambiar($("elegir-mic")!, "");
    await cambiar($("elegir-salida")!, "s1");
    await cambiar(volumen, "0.35");
    expect(e.hechas.slice(1)).toEqual([
      ["elegirMic", ""],
      ["elegirSalida", "s1"],
      ["volumen", "ana", 0.35],
    ]);
  });

  it.each([
    ["the call ends and another opens", [{ actual: null }, { actual: grupal() }]],
    ["another call takes its place at once", [{ actual: grupal() }]],
  ])("starts closed when the bar shows again: %s", async (_caso, pasos) => {
    const e = escena({ actual: directa(), ...dispositivos });
    await e.dibujar(<BarraLlamada enCabecera />);
    await pulsar("llamada-ajustes");
    expect($("panel-ajustes-llamada")).not.toBeNull();
    for (const paso of pasos) await act(async () => e.poner(paso));
    expect($("barra-llamada")).not.toBeNull();
    expect($("panel-ajustes-llamada")).toBeNull();
  });

  // One popover at a time: the settings panel and the share menu close each other, and each closes on Escape
  // and on a press outside it, not on one inside.
  it("gives way to the share menu and back, and closes on Escape and on a press outside", async () => {
    const e = escena({ actual: grupal(), ...dispositivos }, { pantalla: true });
    await e.dibujar(<BarraLlamada />);
    const abiertos = () => [$("panel-ajustes-llamada") !== null, $("menu-contextual") !== null];
    // A press as a pointer makes it: the button goes down, then the click.
    const presionar = (el: Element) =>
      act(async () => {
        el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
        (el as HTMLElement).click();
      });
    const escape = () => act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    const pasos: [string, () => Promise<unknown>, boolean[]][] = [
      ["settings", () => presionar($("llamada-ajustes")!), [true, false]],
      ["share", () => presionar($("llamada-compartir")!), [false, true]],
      ["settings again", () => presionar($("llamada-ajustes")!), [true, false]],
      ["inside the panel", () => presionar($("elegir-mic")!), [true, false]],
      ["Escape", escape, [false, false]],
      ["settings", () => presionar($("llamada-ajustes")!), [true, false]],
      ["outside", () => presionar(document.body), [false, false]],
      ["share", () => presionar($("llamada-compartir")!), [false, true]],
      ["Escape", escape, [false, false]],
      ["share", () => presionar($("llamada-compartir")!), [false, true]],
      ["outside", () => presionar(document.body), [false, false]],
      // From the keyboard no press comes first: the settings still close the menu.
      ["share", () => presionar($("llamada-compartir")!), [false, true]],
      ["settings by keyboard", () => act(async () => $("llamada-ajustes")!.click()), [true, false]],
      ["its button", () => presionar($("llamada-ajustes")!), [false, false]],
    ];
    for (const [paso, hacer, esperado] of pasos) {
      await hacer();
      expect(abiertos(), paso).toEqual(esperado);
    }
  });

  it("stays open while the same call changes", async () => {
    const e = escena({ actual: grupal(), ...dispositivos });
    await e.dibujar(<BarraLlamada />);
    await pulsar("llamada-ajustes");
    await act(async () => e.poner({ actual: grupal({ participantes: ["beto", "yo"] }), silenciado: true }));
    expect($("panel-ajustes-llamada")).not.toBeNull();
    expect($$("[data-prueba^=volumen-]").map((v) => v.dataset.prueba)).toEqual(["volumen-beto"]);
  });
});
