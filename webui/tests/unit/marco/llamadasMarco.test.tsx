// Calls in the window's frame: the store handed down, the top bar's bar and the calls layer only while
// there is something to show.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EstadoLlamadas, LlamadaActual } from "../../../src/comunidad/llamadas/tiposLlamada";
import { ESTADO_INICIAL_CHAT_AMIGOS } from "../../../src/comunidad/comun/tiposChat";
import { chatAmigos } from "../../../src/comunidad/servicios";
import {
  barraListaDe,
  CapaLlamadasVentana,
  ESPERA_BARRA_MS,
  LlamadaEnCabecera,
  ProveedorLlamadas,
} from "../../../src/marco/LlamadasMarco";
import { llamadasVentana } from "../../../src/marco/llamadasVentana";
import { crearVozFalsa } from "../../llamadasFalsas";
import { perfilYo } from "../comunidad/llamadas/entornoVozFalso";
import { desmontar, mostrar } from "../montaje";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const yo = { ...perfilYo("yo", "Yo"), pantalla: false };
const actual: LlamadaActual = {
  id: "l1",
  tipo: "directa",
  participantes: ["yo", "ana"],
  de: "yo",
  deUsuario: "Yo",
  fase: "en_curso",
  titulo: "ana",
};
const ana = (conectado: boolean) => ({ usuario: "ana", silenciado: false, hablando: false, volumen: 1, conectado });
const entrante = { ...actual, id: "l2", participantes: ["beto"], de: "beto", deUsuario: "beto", titulo: "beto" };

const marco = (
  <ProveedorLlamadas>
    <header data-prueba="cabecera">
      <LlamadaEnCabecera />
    </header>
    <CapaLlamadasVentana sinBarra />
  </ProveedorLlamadas>
);

afterEach(async () => {
  await desmontar();
  llamadasVentana.voz = null;
  chatAmigos.interno.cambiar(ESTADO_INICIAL_CHAT_AMIGOS);
});

describe("calls in the frame", () => {
  it("without a calls store the frame offers no calls", async () => {
    chatAmigos.interno.cambiar({ yo });
    await mostrar(marco);
    expect(document.body.innerHTML).toBe('<div><header data-prueba="cabecera"></header></div>');
  });

  it("draws the bar in the header while a call is open and the cards while something rings", async () => {
    const falsa = crearVozFalsa();
    llamadasVentana.voz = falsa.voz;
    chatAmigos.interno.cambiar({ yo });
    await mostrar(marco);
    // With nothing to show, the pieces' code is not even asked for.
    expect(document.body.innerHTML).toBe('<div><header data-prueba="cabecera"></header></div>');

    await act(async () => falsa.poner({ actual, remotos: { ana: ana(true) } }));
    // The pieces' code arrives now, the first time.
    await vi.waitFor(() => expect($("cabecera")!.querySelector("[data-prueba=barra-llamada]")).not.toBeNull(), 8_000);
    // The top bar holds the bar: the layer draws none of its own.
    expect(document.querySelectorAll("[data-prueba=barra-llamada]")).toHaveLength(1);
    // The friends store's profile reaches the pieces: my badge is my name's.
    expect($("persona-yo")!.textContent).toBe("Y");

    await act(async () => falsa.poner({ actual: null, entrantes: [entrante] }));
    await vi.waitFor(() => expect($("entrantes-llamada")).not.toBeNull());
    expect([$("barra-llamada"), $("entrantes-llamada")!.className]).toEqual([null, "ll-entrantes arriba"]);

    await act(async () => falsa.poner({ entrantes: [] }));
    expect([$("barra-llamada"), $("entrantes-llamada")]).toEqual([null, null]);
  });

  // [case, call, peers, my id] -> whether the top bar makes room now
  it.each<[string, LlamadaActual | null, EstadoLlamadas["remotos"], string | undefined, boolean]>([
    ["no call", null, {}, "yo", false],
    ["ringing out", { ...actual, participantes: ["yo"], fase: "llamando" }, {}, "yo", true],
    ["answered, the peer still connecting", actual, { ana: ana(false) }, "yo", false],
    ["answered, the peer not made yet", actual, {}, "yo", false],
    ["answered, the peer up", actual, { ana: ana(true) }, "yo", true],
    [
      "a group with one peer up and one not",
      { ...actual, tipo: "grupo", participantes: ["yo", "ana", "beto"] },
      { ana: ana(true), beto: { ...ana(false), usuario: "beto" } },
      "yo",
      false,
    ],
    ["a group call with nobody else", { ...actual, tipo: "grupo", participantes: ["yo"] }, {}, "yo", true],
    ["my profile not loaded", actual, { ana: ana(true) }, undefined, false],
  ])("%s: the bar takes the top bar = %s", (_caso, llamada, remotos, id, lista) => {
    expect(barraListaDe({ actual: llamada, remotos }, id)).toBe(lista ? llamada!.id : null);
  });

  it("an answered call's bar waits for its peer, or for the bound, and then stays for the whole call", async () => {
    const falsa = crearVozFalsa();
    llamadasVentana.voz = falsa.voz;
    chatAmigos.interno.cambiar({ yo });
    await mostrar(marco);
    const barra = () => $("cabecera")!.querySelector("[data-prueba=barra-llamada]");

    await act(async () => falsa.poner({ actual, remotos: { ana: ana(false) } }));
    await new Promise((r) => setTimeout(r, 50));
    expect(barra()).toBeNull();
    await act(async () => falsa.poner({ remotos: { ana: ana(true) } }));
    await vi.waitFor(() => expect(barra()).not.toBeNull(), 8_000);
    // A peer dropping later does not take the bar away.
    await act(async () => falsa.poner({ remotos: { ana: ana(false) } }));
    expect(barra()).not.toBeNull();

    // Left and joined again, its peer never coming up: the bar waits afresh, and shows once the bound has passed.
    await act(async () => falsa.poner({ actual: null, remotos: {} }));
    expect(barra()).toBeNull();
    const desde = Date.now();
    await act(async () => falsa.poner({ actual, remotos: { ana: ana(false) } }));
    expect(barra()).toBeNull();
    await vi.waitFor(() => expect(barra()).not.toBeNull(), 8_000);
    expect(Date.now() - desde).toBeGreaterThanOrEqual(ESPERA_BARRA_MS - 20);
  });
});
