// Names, titles, phase and clock of a call as the bar, the cards and the toasts show them.
import { describe, expect, it } from "vitest";
import {
  faseDe,
  llamadaAbiertaDe,
  nombreEnLlamada,
  nombreVisible,
  textoFalloMic,
  tiempoTranscurrido,
  tituloLlamada,
} from "../../../../src/comunidad/llamadas/nombresLlamada";
import type {
  DestinoLlamada,
  FuentesNombres,
  LlamadaActual,
  RegistroLlamada,
} from "../../../../src/comunidad/llamadas/tiposLlamada";

const fuentes = (cambios: Partial<FuentesNombres> = {}): FuentesNombres => ({
  yo: { id: "yo", usuario: "Lu" },
  amigos: [
    { id: "ana", usuario: "Ana" },
    { id: "repe", usuario: "Amiga" },
  ],
  grupos: {
    g1: { miembros: [{ id: "bea", usuario: "Bea", rol: "miembro" }] },
    g2: {
      miembros: [
        { id: "cris", usuario: "Cris", rol: "miembro" },
        { id: "repe", usuario: "Miembro", rol: "miembro" },
      ],
    },
  },
  ingles: false,
  ...cambios,
});

const directa = (c: Partial<RegistroLlamada> = {}): RegistroLlamada => ({
  id: "l1",
  tipo: "directa",
  participantes: ["yo"],
  de: "yo",
  deUsuario: "Lu",
  ...c,
});

describe("who a user is in a call", () => {
  it.each<[string, string, Partial<FuentesNombres>, string]>([
    ["me, by my name", "yo", {}, "Lu"],
    ["me without a name", "yo", { yo: { id: "yo", usuario: "" } }, "Vos"],
    ["me without a name, in English", "yo", { yo: { id: "yo", usuario: "" }, ingles: true }, "You"],
    ["a friend", "ana", {}, "Ana"],
    ["a member of the second loaded group", "cris", {}, "Cris"],
    ["a friend before a member with the same id", "repe", {}, "Amiga"],
    ["nobody known", "zoe", {}, "…"],
    ["the empty id while no profile is loaded", "", { yo: null }, "…"],
  ])("%s", (_caso, id, cambios, nombre) => {
    expect(nombreEnLlamada(id, fuentes(cambios))).toBe(nombre);
  });
});

describe("a name to show", () => {
  it.each<[string | null | undefined, string]>([
    ["Ana", "Ana"],
    ["", "…"],
    [null, "…"],
    [undefined, "…"],
  ])("%j reads %s", (nombre, visto) => expect(nombreVisible(nombre)).toBe(visto));
});

describe("the title of a call", () => {
  it.each<[string, RegistroLlamada, Partial<FuentesNombres>, string | undefined, string]>([
    ["a group call, by its group", directa({ tipo: "grupo", grupo: "g1", grupoNombre: "Raid" }), {}, undefined, "Raid"],
    ["a group call without a name", directa({ tipo: "grupo", grupo: "g1" }), {}, undefined, "Grupo"],
    ["a group call without a name, in English", directa({ tipo: "grupo" }), { ingles: true }, undefined, "Group"],
    ["my direct call, by who is in it with me", directa({ participantes: ["yo", "ana"] }), {}, undefined, "Ana"],
    ["my direct call, the other listed first", directa({ participantes: ["bea", "yo"] }), {}, "ana", "Bea"],
    ["my direct call nobody joined yet, by who I called", directa(), {}, "ana", "Ana"],
    ["my direct call nobody joined, with no one named", directa(), {}, undefined, "…"],
    [
      "a call to me, by its caller",
      directa({ de: "ana", deUsuario: "Ana P.", participantes: ["ana"] }),
      {},
      undefined,
      "Ana P.",
    ],
    ["a call to me whose caller has no name", directa({ de: "cris", deUsuario: "" }), {}, undefined, "Cris"],
    ["a call while my profile is not loaded", directa({ de: "ana", deUsuario: "Ana" }), { yo: null }, undefined, "Ana"],
  ])("%s", (_caso, registro, cambios, para, titulo) => {
    expect(tituloLlamada(registro, fuentes(cambios), para)).toBe(titulo);
  });
});

