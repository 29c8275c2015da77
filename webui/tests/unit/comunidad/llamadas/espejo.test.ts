// The call between the two windows: the main window's state out and the overlay's actions in, checked
// on arrival; the overlay holds no call of its own.
import { describe, expect, it, vi } from "vitest";
import { atenderAccion, servirEspejo } from "../../../../src/comunidad/llamadas/espejoLlamada";
import { revisarEstadoLlamadas } from "../../../../src/comunidad/llamadas/formasLlamada";
import {
  ESTADO_INICIAL_LLAMADAS,
  type EntornoLlamadas,
  type LlamadasVoz,
} from "../../../../src/comunidad/llamadas/tiposLlamada";
import { crearVozFalsa, type Operacion } from "../../../llamadasFalsas";
import { arnesVoz, puenteFalso, registro, vaciar } from "./entornoVozFalso";

describe("the main window carries out the overlay's actions", () => {
  const casos: [string, unknown, null | Operacion][] = [
    ["answer", { accion: "atender", id: "L1" }, ["atender", "L1"]],
    ["answer without an id", { accion: "atender" }, null],
    ["answer with an empty id", { accion: "atender", id: "" }, null],
    ["decline", { accion: "rechazar", id: "L2" }, ["rechazar", "L2"]],
    ["decline without an id", { accion: "rechazar", id: 7 }, null],
    ["mute", { accion: "silenciar", valor: true }, ["silenciar", true]],
    ["mute with the text true unmutes", { accion: "silenciar", valor: "true" }, ["silenciar", false]],
    ["mute without a value unmutes", { accion: "silenciar" }, ["silenciar", false]],
    ["hang up", { accion: "colgar" }, ["colgar"]],
    ["call a friend", { accion: "llamar", para: "cami" }, ["llamar", { para: "cami" }]],
    ["call a group", { accion: "llamar", grupo: "g1" }, ["llamar", { grupo: "g1" }]],
    ["call with both: the friend", { accion: "llamar", para: "cami", grupo: "g1" }, ["llamar", { para: "cami" }]],
    ["call with neither", { accion: "llamar" }, null],
    ["share the game", { accion: "compartir", valor: "juego" }, ["compartir", "juego", null]],
    [
      "share a screen, a source sent along is not taken",
      { accion: "compartir", valor: "pantalla", fuente: { id: "1" } },
      ["compartir", "pantalla", null],
    ],
    ["share an unknown kind", { accion: "compartir", valor: "escritorio" }, null],
    ["share without a kind", { accion: "compartir" }, null],
    ["stop sharing", { accion: "dejar-de-compartir" }, ["dejarDeCompartir"]],
    ["an unknown action", { accion: "borrar" }, null],
    ["no object", "colgar", null],
  ];

  it.each(casos)("%s", (_c, carga, esperado) => {
    const { voz, hechas } = crearVozFalsa();
    const enviar = vi.fn();
    atenderAccion(voz, carga, enviar);
    expect(hechas).toEqual(esperado ? [esperado] : []);
    expect(enviar).not.toHaveBeenCalled();
  });

  it("a request for the state is answered with it", () => {
    const { voz } = crearVozFalsa();
    const enviar = vi.fn();
    atenderAccion(voz, { accion: "pedir-estado" }, enviar);
    expect(enviar).toHaveBeenCalledTimes(1);
  });
});

