// What the calls accept from the platform, from peers and from the other window, and what they drop.
import { describe, expect, it } from "vitest";
import { CODIGO_RESPUESTA_INVALIDA } from "../../../../src/cuenta/formas";
import type { Marco } from "../../../../src/cuenta/conexionTiempoReal";
import {
  llamadaActivaDe,
  llamadaDeRespuesta,
  revisarAccionLlamada,
  revisarEstadoLlamadas,
  revisarIceServers,
  revisarMarcoLlamada,
  revisarRegistroLlamada,
  revisarSenal,
} from "../../../../src/comunidad/llamadas/formasLlamada";
import { ESTADO_INICIAL_LLAMADAS, type EstadoLlamadas } from "../../../../src/comunidad/llamadas/tiposLlamada";

const registro = {
  id: "l1",
  tipo: "grupo",
  participantes: ["ana", "bea"],
  de: "ana",
  deUsuario: "Ana",
  grupo: "g1",
  grupoNombre: "Raid",
  empezo: 1_700_000_000_000,
  maximo: 8,
};

describe("a call record", () => {
  it("keeps every field it reads", () => {
    expect(revisarRegistroLlamada(registro)).toEqual(registro);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown> | null]>([
    [
      "ids sent as numbers become text",
      { id: 7, participantes: [1, "b"], de: 1, grupo: 3 },
      { id: "7", participantes: ["1", "b"], de: "1", grupo: "3" },
    ],
    [
      "participants that are no ids are left out",
      { participantes: ["ana", "", "..", null, {}, "bea"] },
      { participantes: ["ana", "bea"] },
    ],
    [
      "fields of another kind are left out",
      { empezo: "ayer", maximo: Number.NaN, grupoNombre: 5, grupo: "" },
      { empezo: undefined, maximo: undefined, grupoNombre: undefined, grupo: undefined },
    ],
    ["a missing caller is nobody", { de: undefined, deUsuario: undefined }, { de: "", deUsuario: "" }],
    ["no id", { id: undefined }, null],
    ["an id that would leave its path segment", { id: ".." }, null],
    ["an unknown kind", { tipo: "conferencia" }, null],
    ["no participants list", { participantes: "ana,bea" }, null],
  ])("%s", (_caso, cambio, esperado) => {
    // A field expected as undefined must be absent or undefined: toEqual treats both alike.
    const r = revisarRegistroLlamada({ ...registro, ...cambio });
    expect(r).toEqual(esperado === null ? null : { ...registro, ...esperado });
  });

  it.each([null, [], "l1", 3])("%j is no record", (v) => {
    expect(revisarRegistroLlamada(v)).toBeNull();
  });
});

describe("the answers that carry a call", () => {
  it("a start or a join without its call is an invalid answer", () => {
    expect(llamadaDeRespuesta({ llamada: registro })).toEqual(registro);
    for (const v of [{}, { llamada: { id: "l1" } }, null]) {
      expect(() => llamadaDeRespuesta(v)).toThrow(expect.objectContaining({ code: CODIGO_RESPUESTA_INVALIDA }));
    }
  });

  it.each<[string, unknown, string | null]>([
    ["the active call", { llamada: registro }, "l1"],
    ["no call", {}, null],
    ["an unreadable call", { llamada: { id: "l1" } }, null],
    ["no object", "x", null],
  ])("the active call: %s", (_caso, v, id) => {
    expect(llamadaActivaDe(v)?.id ?? null).toBe(id);
  });
});

describe("the ICE server list", () => {
  it("passes each server on as given and leaves out what is no object", () => {
    const turn = { urls: ["turn:t.example:3478"], username: "u", credential: "c", extra: { x: 1 } };
    const lista = revisarIceServers({ iceServers: [turn, "stun:s.example", null, [], { urls: "stun:s.example" }] });
    expect(lista).toEqual([turn, { urls: "stun:s.example" }]);
    expect(lista[0]).toBe(turn);
  });

  it.each([{}, { iceServers: "stun:s.example" }, null, []])("%j is an empty list", (v) => {
    expect(revisarIceServers(v)).toEqual([]);
  });
});

describe("a peer's signal", () => {
  const candidato = {
    candidate: "candidate:1 1 udp 1 192.0.2.2 5000 typ host",
    sdpMid: "0",
    sdpMLineIndex: 0,
    usernameFragment: "uf",
  };
  it.each<[string, unknown, unknown]>([
    ["an offer", { tipo: "oferta", sdp: "v=0" }, { tipo: "oferta", sdp: "v=0" }],
    ["an answer", { tipo: "respuesta", sdp: "v=0", extra: 1 }, { tipo: "respuesta", sdp: "v=0" }],
    ["an offer without its description", { tipo: "oferta" }, null],
    ["an answer with an empty description", { tipo: "respuesta", sdp: "" }, null],
    ["a candidate", { tipo: "ice", c: candidato }, { tipo: "ice", c: candidato }],
    [
      "a candidate with null fields",
      { tipo: "ice", c: { candidate: "c", sdpMid: null, sdpMLineIndex: null } },
      { tipo: "ice", c: { candidate: "c", sdpMid: null, sdpMLineIndex: null } },
    ],
    [
      "a candidate whose fields have other kinds",
      { tipo: "ice", c: { candidate: "c", sdpMid: 0, sdpMLineIndex: "0" } },
      { tipo: "ice", c: { candidate: "c" } },
    ],
    ["a candidate without its text", { tipo: "ice", c: { sdpMid: "0" } }, null],
    ["no candidate", { tipo: "ice" }, null],
    ["capabilities", { tipo: "capacidades", pantalla: true }, { tipo: "capacidades", pantalla: true }],
    [
      "capabilities without the screen",
      { tipo: "capacidades", pantalla: "true" },
      { tipo: "capacidades", pantalla: false },
    ],
    ["a share started", { tipo: "pantalla", activa: true }, { tipo: "pantalla", activa: true }],
    ["a share flag that is not exactly true", { tipo: "pantalla", activa: 1 }, { tipo: "pantalla", activa: false }],
    ["an unknown kind", { tipo: "video", sdp: "v=0" }, null],
    ["no object", "oferta", null],
  ])("%s", (_caso, datos, esperado) => {
    expect(revisarSenal(datos)).toEqual(esperado);
  });
});

describe("a frame of the calls", () => {
  it.each<[string, Marco, unknown]>([
    ["ready", { tipo: "listo", extra: 1 }, { tipo: "listo" }],
    ["stop", { tipo: "__detener" }, { tipo: "__detener", motivo: "salida" }],
    ["stop offline", { tipo: "__detener", motivo: "sin_conexion" }, { tipo: "__detener", motivo: "sin_conexion" }],
    [
      "a ringing call",
      { tipo: "llamada_entrante", llamada: registro },
      { tipo: "llamada_entrante", llamada: registro },
    ],
    ["a ringing call without its record", { tipo: "llamada_entrante", llamada: "l1" }, null],
    [
      "the participants",
      { tipo: "llamada_participantes", llamada: { ...registro, participantes: ["ana"] } },
      { tipo: "llamada_participantes", llamada: { ...registro, participantes: ["ana"] } },
    ],
    [
      "stops ringing, by a numeric id",
      { tipo: "llamada_deja_de_sonar", llamada: 12 },
      { tipo: "llamada_deja_de_sonar", llamada: "12" },
    ],
    ["declined", { tipo: "llamada_rechazada", llamada: "l1" }, { tipo: "llamada_rechazada", llamada: "l1" }],
    ["declined without an id", { tipo: "llamada_rechazada" }, null],
    [
      "ended unanswered",
      { tipo: "llamada_terminada", llamada: "l1", motivo: "sin_respuesta" },
      { tipo: "llamada_terminada", llamada: "l1", motivo: "sin_respuesta" },
    ],
    [
      "ended for no reason given",
      { tipo: "llamada_terminada", llamada: "l1", motivo: 3 },
      { tipo: "llamada_terminada", llamada: "l1", motivo: null },
    ],
    [
      "a participant muted",
      { tipo: "llamada_estado", llamada: "l1", usuarioId: 5, silenciado: true },
      { tipo: "llamada_estado", llamada: "l1", usuarioId: "5", silenciado: true },
    ],
    [
      "a mute flag that is not exactly true",
      { tipo: "llamada_estado", llamada: "l1", usuarioId: "ana", silenciado: "true" },
      { tipo: "llamada_estado", llamada: "l1", usuarioId: "ana", silenciado: false },
    ],
    ["a mute change from nobody", { tipo: "llamada_estado", llamada: "l1", silenciado: true }, null],
    [
      "a signal",
      { tipo: "llamada_senal", llamada: "l1", de: "ana", datos: { tipo: "oferta", sdp: "v=0" } },
      { tipo: "llamada_senal", llamada: "l1", de: "ana", datos: { tipo: "oferta", sdp: "v=0" } },
    ],
    ["a signal from nobody", { tipo: "llamada_senal", llamada: "l1", datos: { tipo: "oferta", sdp: "v=0" } }, null],
    [
      "a signal from the id that leaves its segment",
      { tipo: "llamada_senal", llamada: "l1", de: "..", datos: { tipo: "oferta", sdp: "v=0" } },
      null,
    ],
    [
      "a signal with unreadable data",
      { tipo: "llamada_senal", llamada: "l1", de: "ana", datos: { tipo: "oferta" } },
      null,
    ],
    ["a signal for no call", { tipo: "llamada_senal", de: "ana", datos: { tipo: "oferta", sdp: "v=0" } }, null],
    ["another store's frame", { tipo: "mensaje", mensaje: {} }, null],
  ])("%s", (_caso, marco, esperado) => {
    expect(revisarMarcoLlamada(marco)).toEqual(esperado);
  });
});

describe("the overlay's request to the main window", () => {
  it.each<[string, unknown, unknown]>([
    ["answer", { accion: "atender", id: "l1" }, { accion: "atender", id: "l1" }],
    ["answer without an id", { accion: "atender" }, null],
    ["decline with an empty id", { accion: "rechazar", id: "" }, null],
    ["decline", { accion: "rechazar", id: "l1", valor: true }, { accion: "rechazar", id: "l1" }],
    ["mute", { accion: "silenciar", valor: true }, { accion: "silenciar", valor: true }],
    ["mute with the text true unmutes", { accion: "silenciar", valor: "true" }, { accion: "silenciar", valor: false }],
    ["mute with no value unmutes", { accion: "silenciar" }, { accion: "silenciar", valor: false }],
    ["hang up", { accion: "colgar", id: "x" }, { accion: "colgar" }],
    ["ask for the state", { accion: "pedir-estado" }, { accion: "pedir-estado" }],
    ["stop sharing", { accion: "dejar-de-compartir" }, { accion: "dejar-de-compartir" }],
    ["share a kind", { accion: "compartir", valor: "juego" }, { accion: "compartir", valor: "juego" }],
    ["share an unknown kind", { accion: "compartir", valor: "ventana" }, null],
    ["call a friend", { accion: "llamar", para: "ana" }, { accion: "llamar", para: "ana" }],
    ["call a friend before a group", { accion: "llamar", para: "ana", grupo: "g1" }, { accion: "llamar", para: "ana" }],
    ["call a group", { accion: "llamar", para: "", grupo: "g1" }, { accion: "llamar", grupo: "g1" }],
    ["call nobody", { accion: "llamar" }, null],
    ["an unknown action", { accion: "grabar" }, null],
    ["no object", "colgar", null],
  ])("%s", (_caso, v, esperado) => {
    expect(revisarAccionLlamada(v)).toEqual(esperado);
  });
});

describe("the main window's state as the overlay receives it", () => {
  const lleno: EstadoLlamadas = {
    actual: { ...revisarRegistroLlamada(registro)!, fase: "en_curso", titulo: "Raid" },
    entrantes: [
      { ...revisarRegistroLlamada({ ...registro, id: "l2" })!, titulo: "Raid" },
      { ...revisarRegistroLlamada({ ...registro, id: "l3", tipo: "directa" })!, titulo: "Ana", retomar: true },
    ],
    silenciado: true,
    hablandoYo: true,
    remotos: { bea: { usuario: "Bea", silenciado: true, hablando: false, volumen: 0.35, conectado: true } },
    microfonos: [{ id: "m1", nombre: "USB" }],
    salidas: [{ id: "s1", nombre: "Parlantes" }],
    mic: "m1",
    salida: "s1",
    pantallaDe: "bea",
    compartiendo: false,
    pantallaLista: true,
  };

  it("keeps a sound state as sent, through its text form", () => {
    expect(revisarEstadoLlamadas(JSON.parse(JSON.stringify(lleno)))).toEqual(lleno);
  });

  it("gives each field of another kind its initial value", () => {
    const raro = {
      actual: { id: "l1" },
      entrantes: "l2",
      silenciado: "si",
      hablandoYo: 1,
      remotos: [],
      microfonos: {},
      salidas: null,
      mic: 3,
      salida: false,
      pantallaDe: "",
      compartiendo: "true",
      pantallaLista: {},
    };
    expect(revisarEstadoLlamadas(raro)).toEqual(ESTADO_INICIAL_LLAMADAS);
  });

  it("leaves out unreadable entries and takes the phase from the participants", () => {
    const v = {
      ...lleno,
      actual: { ...lleno.actual, tipo: "directa", participantes: ["ana"], fase: "en_curso" },
      entrantes: [lleno.entrantes[0], { id: "l9" }, "l8", { ...lleno.entrantes[1], retomar: "true" }],
      remotos: { bea: lleno.remotos.bea, "..": lleno.remotos.bea, cris: "x", dani: { usuario: "Dani", volumen: 7 } },
      microfonos: [{ id: "m1" }, { nombre: "sin id" }],
    };
    const r = revisarEstadoLlamadas(v)!;
    expect(r.actual?.fase).toBe("llamando");
    expect(r.entrantes.map((e) => [e.id, e.retomar])).toEqual([
      ["l2", undefined],
      ["l3", undefined],
    ]);
    expect(r.remotos).toEqual({
      bea: lleno.remotos.bea,
      dani: { usuario: "Dani", silenciado: false, hablando: false, volumen: 1, conectado: false },
    });
    expect(r.microfonos).toEqual([{ id: "m1", nombre: "" }]);
  });

  // [case, the call as sent] → the friend the overlay reads as rung
  it.each<[string, Record<string, unknown>, string | undefined]>([
    ["a direct call ringing a friend", { tipo: "directa", participantes: ["yo"], para: "ana" }, "ana"],
    ["a friend's id sent as a number", { tipo: "directa", participantes: ["yo"], para: 7 }, "7"],
    ["a group call", { tipo: "grupo", participantes: ["yo"], para: "ana" }, undefined],
    ["an empty id", { tipo: "directa", participantes: ["yo"], para: "" }, undefined],
    ["none", { tipo: "directa", participantes: ["yo"] }, undefined],
  ])("the rung friend of %s", (_caso, actual, para) => {
    const r = revisarEstadoLlamadas({ ...lleno, actual: { ...lleno.actual, ...actual } })!;
    expect(r.actual?.para).toBe(para);
  });

  it.each([null, "estado", [], 0])("%j is no state", (v) => {
    expect(revisarEstadoLlamadas(v)).toBeNull();
  });
});
