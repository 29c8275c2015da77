// Calls in the window's frame: the store handed down, the top bar's bar and the calls layer only while
// there is something to show.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LlamadaActual } from "../../../src/comunidad/llamadas/tiposLlamada";
import { ESTADO_INICIAL_CHAT_AMIGOS } from "../../../src/comunidad/comun/tiposChat";
import { chatAmigos } from "../../../src/comunidad/servicios";
import { CapaLlamadasVentana, LlamadaEnCabecera, ProveedorLlamadas } from "../../../src/marco/LlamadasMarco";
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

    await act(async () => falsa.poner({ actual }));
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
});