describe("the main window's side", () => {
  it("outside the shell nothing is sent nor heard", async () => {
    const { voz, poner } = crearVozFalsa();
    const puente = puenteFalso(false);
    servirEspejo(voz, puente as unknown as EntornoLlamadas["puente"]);
    poner({ silenciado: true });
    await vaciar();
    expect(puente.emitir).not.toHaveBeenCalled();
    expect(puente.escuchar).not.toHaveBeenCalled();
  });

  it("sends the whole state after each change, and hears only the actions", async () => {
    const a = arnesVoz();
    await vaciar();
    expect(a.puente.escuchados).toEqual(["llamada-accion"]);
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E", de: "cami", deUsuario: "Cami" }) });
    await vaciar();
    const [evento, carga] = a.puente.emitidos[a.puente.emitidos.length - 1];
    expect(evento).toBe("llamada-estado");
    expect(carga).toEqual(a.voz.estado());
    expect(revisarEstadoLlamadas(carga)).toEqual(a.voz.estado());
    // Its own state coming back is not an order.
    const antes = a.voz.estado();
    a.puente.entregar("llamada-estado", { ...antes, entrantes: [] });
    expect(a.voz.estado()).toBe(antes);
  });

  it("a failing emit is dropped", async () => {
    const { voz, poner } = crearVozFalsa();
    const puente = puenteFalso();
    puente.emitir.mockRejectedValue(new Error("cerrado"));
    servirEspejo(voz, puente as unknown as EntornoLlamadas["puente"]);
    poner({ silenciado: true });
    await vaciar();
    expect(puente.emitir.mock.calls.map(([, carga]) => (carga as { silenciado: boolean }).silenciado)).toEqual([
      false,
      true,
    ]);
  });

  it("sends the state once at start, before any change or request", async () => {
    const { voz } = crearVozFalsa({ silenciado: true });
    const puente = puenteFalso();
    servirEspejo(voz, puente as unknown as EntornoLlamadas["puente"]);
    await vaciar();
    expect(puente.emitidos).toEqual([["llamada-estado", voz.estado()]]);
  });

  it("changes made together go out as one state, once; a request is answered at once", async () => {
    const { voz, poner } = crearVozFalsa();
    const puente = puenteFalso();
    servirEspejo(voz, puente as unknown as EntornoLlamadas["puente"]);
    await vaciar();
    poner({ silenciado: true });
    poner({ hablandoYo: true });
    // Not while they are being made.
    expect(puente.emitidos).toHaveLength(1);
    puente.entregar("llamada-accion", { accion: "pedir-estado" });
    expect(puente.emitidos).toHaveLength(2);
    await vaciar();
    // The answer carried the changes: they are not sent a second time.
    expect(puente.emitidos.map(([, carga]) => carga)).toEqual([ESTADO_INICIAL_LLAMADAS, voz.estado()]);
    poner({ silenciado: false });
    await vaciar();
    expect(puente.emitidos.slice(2)).toEqual([["llamada-estado", voz.estado()]]);
  });

  it("stopped, a state still to go is not sent", async () => {
    const { voz, poner } = crearVozFalsa();
    const puente = puenteFalso();
    const parar = servirEspejo(voz, puente as unknown as EntornoLlamadas["puente"]);
    poner({ silenciado: true });
    parar();
    await vaciar();
    expect(puente.emitidos).toEqual([["llamada-estado", ESTADO_INICIAL_LLAMADAS]]);
  });

  it("stopped before its listener is in place, the listener is removed when it comes", async () => {
    const { voz, hechas } = crearVozFalsa();
    const puente = puenteFalso();
    const parar = servirEspejo(voz, puente as unknown as EntornoLlamadas["puente"]);
    parar();
    await vaciar();
    puente.entregar("llamada-accion", { accion: "colgar" });
    expect(hechas).toEqual([]);
  });
});