describe("the phase of a call", () => {
  it.each<[string, Pick<RegistroLlamada, "tipo" | "participantes">, string]>([
    ["a direct call with me alone rings", { tipo: "directa", participantes: ["yo"] }, "llamando"],
    ["a direct call with no one rings", { tipo: "directa", participantes: [] }, "llamando"],
    ["a direct call with both is under way", { tipo: "directa", participantes: ["yo", "ana"] }, "en_curso"],
    ["a group call with me alone is under way", { tipo: "grupo", participantes: ["yo"] }, "en_curso"],
  ])("%s", (_caso, registro, fase) => {
    expect(faseDe(registro)).toBe(fase);
  });
});

describe("the bar's clock", () => {
  const empezo = 1_700_000_000_000;
  it.each<[string, number | undefined, number, string]>([
    ["seven seconds", empezo, empezo + 7_000, "0:07"],
    ["a part of a second is not counted", empezo, empezo + 999, "0:00"],
    ["just before a minute", empezo, empezo + 59_999, "0:59"],
    ["a minute", empezo, empezo + 60_000, "1:00"],
    ["minutes and seconds", empezo, empezo + 754_000, "12:34"],
    ["just before an hour", empezo, empezo + 3_599_000, "59:59"],
    ["an hour", empezo, empezo + 3_600_000, "1:00:00"],
    ["hours, minutes and seconds", empezo, empezo + 3_723_000, "1:02:03"],
    ["ten hours", empezo, empezo + 36_000_000, "10:00:00"],
    ["a start in the future counts as now", empezo, empezo - 5_000, "0:00"],
    ["no start time", undefined, empezo, ""],
    ["a start time that is no number", Number.NaN, empezo, ""],
  ])("%s", (_caso, inicio, ahora, texto) => {
    expect(tiempoTranscurrido(inicio, ahora)).toBe(texto);
  });
});

describe("whether a chat's call is the open one", () => {
  const actual = (c: Partial<LlamadaActual>): LlamadaActual => ({
    ...directa({ participantes: ["yo", "ana"] }),
    fase: "en_curso",
    titulo: "Ana",
    ...c,
  });
  it.each<[string, LlamadaActual | null, DestinoLlamada, boolean]>([
    ["no call", null, { para: "ana" }, false],
    ["the friend in my direct call", actual({}), { para: "ana" }, true],
    [
      "the friend I am still calling",
      actual({ participantes: ["yo"], fase: "llamando", para: "ana" }),
      { para: "ana" },
      true,
    ],
    [
      "another friend while I call one",
      actual({ participantes: ["yo"], fase: "llamando", para: "ana" }),
      { para: "bea" },
      false,
    ],
    [
      "a ringing call with no callee on record",
      actual({ participantes: ["yo"], fase: "llamando" }),
      { para: "ana" },
      false,
    ],
    ["another friend", actual({}), { para: "bea" }, false],
    ["my group's call", actual({ tipo: "grupo", grupo: "g1" }), { grupo: "g1" }, true],
    ["another group", actual({ tipo: "grupo", grupo: "g1" }), { grupo: "g2" }, false],
    ["a friend who is in my group call", actual({ tipo: "grupo", grupo: "g1" }), { para: "ana" }, false],
    ["a group while in a direct call", actual({}), { grupo: "g1" }, false],
  ])("%s", (_caso, llamada, destino, abierta) => {
    expect(llamadaAbiertaDe({ actual: llamada }, destino)).toBe(abierta);
  });
});

describe("the microphone's failure", () => {
  it.each<[boolean, boolean, string]>([
    [
      true,
      false,
      "No se pudo usar el micrófono. Revisá que esté conectado y que Windows le dé permiso al launcher. (Permission denied)",
    ],
    [
      true,
      true,
      "Could not use the microphone. Check that it is plugged in and allowed in Windows. (Permission denied)",
    ],
    [
      false,
      false,
      "No se pudo usar el micrófono. Revisá que esté conectado y que el sistema le dé permiso al launcher. (Permission denied)",
    ],
    [
      false,
      true,
      "Could not use the microphone. Check that it is plugged in and allowed in the system. (Permission denied)",
    ],
  ])("on Windows %s, in English %s", (windows, ingles, texto) => {
    expect(textoFalloMic(windows, ingles, "Permission denied")).toBe(texto);
  });
});