describe("the overlay window's store", () => {
  it("listens to no frame, opens no microphone, and asks for the state once listening", async () => {
    const a = arnesVoz({ enOverlay: true });
    expect(a.escuchar).not.toHaveBeenCalled();
    expect(a.puente.escuchados).toEqual(["llamada-estado"]);
    expect(a.puente.emitidos).toEqual([]);
    await vaciar();
    expect(a.puente.emitidos).toEqual([["llamada-accion", { accion: "pedir-estado" }]]);
    await a.voz.llamar({ para: "cami" });
    expect(a.medios.getUserMedia).not.toHaveBeenCalled();
    expect(a.plataforma.pedidos()).toEqual([]);
  });

  it("takes each state it hears whole, and drops a payload that is none", async () => {
    const a = arnesVoz({ enOverlay: true });
    await vaciar();
    const oyente = vi.fn();
    a.voz.subscribe(oyente);
    a.puente.entregar("llamada-estado", {
      actual: { ...registro({ participantes: ["yo", "cami"] }), titulo: "Cami" },
      entrantes: [],
      silenciado: true,
      remotos: { cami: { usuario: "Cami", conectado: true } },
    });
    expect(a.voz.estado()).toMatchObject({
      actual: { id: "L1", fase: "en_curso", titulo: "Cami" },
      silenciado: true,
      remotos: { cami: { usuario: "Cami", conectado: true, volumen: 1 } },
    });
    a.puente.entregar("llamada-estado", "roto");
    a.puente.entregar("llamada-estado", null);
    expect(a.voz.estado().silenciado).toBe(true);
    expect(oyente).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (v: LlamadasVoz) => unknown, unknown]>([
    ["call a friend", (v) => v.llamar({ para: "cami" }), { accion: "llamar", para: "cami" }],
    ["call a group", (v) => v.llamar({ grupo: "g1" }), { accion: "llamar", grupo: "g1" }],
    ["answer", (v) => v.atender("L1"), { accion: "atender", id: "L1" }],
    ["decline", (v) => v.rechazar("L1"), { accion: "rechazar", id: "L1" }],
    ["hang up", (v) => v.colgar(), { accion: "colgar" }],
    ["mute", (v) => v.silenciar(true), { accion: "silenciar", valor: true }],
    ["unmute", (v) => v.silenciar(false), { accion: "silenciar", valor: false }],
  ])("%s goes to the main window", async (_c, hacer, accion) => {
    const a = arnesVoz({ enOverlay: true });
    await vaciar();
    await hacer(a.voz);
    await vaciar();
    expect(a.puente.emitidos.slice(1)).toEqual([["llamada-accion", accion]]);
  });

  it("the main window's settings are not offered there", async () => {
    const a = arnesVoz({ enOverlay: true });
    await vaciar();
    a.voz.volumen("cami", 0.2);
    await a.voz.elegirMic("m");
    a.voz.elegirSalida("s");
    await a.voz.dispositivos();
    expect(a.puente.emitidos.slice(1)).toEqual([]);
    expect(a.guardado).toEqual({});
    expect(a.medios.enumerateDevices).not.toHaveBeenCalled();
  });

  it("hands the share and its stop to the main window, kind only; a call-and-share and the streams stay out", async () => {
    const a = arnesVoz({ enOverlay: true });
    await vaciar();
    const fuente = { tipo: "monitor" as const, id: "2", titulo: "M", proceso: "", juego: false, ancho: 1, alto: 1 };
    await a.voz.compartir("pantalla", fuente);
    await a.voz.dejarDeCompartir();
    await a.voz.compartirCon({ para: "cami" }, "juego");
    expect(a.puente.emitidos.slice(1)).toEqual([
      ["llamada-accion", { accion: "compartir", valor: "pantalla" }],
      ["llamada-accion", { accion: "dejar-de-compartir" }],
    ]);
    const oyente = vi.fn();
    a.voz.subscribePantalla(oyente);
    expect([a.voz.pantallaRemota(), a.voz.miPantalla(), oyente.mock.calls.length]).toEqual([null, null, 0]);
  });

  it("hears not its own actions coming back", async () => {
    const a = arnesVoz({ enOverlay: true });
    await vaciar();
    a.puente.entregar("llamada-accion", { accion: "pedir-estado" });
    await vaciar();
    expect(a.puente.emitidos).toHaveLength(1);
  });
});

describe("the two windows together", () => {
  it("the overlay mirrors the call and hangs it up through the main window", async () => {
    const principal = arnesVoz();
    const overlay = arnesVoz({ enOverlay: true });
    // The shell's event bus: every window hears every event.
    const repartir = (p: ReturnType<typeof puenteFalso>) =>
      p.emitir.mockImplementation(async (evento: string, carga: unknown) => {
        const copia = structuredClone(carga);
        principal.puente.entregar(evento, copia);
        overlay.puente.entregar(evento, copia);
      });
    repartir(principal.puente);
    repartir(overlay.puente);
    principal.plataforma.poner("POST /comunidad/llamadas", () => ({
      llamada: registro({ participantes: ["yo", "cami"] }),
    }));
    await principal.voz.llamar({ para: "cami" });
    await vaciar();
    expect(overlay.voz.estado()).toEqual(principal.voz.estado());

    await overlay.voz.silenciar(true);
    await vaciar();
    expect(principal.voz.estado().silenciado).toBe(true);
    expect(overlay.voz.estado().silenciado).toBe(true);

    await overlay.voz.colgar();
    await vaciar();
    expect(principal.voz.estado().actual).toBeNull();
    expect(overlay.voz.estado().actual).toBeNull();
    expect(principal.plataforma.pedidos().slice(-1)).toEqual(["POST /comunidad/llamadas/L1/salir"]);
  });

  it("a main window that reloads mid-call clears the overlay's call bar without being asked", async () => {
    const overlay = arnesVoz({ enOverlay: true });
    const haciaOverlay = (p: ReturnType<typeof puenteFalso>) =>
      p.emitir.mockImplementation(async (evento: string, carga: unknown) =>
        overlay.puente.entregar(evento, structuredClone(carga)),
      );
    const antes = arnesVoz();
    antes.plataforma.poner("POST /comunidad/llamadas", () => ({
      llamada: registro({ participantes: ["yo", "cami"] }),
    }));
    haciaOverlay(antes.puente);
    await antes.voz.llamar({ para: "cami" });
    await vaciar();
    expect(overlay.voz.estado().actual?.id).toBe("L1");
    // The reloaded page: a fresh store in no call; the overlay, open all along, asks nothing this time.
    const { voz } = crearVozFalsa();
    const puente = puenteFalso();
    haciaOverlay(puente);
    servirEspejo(voz, puente as unknown as EntornoLlamadas["puente"]);
    await vaciar();
    expect(overlay.puente.emitidos).toEqual([["llamada-accion", { accion: "pedir-estado" }]]);
    expect(overlay.voz.estado()).toEqual(ESTADO_INICIAL_LLAMADAS);
  });

  it("an overlay that starts late gets the call under way at once", async () => {
    const principal = arnesVoz();
    principal.plataforma.poner("POST /comunidad/llamadas", () => ({
      llamada: registro({ participantes: ["yo", "cami"] }),
    }));
    await principal.voz.llamar({ para: "cami" });
    const overlay = arnesVoz({ enOverlay: true });
    overlay.puente.emitir.mockImplementation(async (evento: string, carga: unknown) =>
      principal.puente.entregar(evento, carga),
    );
    principal.puente.emitir.mockImplementation(async (evento: string, carga: unknown) =>
      overlay.puente.entregar(evento, structuredClone(carga)),
    );
    await vaciar();
    expect(overlay.voz.estado().actual?.id).toBe("L1");
  });
});
