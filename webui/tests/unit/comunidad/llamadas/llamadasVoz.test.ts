// The call store of the main window over a scripted platform and a recording mesh: starting, answering,
// declining and leaving, the frames, the reload recovery, the microphone, mute, the meter, and the
// interleavings a user and the network make (a double click, a hang-up or an end during a pending answer).
import { afterEach, describe, expect, it, vi } from "vitest";
import { LISTAR_TRAS_CONECTAR_MS } from "../../../../src/comunidad/llamadas/llamadasVoz";
import { restriccionesMic } from "../../../../src/comunidad/llamadas/microfono";
import { CLAVE_MIC, CLAVE_SALIDA, type RegistroLlamada } from "../../../../src/comunidad/llamadas/tiposLlamada";
import { diferido } from "../../../shellFalso";
import { SECRETO_TURN, arnesVoz, dispositivo, errorApi, perfilYo, registro, vaciar } from "./entornoVozFalso";
import { flujoFalso, type FlujoFalso } from "./falsosLlamada";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const MIC_FALLA_ES =
  "No se pudo usar el micrófono. Revisá que esté conectado y que el sistema le dé permiso al launcher. (Permission denied)";

/** "cami" rings with E1; the answer to joining it waits until the test settles `unirse`. */
function suenaConUnionRetenida() {
  const a = arnesVoz();
  a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E1", de: "cami", deUsuario: "Cami" }) });
  const unirse = diferido<unknown>();
  a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => unirse.promesa);
  return { a, unirse };
}

const UNION_E1 = { llamada: registro({ id: "E1", de: "cami", participantes: ["cami", "yo"] }) };

/** In a direct call with "cami" already answered (en_curso). */
async function enLlamada(a = arnesVoz(), r: Partial<RegistroLlamada> = {}) {
  a.plataforma.poner("POST /comunidad/llamadas", () => ({
    llamada: registro({ participantes: ["yo", "cami"], ...r }),
  }));
  await a.voz.llamar({ para: "cami" });
  return a;
}

describe("starting a call", () => {
  type Caso = {
    caso: string;
    preparar(a: ReturnType<typeof arnesVoz>): void;
    pedidos: string[];
    actual: string | null;
    aviso: string | null;
  };
  const casos: Caso[] = [
    {
      caso: "answered: the call is entered",
      preparar: () => {},
      pedidos: ["POST /comunidad/llamadas/ice", "POST /comunidad/llamadas"],
      actual: "L1",
      aviso: null,
    },
    {
      caso: "a call to that friend exists: it is joined, no second call is made",
      preparar: (a) => {
        a.plataforma.poner("POST /comunidad/llamadas", () => {
          throw errorApi(409, "ya hay", { error: "ya_hay_llamada", llamada: { id: "L9" } });
        });
        a.plataforma.poner("POST /comunidad/llamadas/L9/unirse", () => ({
          llamada: registro({ id: "L9", de: "cami", deUsuario: "Cami", participantes: ["cami", "yo"] }),
        }));
      },
      pedidos: [
        "POST /comunidad/llamadas/ice",
        "POST /comunidad/llamadas",
        "POST /comunidad/llamadas/ice",
        "POST /comunidad/llamadas/L9/unirse",
      ],
      actual: "L9",
      aviso: null,
    },
    {
      caso: "still counted in a stale call: left, then one more start",
      preparar: (a) => {
        let vez = 0;
        a.plataforma.poner("POST /comunidad/llamadas", () => {
          if (vez++ === 0) throw errorApi(409, "ya en una", { error: "ya_en_llamada" });
          return { llamada: registro({ id: "L2" }) };
        });
        a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({
          llamada: registro({ id: "VIEJA", tipo: "grupo", participantes: ["dani", "yo"] }),
        }));
      },
      pedidos: [
        "POST /comunidad/llamadas/ice",
        "POST /comunidad/llamadas",
        "GET /comunidad/llamadas/activa",
        "POST /comunidad/llamadas/VIEJA/salir",
        "POST /comunidad/llamadas",
      ],
      actual: "L2",
      aviso: null,
    },
    {
      caso: "stale call the platform does not list me in: no retry, the error shows",
      preparar: (a) => {
        a.plataforma.poner("POST /comunidad/llamadas", () => {
          throw errorApi(409, "Ya estás en otra llamada", { error: "ya_en_llamada" });
        });
        a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({
          llamada: registro({ id: "OTRA", participantes: ["dani"] }),
        }));
      },
      pedidos: ["POST /comunidad/llamadas/ice", "POST /comunidad/llamadas", "GET /comunidad/llamadas/activa"],
      actual: null,
      aviso: "Ya estás en otra llamada",
    },
    {
      caso: "ya_hay_llamada without an id is an ordinary failure",
      preparar: (a) =>
        a.plataforma.poner("POST /comunidad/llamadas", () => {
          throw errorApi(409, "Ya hay una llamada", { error: "ya_hay_llamada" });
        }),
      pedidos: ["POST /comunidad/llamadas/ice", "POST /comunidad/llamadas"],
      actual: null,
      aviso: "Ya hay una llamada",
    },
    {
      caso: "any other failure: teardown and its message",
      preparar: (a) =>
        a.plataforma.poner("POST /comunidad/llamadas", () => {
          throw errorApi(403, "No son amigos");
        }),
      pedidos: ["POST /comunidad/llamadas/ice", "POST /comunidad/llamadas"],
      actual: null,
      aviso: "No son amigos",
    },
    {
      caso: "the microphone refused: no call is asked of the platform",
      preparar: (a) => a.medios.guion.push(new Error("Permission denied")),
      pedidos: ["POST /comunidad/llamadas/ice"],
      actual: null,
      aviso: MIC_FALLA_ES,
    },
  ];

  it.each(casos)("$caso", async ({ preparar, pedidos, actual, aviso }) => {
    const a = arnesVoz();
    preparar(a);
    await a.voz.llamar({ para: "cami" });
    expect(a.plataforma.pedidos()).toEqual(pedidos);
    expect(a.voz.estado().actual?.id ?? null).toBe(actual);
    expect(a.avisos()).toEqual(aviso === null ? [] : [aviso]);
    if (actual === null) {
      // Torn down: no microphone left open, no tone, no meter.
      expect(a.microfonosCerrados()).toBe(true);
      expect(a.tonoSonando()).toBeNull();
    }
  });

  it("sends the destination as given, and rings out while the friend has not answered", async () => {
    const a = arnesVoz();
    await a.voz.llamar({ grupo: "g1" });
    expect(a.plataforma.cuerpos()).toEqual(["{}", JSON.stringify({ grupo: "g1" })]);
    await a.voz.colgar();
    await a.voz.llamar({ para: "cami" });
    const e = a.voz.estado();
    expect(e.actual).toMatchObject({ id: "L1", fase: "llamando", titulo: "Cami" });
    expect(a.tonoSonando()).toBe(440);
    expect(a.malla.malla.ponerEnPaso).toHaveBeenLastCalledWith(expect.objectContaining({ id: "L1" }));
  });

  it("the friend I ring rides on my direct call, never on a group call nor a call I answered", async () => {
    const a = arnesVoz();
    await a.voz.llamar({ para: "cami" });
    expect(a.voz.estado().actual?.para).toBe("cami");
    // Still on the call once the friend is in, as the overlay's mirror receives it.
    a.recibir({ tipo: "llamada_participantes", llamada: registro({ participantes: ["yo", "cami"] }) });
    expect(a.voz.estado().actual).toMatchObject({ fase: "en_curso", para: "cami" });
    await a.voz.colgar();
    await a.voz.llamar({ grupo: "g1" });
    expect(a.voz.estado().actual).not.toHaveProperty("para");
    await a.voz.colgar();
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E", de: "dani", deUsuario: "Dani" }) });
    a.plataforma.poner("POST /comunidad/llamadas/E/unirse", () => ({
      llamada: registro({ id: "E", de: "dani", deUsuario: "Dani", participantes: ["dani", "yo"] }),
    }));
    await a.voz.atender("E");
    expect(a.voz.estado().actual).toMatchObject({ id: "E" });
    expect(a.voz.estado().actual).not.toHaveProperty("para");
  });

  it("refuses a second call while in one, with a toast and no request", async () => {
    const a = await enLlamada();
    const antes = a.plataforma.pedidos().length;
    await a.voz.llamar({ grupo: "g1" });
    expect(a.plataforma.pedidos()).toHaveLength(antes);
    expect(a.avisos()).toEqual(["Ya estás en una llamada."]);
  });

  it("names Windows in the microphone's failure only on Windows, in the chosen language", async () => {
    const a = arnesVoz({ windows: true, ingles: true });
    a.medios.guion.push(new Error("NotFoundError"));
    await a.voz.llamar({ para: "cami" });
    expect(a.avisos()).toEqual([
      "Could not use the microphone. Check that it is plugged in and allowed in Windows. (NotFoundError)",
    ]);
  });
});

describe("interleavings of a start or an answer", () => {
  it("a double click on call makes one call", async () => {
    const a = arnesVoz();
    const mic = diferido<FlujoFalso>();
    a.medios.guion.push(mic.promesa);
    const uno = a.voz.llamar({ para: "cami" });
    const dos = a.voz.llamar({ para: "cami" });
    mic.resolver(flujoFalso());
    await Promise.all([uno, dos]);
    expect(a.plataforma.pedidos().filter((p) => p === "POST /comunidad/llamadas")).toHaveLength(1);
    expect(a.medios.getUserMedia).toHaveBeenCalledTimes(1);
    expect(a.voz.estado().actual?.id).toBe("L1");
  });

  it("a double click on answer joins once", async () => {
    const { a, unirse } = suenaConUnionRetenida();
    const uno = a.voz.atender("E1");
    const dos = a.voz.atender("E1");
    await vaciar();
    unirse.resolver(UNION_E1);
    await Promise.all([uno, dos]);
    expect(a.plataforma.pedidos().filter((p) => p.endsWith("/unirse"))).toHaveLength(1);
    expect(a.voz.estado().actual?.id).toBe("E1");
  });

  it("hanging up while the join is on its way drops the late answer and leaves that call", async () => {
    const { a, unirse } = suenaConUnionRetenida();
    const atendiendo = a.voz.atender("E1");
    await vaciar();
    await a.voz.colgar();
    unirse.resolver(UNION_E1);
    await atendiendo;
    await vaciar();
    expect(a.voz.estado().actual).toBeNull();
    expect(a.plataforma.pedidos().slice(-1)).toEqual(["POST /comunidad/llamadas/E1/salir"]);
    expect(a.malla.malla.ponerEnPaso).not.toHaveBeenCalled();
    expect(a.microfonosCerrados()).toBe(true);
    expect(a.avisos()).toEqual([]);
  });

  // Going offline keeps the session, whose token leaves the call; after a sign-out the token is gone, and the
  // next session's must not leave it: the platform ends a closed session's part in its calls.
  it.each([
    ["going offline", "sin_conexion", ["POST /comunidad/llamadas/L7/salir"]],
    ["a sign-out", "salida", ["POST /comunidad/llamadas"]],
  ])(
    "%s while a start is on its way: nothing is entered, the call is left by that session only",
    async (_c, motivo, ultimos) => {
      const a = arnesVoz();
      const post = diferido<unknown>();
      a.plataforma.poner("POST /comunidad/llamadas", () => post.promesa);
      const llamando = a.voz.llamar({ para: "cami" });
      await vaciar();
      a.recibir({ tipo: "__detener", motivo });
      post.resolver({ llamada: registro({ id: "L7" }) });
      await llamando;
      await vaciar();
      expect(a.voz.estado().actual).toBeNull();
      expect(a.plataforma.pedidos().slice(-1)).toEqual(ultimos);
    },
  );

  it("declined while its answer is on the way: the late answer is dropped and the call left", async () => {
    const { a, unirse } = suenaConUnionRetenida();
    const atendiendo = a.voz.atender("E1");
    await vaciar();
    await a.voz.rechazar("E1");
    unirse.resolver(UNION_E1);
    await atendiendo;
    await vaciar();
    expect(a.voz.estado()).toMatchObject({ actual: null, entrantes: [] });
    expect(a.plataforma.pedidos().slice(-2)).toEqual([
      "POST /comunidad/llamadas/E1/rechazar",
      "POST /comunidad/llamadas/E1/salir",
    ]);
    expect(a.microfonosCerrados()).toBe(true);
  });

  it.each<[string, Error | null]>([
    ["granted", null],
    ["refused", new Error("Permission denied")],
  ])(
    "a sign-out while the microphone is being asked for, then %s: no call asked, nothing kept, nothing said",
    async (_c, fallo) => {
      const a = arnesVoz();
      const mic = diferido<FlujoFalso>();
      a.medios.guion.push(mic.promesa);
      const llamando = a.voz.llamar({ para: "cami" });
      await vaciar();
      a.recibir({ tipo: "__detener" });
      const tarde = flujoFalso();
      if (fallo) mic.rechazar(fallo);
      else mic.resolver(tarde);
      await llamando;
      expect(a.plataforma.pedidos()).toEqual(["POST /comunidad/llamadas/ice"]);
      expect(tarde.pistas[0].detenida).toBe(!fallo);
      expect(a.avisos()).toEqual([]);
      // The next call asks for a microphone of its own.
      await a.voz.llamar({ para: "cami" });
      expect(a.medios.getUserMedia).toHaveBeenCalledTimes(2);
      expect(a.voz.estado().actual?.id).toBe("L1");
    },
  );

  it("the call ending while the answer is on its way: nothing entered, no error shown", async () => {
    const { a, unirse } = suenaConUnionRetenida();
    const atendiendo = a.voz.atender("E1");
    await vaciar();
    a.recibir({ tipo: "llamada_terminada", llamada: "E1", motivo: "colgo" });
    unirse.rechazar(errorApi(404, "La llamada terminó"));
    await atendiendo;
    expect(a.voz.estado()).toMatchObject({ actual: null, entrantes: [] });
    expect(a.avisos()).toEqual([]);
    expect(a.microfonosCerrados()).toBe(true);
    // A new call may start at once: the ended answer holds nothing.
    await a.voz.llamar({ para: "cami" });
    expect(a.voz.estado().actual?.id).toBe("L1");
  });

  it("a hang-up frees the start slot even while the old request is still pending", async () => {
    const a = arnesVoz();
    const post = diferido<unknown>();
    let vez = 0;
    a.plataforma.poner("POST /comunidad/llamadas", () =>
      vez++ === 0 ? post.promesa : { llamada: registro({ id: "L2" }) },
    );
    const primera = a.voz.llamar({ para: "cami" });
    await vaciar();
    await a.voz.colgar();
    await a.voz.llamar({ para: "cami" });
    expect(a.voz.estado().actual?.id).toBe("L2");
    post.resolver({ llamada: registro({ id: "L1" }) });
    await primera;
    await vaciar();
    expect(a.voz.estado().actual?.id).toBe("L2");
    expect(a.plataforma.pedidos()).toContain("POST /comunidad/llamadas/L1/salir");
  });

  it.each<[string, boolean]>([
    ["ready comes while the start is on its way", false],
    ["a start begins while ready asks for the active call", true],
  ])("%s: the call being made is not taken for a stale one", async (_c, listoPrimero) => {
    const a = arnesVoz();
    const l1 = registro({ id: "L1", participantes: ["yo"] });
    const post = diferido<unknown>();
    const activa = diferido<unknown>();
    a.plataforma.poner("POST /comunidad/llamadas", () => post.promesa);
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => activa.promesa);
    let llamando: Promise<void>;
    if (listoPrimero) {
      a.recibir({ tipo: "listo" });
      llamando = a.voz.llamar({ para: "cami" });
    } else {
      llamando = a.voz.llamar({ para: "cami" });
      await vaciar();
      a.recibir({ tipo: "listo" });
    }
    await vaciar();
    activa.resolver({ llamada: l1 });
    await vaciar();
    post.resolver({ llamada: l1 });
    await llamando;
    await vaciar();
    expect(a.voz.estado().actual?.id).toBe("L1");
    expect(a.plataforma.pedidos().filter((p) => p.endsWith("/salir"))).toEqual([]);
  });

  it("answering another call leaves the current one first", async () => {
    const a = await enLlamada();
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E2", tipo: "grupo", de: "dani", grupo: "g1" }) });
    a.plataforma.poner("POST /comunidad/llamadas/E2/unirse", () => ({
      llamada: registro({ id: "E2", tipo: "grupo", de: "dani", grupo: "g1", participantes: ["dani", "yo"] }),
    }));
    const pedidosAntes = a.plataforma.pedidos().length;
    await a.voz.atender("E2");
    expect(a.plataforma.pedidos().slice(pedidosAntes)).toEqual([
      "POST /comunidad/llamadas/L1/salir",
      "POST /comunidad/llamadas/ice",
      "POST /comunidad/llamadas/E2/unirse",
    ]);
    expect(a.voz.estado().actual?.id).toBe("E2");
    expect(a.malla.malla.cerrarTodo).toHaveBeenCalled();
  });

  it("a failed answer removes the card, tears down and shows the message", async () => {
    const a = arnesVoz();
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E1", de: "cami", deUsuario: "Cami" }) });
    a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => {
      throw errorApi(410, "Ya no suena");
    });
    await a.voz.atender("E1");
    expect(a.voz.estado()).toMatchObject({ actual: null, entrantes: [] });
    expect(a.avisos()).toEqual(["Ya no suena"]);
  });
});

describe("the microphone and the ICE list, asked together", () => {
  const ICE_TURN = [{ urls: "turn:t", username: "u", credential: SECRETO_TURN }];
  type Operacion = {
    op: string;
    entra: string;
    /** Whom peers are made ahead for. */
    adelanto: string[];
    empezar(a: ReturnType<typeof arnesVoz>): Promise<void>;
  };
  const operaciones: Operacion[] = [
    {
      op: "start",
      entra: "POST /comunidad/llamadas",
      adelanto: ["cami"],
      empezar: (a) => a.voz.llamar({ para: "cami" }),
    },
    {
      op: "answer",
      entra: "POST /comunidad/llamadas/E1/unirse",
      adelanto: ["cami", "dani"],
      empezar: (a) => {
        a.recibir({
          tipo: "llamada_entrante",
          llamada: registro({ id: "E1", de: "cami", deUsuario: "Cami", participantes: ["cami", "dani"] }),
        });
        a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => UNION_E1);
        return a.voz.atender("E1");
      },
    },
  ];

  /** The microphone and the ICE answer held until the test settles them. */
  function retenidos(a: ReturnType<typeof arnesVoz>) {
    const mic = diferido<FlujoFalso>();
    const ice = diferido<unknown>();
    a.medios.guion.push(mic.promesa);
    a.plataforma.poner("POST /comunidad/llamadas/ice", () => ice.promesa);
    return { mic, ice };
  }

  const casos = operaciones.flatMap((o) => (["microphone", "ICE list"] as const).map((primero) => ({ ...o, primero })));

  it.each(casos)(
    "$op: both asked before either answers; the $primero answering first, the call is entered",
    async (o) => {
      const a = arnesVoz();
      const { mic, ice } = retenidos(a);
      const enCurso = o.empezar(a);
      await vaciar();
      expect(a.medios.getUserMedia).toHaveBeenCalledTimes(1);
      expect(a.plataforma.pedidos()).toEqual(["POST /comunidad/llamadas/ice"]);
      const pasos = [() => mic.resolver(flujoFalso()), () => ice.resolver({ iceServers: ICE_TURN })];
      if (o.primero === "ICE list") pasos.reverse();
      pasos[0]();
      await vaciar();
      // One answer alone never lets the call be asked for.
      expect(a.plataforma.pedidos()).not.toContain(o.entra);
      pasos[1]();
      await enCurso;
      expect(a.plataforma.pedidos()).toEqual(["POST /comunidad/llamadas/ice", o.entra]);
      expect(a.voz.estado().actual).not.toBeNull();
      // The ICE answer is what the peers get, unchanged and without asking again.
      await expect(a.malla.entorno!.servidoresIce()).resolves.toEqual(ICE_TURN);
      expect(a.plataforma.pedidos().filter((p) => p.endsWith("/ice"))).toHaveLength(1);
    },
  );

  it.each(operaciones)("$op: the peers are made ahead once both have answered, as the call is asked for", async (o) => {
    const a = arnesVoz();
    const { mic, ice } = retenidos(a);
    const pedidosAlPreparar: string[][] = [];
    a.malla.malla.preparar.mockImplementation(() => void pedidosAlPreparar.push(a.plataforma.pedidos()));
    const enCurso = o.empezar(a);
    mic.resolver(flujoFalso());
    await vaciar();
    expect(a.malla.malla.preparar).not.toHaveBeenCalled();
    ice.resolver({ iceServers: ICE_TURN });
    await enCurso;
    expect(a.malla.malla.preparar.mock.calls).toEqual([[o.adelanto]]);
    expect(pedidosAlPreparar).toEqual([["POST /comunidad/llamadas/ice"]]);
    expect(a.plataforma.pedidos()).toEqual(["POST /comunidad/llamadas/ice", o.entra]);
  });

  it("a group call started makes no offer ahead: who joins is not known", async () => {
    const a = arnesVoz();
    await a.voz.llamar({ grupo: "g1" });
    expect(a.voz.estado().actual).not.toBeNull();
    expect(a.malla.malla.preparar).not.toHaveBeenCalled();
  });

  it.each(casos)(
    "$op: a refused microphone, the $primero answering first, ends the attempt with its message",
    async (o) => {
      const a = arnesVoz();
      const { mic, ice } = retenidos(a);
      const enCurso = o.empezar(a);
      await vaciar();
      if (o.primero === "ICE list") {
        ice.resolver({ iceServers: ICE_TURN });
        await vaciar();
      }
      mic.rechazar(new Error("Permission denied"));
      // Not held up by an ICE answer still on its way.
      await enCurso;
      expect(a.avisos()).toEqual([MIC_FALLA_ES]);
      expect(a.voz.estado()).toMatchObject({ actual: null, entrantes: [] });
      expect(a.malla.malla.preparar).not.toHaveBeenCalled();
      ice.resolver({ iceServers: ICE_TURN });
      await vaciar();
      expect(a.plataforma.pedidos()).toEqual(["POST /comunidad/llamadas/ice"]);
      // The list that came for the ended attempt is not kept: the mesh asks afresh.
      a.plataforma.poner("POST /comunidad/llamadas/ice", () => ({ iceServers: [] }));
      await expect(a.malla.entorno!.servidoresIce()).resolves.toEqual([]);
    },
  );

  it.each(operaciones)(
    "$op: the devices are listed a moment after the first peer connects, not while the call is set up",
    async (o) => {
      vi.useFakeTimers();
      const a = arnesVoz();
      const entrada = diferido<unknown>();
      const respuesta = o.op === "start" ? { llamada: registro({ participantes: ["yo", "cami"] }) } : UNION_E1;
      const enCurso = o.empezar(a);
      a.plataforma.poner(o.entra, () => entrada.promesa);
      await vaciar();
      expect(a.plataforma.pedidos()).toContain(o.entra);
      entrada.resolver(respuesta);
      await enCurso;
      expect(a.voz.estado().actual).not.toBeNull();
      const e = a.malla.entorno!;
      e.crearRemoto("cami");
      // Entered, the peer still on its way up: nothing is listed however long that takes.
      await vi.advanceTimersByTimeAsync(5 * LISTAR_TRAS_CONECTAR_MS);
      expect(a.medios.enumerateDevices).not.toHaveBeenCalled();
      e.marcarConectado("cami", true);
      await vi.advanceTimersByTimeAsync(LISTAR_TRAS_CONECTAR_MS - 1);
      expect(a.medios.enumerateDevices).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(a.medios.enumerateDevices).toHaveBeenCalledTimes(1);
      // A peer that drops and comes back lists nothing more in the same call.
      e.marcarConectado("cami", false);
      e.marcarConectado("cami", true);
      await vi.advanceTimersByTimeAsync(5 * LISTAR_TRAS_CONECTAR_MS);
      expect(a.medios.enumerateDevices).toHaveBeenCalledTimes(1);
    },
  );

  it("a hang-up before the listing's moment drops it; the next call lists again once connected", async () => {
    vi.useFakeTimers();
    const a = arnesVoz();
    a.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: registro({ participantes: ["yo", "cami"] }) }));
    await a.voz.llamar({ para: "cami" });
    a.malla.entorno!.crearRemoto("cami");
    a.malla.entorno!.marcarConectado("cami", true);
    await vi.advanceTimersByTimeAsync(LISTAR_TRAS_CONECTAR_MS / 2);
    await a.voz.colgar();
    await vi.advanceTimersByTimeAsync(5 * LISTAR_TRAS_CONECTAR_MS);
    expect(a.medios.enumerateDevices).not.toHaveBeenCalled();

    a.plataforma.poner("POST /comunidad/llamadas", () => ({
      llamada: registro({ id: "L2", participantes: ["yo", "cami"] }),
    }));
    await a.voz.llamar({ para: "cami" });
    a.malla.entorno!.crearRemoto("cami");
    await vi.advanceTimersByTimeAsync(5 * LISTAR_TRAS_CONECTAR_MS);
    expect(a.medios.enumerateDevices).not.toHaveBeenCalled();
    a.malla.entorno!.marcarConectado("cami", true);
    await vi.advanceTimersByTimeAsync(LISTAR_TRAS_CONECTAR_MS);
    expect(a.medios.enumerateDevices).toHaveBeenCalledTimes(1);
  });

  it.each(operaciones)("$op: a hang-up while both are on their way drops both answers", async (o) => {
    const a = arnesVoz();
    const { mic, ice } = retenidos(a);
    const enCurso = o.empezar(a);
    await vaciar();
    await a.voz.colgar();
    const tarde = flujoFalso();
    ice.resolver({ iceServers: ICE_TURN });
    mic.resolver(tarde);
    await enCurso;
    await vaciar();
    expect(a.voz.estado().actual).toBeNull();
    expect(a.plataforma.pedidos()).toEqual(["POST /comunidad/llamadas/ice"]);
    expect(tarde.pistas[0].detenida).toBe(true);
    expect(a.avisos()).toEqual([]);
    expect(a.malla.malla.ponerEnPaso).not.toHaveBeenCalled();
  });
});

describe("the frames, by where the call stands", () => {
  type Donde = "actual" | "entrante" | "ninguna";
  const directaCami = registro({ id: "X", de: "cami", deUsuario: "Cami", participantes: ["cami"] });

  async function situar(donde: Donde) {
    const a = arnesVoz();
    if (donde === "actual") {
      a.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: registro({ id: "X", participantes: ["yo"] }) }));
      await a.voz.llamar({ para: "cami" });
      a.malla.entorno!.crearRemoto("cami");
    } else if (donde === "entrante") {
      a.recibir({ tipo: "llamada_entrante", llamada: directaCami });
    }
    a.avisar.mockClear();
    return a;
  }

  type Caso = [
    caso: string,
    donde: Donde,
    marco: Record<string, unknown> & { tipo: string },
    esperado: { actual: string | null; entrantes: string[]; avisos: string[]; tono: number | null },
  ];
  const casos: Caso[] = [
    [
      "no answer ends my call with its toast",
      "actual",
      { tipo: "llamada_terminada", llamada: "X", motivo: "sin_respuesta" },
      { actual: null, entrantes: [], avisos: ["No atendió."], tono: null },
    ],
    [
      "an ended call that rang is taken off, quietly",
      "entrante",
      { tipo: "llamada_terminada", llamada: "X", motivo: "sin_respuesta" },
      { actual: null, entrantes: [], avisos: [], tono: null },
    ],
    [
      "another call's end changes nothing",
      "actual",
      { tipo: "llamada_terminada", llamada: "Y", motivo: "sin_respuesta" },
      { actual: "X", entrantes: [], avisos: [], tono: 440 },
    ],
    [
      "the second participant turns ringing into a call under way",
      "actual",
      { tipo: "llamada_participantes", llamada: registro({ id: "X", participantes: ["yo", "cami"] }) },
      { actual: "X", entrantes: [], avisos: [], tono: null },
    ],
    [
      "participants of a ringing call are merged into its card",
      "entrante",
      { tipo: "llamada_participantes", llamada: { ...directaCami, participantes: ["cami", "otro"] } },
      { actual: null, entrantes: ["X"], avisos: [], tono: 740 },
    ],
    [
      "participants of an unknown call are ignored",
      "ninguna",
      { tipo: "llamada_participantes", llamada: directaCami },
      { actual: null, entrantes: [], avisos: [], tono: null },
    ],
    [
      "declined by the friend I call: a toast, the call goes on until it ends",
      "actual",
      { tipo: "llamada_rechazada", llamada: "X" },
      { actual: "X", entrantes: [], avisos: ["Cami no puede atender ahora."], tono: 440 },
    ],
    [
      "a decline of a call I am not in says nothing",
      "entrante",
      { tipo: "llamada_rechazada", llamada: "X" },
      { actual: null, entrantes: ["X"], avisos: [], tono: 740 },
    ],
    [
      "stops ringing: the card goes and the ring stops",
      "entrante",
      { tipo: "llamada_deja_de_sonar", llamada: "X" },
      { actual: null, entrantes: [], avisos: [], tono: null },
    ],
    [
      "stops ringing while I call out: my ringing goes on",
      "actual",
      { tipo: "llamada_deja_de_sonar", llamada: "Z" },
      { actual: "X", entrantes: [], avisos: [], tono: 440 },
    ],
    [
      "a new call rings while I am in none",
      "ninguna",
      { tipo: "llamada_entrante", llamada: directaCami },
      { actual: null, entrantes: ["X"], avisos: [], tono: 740 },
    ],
    [
      "a call ringing while I am in one shows a card without a ring",
      "actual",
      { tipo: "llamada_entrante", llamada: { ...directaCami, id: "Y" } },
      { actual: "X", entrantes: ["Y"], avisos: [], tono: 440 },
    ],
    [
      "the ringing of my own call again is ignored",
      "actual",
      { tipo: "llamada_entrante", llamada: { ...directaCami, id: "X" } },
      { actual: "X", entrantes: [], avisos: [], tono: 440 },
    ],
    [
      "a sign-out ends the call and clears the cards",
      "entrante",
      { tipo: "__detener" },
      { actual: null, entrantes: [], avisos: [], tono: null },
    ],
    [
      "a malformed frame is dropped",
      "actual",
      { tipo: "llamada_terminada", motivo: "sin_respuesta" },
      { actual: "X", entrantes: [], avisos: [], tono: 440 },
    ],
  ];

  it.each(casos)("%s", async (_caso, donde, marco, esperado) => {
    const a = await situar(donde);
    a.recibir(marco);
    await vaciar();
    const e = a.voz.estado();
    expect(e.actual?.id ?? null).toBe(esperado.actual);
    expect(e.entrantes.map((x) => x.id)).toEqual(esperado.entrantes);
    expect(a.avisos()).toEqual(esperado.avisos);
    expect(a.tonoSonando()).toBe(esperado.tono);
  });

  it("a participants frame moves the mesh and the title with the call", async () => {
    const a = await situar("actual");
    a.recibir({ tipo: "llamada_participantes", llamada: registro({ id: "X", participantes: ["yo", "cami"] }) });
    expect(a.voz.estado().actual).toMatchObject({ fase: "en_curso", titulo: "Cami", participantes: ["yo", "cami"] });
    expect(a.malla.malla.ponerEnPaso).toHaveBeenLastCalledWith(
      expect.objectContaining({ participantes: ["yo", "cami"] }),
    );
  });

  it.each<[string, unknown, boolean]>([
    ["true mutes", true, true],
    ["the text true does not", "true", false],
    ["false unmutes", false, false],
  ])("a participant's mute frame: %s", async (_c, silenciado, esperado) => {
    const a = await situar("actual");
    a.recibir({ tipo: "llamada_estado", llamada: "X", usuarioId: "cami", silenciado: true });
    a.recibir({ tipo: "llamada_estado", llamada: "X", usuarioId: "cami", silenciado });
    a.recibir({ tipo: "llamada_estado", llamada: "OTRA", usuarioId: "cami", silenciado: !esperado });
    a.recibir({ tipo: "llamada_estado", llamada: "X", usuarioId: "nadie", silenciado: true });
    expect(a.voz.estado().remotos.cami.silenciado).toBe(esperado);
    expect(a.voz.estado().remotos.nadie).toBeUndefined();
  });

  it("a signal goes to the mesh with the call and sender as text", async () => {
    const a = await situar("actual");
    a.recibir({ tipo: "llamada_senal", llamada: "X", de: 42, datos: { tipo: "oferta", sdp: "v=0" } });
    a.recibir({ tipo: "llamada_senal", llamada: "X", de: "cami", datos: { tipo: "nada" } });
    expect(a.malla.malla.manejarSenal.mock.calls).toEqual([["X", "42", { tipo: "oferta", sdp: "v=0" }]]);
  });

  it.each<[string, boolean, string]>([
    ["a direct call", false, "Cami te está llamando"],
    ["a group call", true, "Cami empezó una llamada en «Equipo»"],
  ])("the desktop notice of %s", async (_c, grupo, texto) => {
    const a = arnesVoz();
    const r = grupo
      ? registro({ id: "G", tipo: "grupo", de: "cami", deUsuario: "Cami", grupo: "g1", grupoNombre: "Equipo" })
      : directaCami;
    a.recibir({ tipo: "llamada_entrante", llamada: r });
    expect(a.nativa.mock.calls).toEqual([["Llamada de voz", texto, `llamada:${r.id}`]]);
  });

  it("whoever started it, a call the platform rings rings once; its ringing again changes nothing", () => {
    const a = arnesVoz();
    // Started by a member I may have blocked: the platform decides whom a group call rings.
    const grupo = registro({
      id: "G",
      tipo: "grupo",
      de: "dani",
      deUsuario: "Dani",
      grupo: "g1",
      grupoNombre: "Equipo",
    });
    for (const r of [grupo, directaCami, grupo, { ...directaCami, participantes: ["cami", "otro"] }]) {
      a.recibir({ tipo: "llamada_entrante", llamada: r });
    }
    expect(a.voz.estado().entrantes.map((e) => [e.id, e.participantes])).toEqual([
      ["G", grupo.participantes],
      ["X", ["cami"]],
    ]);
    expect(a.nativa.mock.calls.map(([, , accion]) => accion)).toEqual(["llamada:G", "llamada:X"]);
    expect(a.tonoSonando()).toBe(740);
  });
});

describe("declining", () => {
  it.each<[string, boolean, string]>([
    ["a ringing call is declined", false, "POST /comunidad/llamadas/X/rechazar"],
    ["a call to rejoin is left", true, "POST /comunidad/llamadas/X/salir"],
  ])("%s", async (_c, retomar, pedido) => {
    const a = arnesVoz();
    if (retomar) {
      a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({
        llamada: registro({ id: "X", tipo: "grupo", grupoNombre: "Equipo", participantes: ["yo", "dani"] }),
      }));
      a.recibir({ tipo: "listo" });
      await vaciar();
    } else {
      a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "X", de: "cami" }) });
    }
    await a.voz.rechazar("X");
    expect(a.voz.estado().entrantes).toEqual([]);
    expect(a.plataforma.pedidos().slice(-1)).toEqual([pedido]);
  });

  it("the ring stops with the last card only", async () => {
    const a = arnesVoz();
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "A", de: "cami" }) });
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "B", de: "dani" }) });
    await a.voz.rechazar("A");
    expect(a.tonoSonando()).toBe(740);
    await a.voz.rechazar("B");
    expect(a.tonoSonando()).toBeNull();
  });

  it("an unknown id asks nothing of the platform", async () => {
    const a = arnesVoz();
    await a.voz.rechazar("NADA");
    expect(a.plataforma.pedidos()).toEqual([]);
  });
});

describe("after a reconnection or a reload", () => {
  type Caso = [caso: string, activa: () => unknown, pedidos: string[], entrantes: { id: string; retomar?: boolean }[]];
  const casos: Caso[] = [
    [
      "a group call I am still in: a card to rejoin",
      () => ({ llamada: registro({ id: "G", tipo: "grupo", grupoNombre: "Equipo", participantes: ["dani", "yo"] }) }),
      ["GET /comunidad/llamadas/activa"],
      [{ id: "G", retomar: true }],
    ],
    [
      "a direct call I am still in is left silently",
      () => ({ llamada: registro({ id: "D", participantes: ["yo", "cami"] }) }),
      ["GET /comunidad/llamadas/activa", "POST /comunidad/llamadas/D/salir"],
      [],
    ],
    [
      "a call that does not list me is none of mine",
      () => ({ llamada: registro({ id: "G", tipo: "grupo", participantes: ["dani"] }) }),
      ["GET /comunidad/llamadas/activa"],
      [],
    ],
    ["no call", () => ({}), ["GET /comunidad/llamadas/activa"], []],
    [
      "the platform failing",
      () => {
        throw errorApi(500, "caída");
      },
      ["GET /comunidad/llamadas/activa"],
      [],
    ],
  ];

  it.each(casos)("in no call, %s", async (_c, activa, pedidos, entrantes) => {
    const a = arnesVoz();
    a.plataforma.poner("GET /comunidad/llamadas/activa", activa);
    a.recibir({ tipo: "listo" });
    await vaciar();
    expect(a.plataforma.pedidos()).toEqual(pedidos);
    expect(a.voz.estado().entrantes.map(({ id, retomar }) => (retomar ? { id, retomar } : { id }))).toEqual(entrantes);
    expect(a.avisos()).toEqual([]);
  });

  it("the card to rejoin says the group, and a second ready adds no second card", async () => {
    const a = arnesVoz();
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({
      llamada: registro({ id: "G", tipo: "grupo", grupoNombre: "Equipo", participantes: ["dani", "yo"] }),
    }));
    a.recibir({ tipo: "listo" });
    await vaciar();
    a.recibir({ tipo: "listo" });
    await vaciar();
    expect(a.voz.estado().entrantes).toEqual([expect.objectContaining({ id: "G", titulo: "Equipo", retomar: true })]);
  });

  it("the recovery waits for the profile: my id decides", async () => {
    const a = arnesVoz({ perfil: null });
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({
      llamada: registro({ id: "D", participantes: ["yo", "cami"] }),
    }));
    a.recibir({ tipo: "listo" });
    await vaciar();
    expect(a.plataforma.pedidos()).toEqual(["GET /comunidad/llamadas/activa"]);
    a.cargarPerfil(perfilYo());
    await vaciar();
    expect(a.plataforma.pedidos()).toEqual(["GET /comunidad/llamadas/activa", "POST /comunidad/llamadas/D/salir"]);
  });

  it("rejoining leaves the stale membership first, then joins", async () => {
    const a = arnesVoz();
    const g = registro({ id: "G", tipo: "grupo", grupoNombre: "Equipo", participantes: ["dani", "yo"] });
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({ llamada: g }));
    a.plataforma.poner("POST /comunidad/llamadas/G/unirse", () => ({ llamada: g }));
    a.recibir({ tipo: "listo" });
    await vaciar();
    await a.voz.atender("G");
    expect(a.plataforma.pedidos()).toEqual([
      "GET /comunidad/llamadas/activa",
      "POST /comunidad/llamadas/G/salir",
      "POST /comunidad/llamadas/ice",
      "POST /comunidad/llamadas/G/unirse",
    ]);
    expect(a.voz.estado()).toMatchObject({ actual: { id: "G", titulo: "Equipo" }, entrantes: [] });
  });

  type CasoEnCurso = [caso: string, activa: () => unknown, actual: string | null];
  const enCurso: CasoEnCurso[] = [
    [
      "the same call: kept and brought in step",
      () => ({ llamada: registro({ participantes: ["yo", "cami", "x"] }) }),
      "L1",
    ],
    ["another call: torn down", () => ({ llamada: registro({ id: "OTRA", participantes: ["yo"] }) }), null],
    ["no call: torn down", () => ({}), null],
    [
      "the platform failing: kept",
      () => {
        throw errorApi(0, "sin red");
      },
      "L1",
    ],
  ];

  it.each(enCurso)("in a call, ready again with %s", async (_c, activa, actual) => {
    const a = await enLlamada();
    a.malla.malla.ponerEnPaso.mockClear();
    a.plataforma.poner("GET /comunidad/llamadas/activa", activa);
    a.recibir({ tipo: "listo" });
    await vaciar();
    expect(a.voz.estado().actual?.id ?? null).toBe(actual);
    expect(a.plataforma.pedidos().filter((p) => p.endsWith("/salir"))).toEqual([]);
    if (actual === null) expect(a.malla.malla.cerrarTodo).toHaveBeenCalled();
    if (_c.startsWith("the same")) {
      expect(a.voz.estado().actual?.participantes).toEqual(["yo", "cami", "x"]);
      expect(a.malla.malla.ponerEnPaso).toHaveBeenCalledTimes(1);
    }
  });

  it("ready while calling out with no call on the platform ends the ringing", async () => {
    const a = arnesVoz();
    await a.voz.llamar({ para: "cami" });
    expect(a.tonoSonando()).toBe(440);
    a.recibir({ tipo: "listo" });
    await vaciar();
    expect(a.voz.estado().actual).toBeNull();
    expect(a.tonoSonando()).toBeNull();
  });
});

describe("the microphone", () => {
  it.each<[string | null, "abrir" | "cambiar", MediaTrackConstraints["deviceId"]]>([
    [null, "abrir", undefined],
    [null, "cambiar", undefined],
    ["", "abrir", undefined],
    ["", "cambiar", undefined],
    ["x", "abrir", { ideal: "x" }],
    ["x", "cambiar", { exact: "x" }],
  ])("device %j when %s: %j", (id, modo, deviceId) => {
    const r = restriccionesMic(id, modo);
    expect(r).toMatchObject({ echoCancellation: true, noiseSuppression: true, autoGainControl: true });
    expect(r.deviceId).toEqual(deviceId);
    expect("deviceId" in r).toBe(deviceId !== undefined);
  });

  it("choosing one with no call open only stores it; the next call prefers it", async () => {
    const a = arnesVoz();
    await a.voz.elegirMic("mic-2");
    expect(a.medios.getUserMedia).not.toHaveBeenCalled();
    expect(a.guardado[CLAVE_MIC]).toBe("mic-2");
    expect(a.voz.estado().mic).toBe("mic-2");
    await a.voz.llamar({ para: "cami" });
    expect(a.medios.getUserMedia.mock.calls[0][0]).toMatchObject({ audio: { deviceId: { ideal: "mic-2" } } });
  });

  it("the stored choices are read at start; a value of another kind is none", () => {
    expect(arnesVoz({ guardado: { [CLAVE_MIC]: "m", [CLAVE_SALIDA]: "s" } }).voz.estado()).toMatchObject({
      mic: "m",
      salida: "s",
    });
    expect(arnesVoz({ guardado: { [CLAVE_MIC]: 5, [CLAVE_SALIDA]: {} } }).voz.estado()).toMatchObject({
      mic: null,
      salida: null,
    });
  });

  it("a live switch moves every peer to the new track and stops the old one", async () => {
    const a = await enLlamada();
    const viejo = a.medios.dados[0];
    a.voz.silenciar(true);
    await a.voz.elegirMic("mic-2");
    const nuevo = a.medios.dados[1];
    expect(a.medios.getUserMedia.mock.calls[1][0]).toMatchObject({ audio: { deviceId: { exact: "mic-2" } } });
    expect(a.malla.malla.reemplazarPistaMic).toHaveBeenCalledWith(nuevo.pistas[0]);
    expect(viejo.pistas[0].detenida).toBe(true);
    expect(nuevo.pistas[0]).toMatchObject({ detenida: false, enabled: false });
    // New peers get the new stream.
    await expect(a.malla.entorno!.abrirMicrofono()).resolves.toBe(nuevo);
  });

  it("a live switch to the default entry asks for no device", async () => {
    const a = await enLlamada();
    await a.voz.elegirMic("");
    expect(a.medios.getUserMedia.mock.calls[1][0]).toEqual({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      video: false,
    });
  });

  it("a failed switch keeps the call on the old stream", async () => {
    const a = await enLlamada();
    const viejo = a.medios.dados[0];
    a.medios.guion.push(new Error("OverconstrainedError"));
    await a.voz.elegirMic("roto");
    expect(a.avisos()).toEqual(["No se pudo usar ese micrófono."]);
    expect(viejo.pistas[0].detenida).toBe(false);
    expect(a.malla.malla.reemplazarPistaMic).not.toHaveBeenCalled();
    await expect(a.malla.entorno!.abrirMicrofono()).resolves.toBe(viejo);
  });

  it("a switch overtaken by a hang-up stops the stream it brought", async () => {
    const a = await enLlamada();
    const pedido = diferido<FlujoFalso>();
    a.medios.guion.push(pedido.promesa);
    const cambiando = a.voz.elegirMic("mic-2");
    await a.voz.colgar();
    const tarde = flujoFalso();
    pedido.resolver(tarde);
    await cambiando;
    expect(tarde.pistas[0].detenida).toBe(true);
    expect(a.malla.malla.reemplazarPistaMic).not.toHaveBeenCalled();
  });

  it("the device lists fall back to the generic names for empty labels; a failure keeps them", async () => {
    const a = arnesVoz();
    a.medios.dispositivos.push(
      dispositivo("audioinput", "default", ""),
      dispositivo("audioinput", "m2", "USB"),
      dispositivo("audiooutput", "", ""),
      dispositivo("videoinput", "cam", "Cam"),
    );
    await a.voz.dispositivos();
    expect(a.voz.estado().microfonos).toEqual([
      { id: "default", nombre: "Micrófono" },
      { id: "m2", nombre: "USB" },
    ]);
    expect(a.voz.estado().salidas).toEqual([{ id: "", nombre: "Auriculares / parlantes" }]);
    a.medios.enumerateDevices.mockRejectedValueOnce(new Error("no"));
    await a.voz.dispositivos();
    expect(a.voz.estado().microfonos).toHaveLength(2);
  });

  it("the output choice is stored and given to the mesh", () => {
    const a = arnesVoz();
    a.voz.elegirSalida("auris");
    expect(a.guardado[CLAVE_SALIDA]).toBe("auris");
    expect(a.voz.estado().salida).toBe("auris");
    expect(a.malla.malla.ponerSalida).toHaveBeenCalledWith("auris");
    expect(a.malla.entorno!.salida()).toBe("auris");
  });

  it("one open microphone serves the mesh's offers that arrive together", async () => {
    const a = await enLlamada();
    a.medios.getUserMedia.mockClear();
    const [x, y] = await Promise.all([a.malla.entorno!.abrirMicrofono(), a.malla.entorno!.abrirMicrofono()]);
    expect(x).toBe(y);
    expect(a.medios.getUserMedia).not.toHaveBeenCalled();
  });
});

describe("mute", () => {
  it("mutes the tracks, tells the call, and a new call starts unmuted", async () => {
    const a = await enLlamada();
    const flujo = a.medios.dados[0];
    a.voz.silenciar(true);
    expect(flujo.pistas[0].enabled).toBe(false);
    expect(a.mandados).toEqual([{ tipo: "llamada_estado", llamada: "L1", silenciado: true }]);
    await a.voz.colgar();
    expect(a.voz.estado().silenciado).toBe(false);
    await a.voz.llamar({ para: "cami" });
    expect(a.medios.dados[1].pistas[0].enabled).toBe(true);
  });

  it("muted while the microphone is still being asked for: it opens muted", async () => {
    const a = await enLlamada();
    await a.voz.colgar();
    const pedido = diferido<FlujoFalso>();
    a.medios.guion.push(pedido.promesa);
    const llamando = a.voz.llamar({ para: "cami" });
    a.voz.silenciar(true);
    pedido.resolver(flujoFalso());
    await llamando;
    expect(a.medios.dados[1].pistas[0].enabled).toBe(false);
    expect(a.mandados).toEqual([{ tipo: "llamada_estado", llamada: "L1", silenciado: true }]);
  });

  it.each<[string, boolean, string[], number]>([
    ["someone joins while I am muted: told again", true, ["yo", "cami", "dani", "eli"], 2],
    ["someone leaves while I am muted: nothing new to tell", true, ["yo"], 1],
    ["the same people again: nothing", true, ["yo", "cami", "dani"], 1],
    ["someone joins while I speak: nothing to tell", false, ["yo", "cami", "dani", "eli"], 0],
  ])("%s", async (_c, muted, participantes, marcas) => {
    const a = await enLlamada(arnesVoz(), { tipo: "grupo", grupo: "g1", participantes: ["yo", "cami", "dani"] });
    if (muted) a.voz.silenciar(true);
    a.recibir({
      tipo: "llamada_participantes",
      llamada: registro({ tipo: "grupo", grupo: "g1", participantes }),
    });
    expect(a.mandados).toEqual(Array(marcas).fill({ tipo: "llamada_estado", llamada: "L1", silenciado: true }));
  });
});

describe("volume", () => {
  it.each<[number, number]>([
    [0.5, 0.5],
    [1.7, 1],
    [-2, 0],
  ])("%d is kept as %d", async (valor, guardado) => {
    const a = await enLlamada();
    a.malla.entorno!.crearRemoto("cami");
    a.voz.volumen("cami", valor);
    expect(a.malla.malla.ponerVolumen).toHaveBeenCalledWith("cami", guardado);
    expect(a.voz.estado().remotos.cami.volumen).toBe(guardado);
    expect(a.malla.entorno!.volumenDe("cami")).toBe(guardado);
  });
});

describe("the speaking meter", () => {
  it("changes the state only when a flag flips; muted, I never speak", async () => {
    vi.useFakeTimers();
    const a = arnesVoz();
    a.medios.guion.push(flujoFalso(128));
    a.plataforma.poner("POST /comunidad/llamadas", () => ({
      llamada: registro({ participantes: ["yo", "cami"] }),
    }));
    await a.voz.llamar({ para: "cami" });
    a.malla.entorno!.crearRemoto("cami");
    const mio = a.medios.dados[0];
    let cambios = 0;
    a.voz.subscribe(() => void (cambios += 1));

    await vi.advanceTimersByTimeAsync(1000);
    expect(cambios).toBe(0);

    mio.muestra = 140;
    await vi.advanceTimersByTimeAsync(200);
    expect(a.voz.estado().hablandoYo).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(cambios).toBe(1);

    a.malla.niveles.set("cami", 0.2);
    await vi.advanceTimersByTimeAsync(200);
    expect(a.voz.estado().remotos.cami.hablando).toBe(true);
    expect(cambios).toBe(2);

    a.voz.silenciar(true);
    await vi.advanceTimersByTimeAsync(200);
    expect(a.voz.estado()).toMatchObject({ hablandoYo: false, remotos: { cami: { hablando: true } } });

    await a.voz.colgar();
    cambios = 0;
    await vi.advanceTimersByTimeAsync(2000);
    expect(cambios).toBe(0);
  });

  it("tones and meters share one audio context, never closed", async () => {
    const a = arnesVoz();
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E", de: "cami" }) });
    a.plataforma.poner("POST /comunidad/llamadas/E/unirse", () => ({
      llamada: registro({ id: "E", de: "cami", participantes: ["cami", "yo"] }),
    }));
    await a.voz.atender("E");
    a.malla.entorno!.crearAnalizador(flujoFalso() as unknown as MediaStream);
    await a.voz.colgar();
    await a.voz.llamar({ para: "cami" });
    expect(a.audio.contextos).toHaveLength(1);
    expect(a.audio.contextos[0].cerrado).toBe(false);
  });

  it("the shared audio runs only while a call or a ring needs it", async () => {
    const a = arnesVoz();
    const estadoAudio = () => a.audio.contextos[0]?.state ?? "none";
    const pasos: [string, () => unknown, string][] = [
      ["idle", () => {}, "none"],
      [
        "a call rings",
        () => a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E1", de: "cami", deUsuario: "Cami" }) }),
        "running",
      ],
      ["declined", () => a.voz.rechazar("E1"), "suspended"],
      ["calling out", () => a.voz.llamar({ para: "cami" }), "running"],
      ["hung up", () => a.voz.colgar(), "suspended"],
      [
        "a call to rejoin after a reload",
        () => {
          a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({
            llamada: registro({ id: "G1", tipo: "grupo", grupo: "g1", participantes: ["dani", "yo"] }),
          }));
          a.recibir({ tipo: "listo" });
        },
        "suspended",
      ],
      [
        "a group call started, the device lists changing on the way",
        () => {
          a.plataforma.poner("POST /comunidad/llamadas", () => ({
            llamada: registro({ id: "G2", tipo: "grupo", grupo: "g1", participantes: ["yo"] }),
          }));
          return a.voz.llamar({ grupo: "g1" });
        },
        "running",
      ],
      [
        "the call ended by the platform",
        () => a.recibir({ tipo: "llamada_terminada", llamada: "G2", motivo: null }),
        "suspended",
      ],
    ];
    const vistos: [string, string][] = [];
    for (const [paso, hacer] of pasos) {
      await hacer();
      await vaciar();
      vistos.push([paso, estadoAudio()]);
    }
    expect(vistos).toEqual(pasos.map(([paso, , esperado]) => [paso, esperado]));
    expect(a.voz.estado().entrantes.map((e) => e.id)).toEqual(["G1"]);
  });

  it("with no audio context the call still works, silently", async () => {
    const a = arnesVoz({ sinAudio: true });
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E", de: "cami" }) });
    await a.voz.llamar({ para: "cami" });
    expect(a.voz.estado().actual?.id).toBe("L1");
    expect(a.malla.entorno!.crearAnalizador(flujoFalso() as unknown as MediaStream)).toBeNull();
  });
});

describe("the mesh's side of the store", () => {
  it("remote entries: made once with the name, marked, removed with the screen they shared", async () => {
    const a = await enLlamada();
    const e = a.malla.entorno!;
    e.crearRemoto("cami");
    e.marcarConectado("cami", true);
    a.voz.volumen("cami", 0.3);
    e.crearRemoto("cami");
    expect(a.voz.estado().remotos.cami).toEqual({
      usuario: "Cami",
      silenciado: false,
      hablando: false,
      volumen: 0.3,
      conectado: true,
    });
    e.crearRemoto("dani");
    expect(a.voz.estado().remotos.dani.usuario).toBe("Dani");
    e.quitarRemoto("cami");
    expect(Object.keys(a.voz.estado().remotos)).toEqual(["dani"]);
  });

  it("my id is none until the profile loads, and the mesh can wait for it", async () => {
    const a = arnesVoz({ perfil: null });
    const e = a.malla.entorno!;
    expect(e.miId()).toBeNull();
    const esperado = e.esperarPerfil();
    a.cargarPerfil(perfilYo("b"));
    await expect(esperado).resolves.toBe("b");
    expect(e.miId()).toBe("b");
  });

  it("the ICE list is asked once for offers, afresh for each start, forgotten at teardown", async () => {
    const a = await enLlamada();
    const e = a.malla.entorno!;
    const ice = () => a.plataforma.pedidos().filter((p) => p.endsWith("/ice")).length;
    expect(ice()).toBe(1);
    await e.servidoresIce();
    expect(ice()).toBe(1);
    await a.voz.colgar();
    await expect(e.servidoresIce()).resolves.toEqual([{ urls: "turn:t", username: "u", credential: SECRETO_TURN }]);
    expect(ice()).toBe(2);
    a.plataforma.poner("POST /comunidad/llamadas/ice", () => {
      throw errorApi(500, "x");
    });
    await a.voz.colgar();
    await expect(e.servidoresIce()).resolves.toEqual([]);
  });

  it("one question about the active call at a time", async () => {
    const a = arnesVoz();
    const activa = diferido<unknown>();
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => activa.promesa);
    const x = a.malla.entorno!.pedirActiva();
    const y = a.malla.entorno!.pedirActiva();
    activa.resolver({ llamada: registro({ id: "Q" }) });
    expect((await x)?.id).toBe("Q");
    expect((await y)?.id).toBe("Q");
    expect(a.plataforma.pedidos()).toEqual(["GET /comunidad/llamadas/activa"]);
  });

  it.each([
    [false, "Se cortó la conexión con Cami. La llamada terminó."],
    [true, "The connection to Cami was lost. The call ended."],
  ])(
    "the mesh's hang-up of a vanished peer leaves the call on the platform and says so (English %s)",
    async (ingles, texto) => {
      const a = await enLlamada(arnesVoz({ ingles }));
      a.malla.entorno!.colgar();
      await vaciar();
      expect(a.voz.estado().actual).toBeNull();
      expect(a.plataforma.pedidos().slice(-1)).toEqual(["POST /comunidad/llamadas/L1/salir"]);
      expect(a.avisos()).toEqual([texto]);
    },
  );
});

describe("nothing of a call reaches the console", () => {
  it("a whole call with failing signals, devices and platform prints nothing", async () => {
    const espias = (["log", "info", "warn", "error", "debug"] as const).map((m) =>
      vi.spyOn(console, m).mockImplementation(() => {}),
    );
    const a = arnesVoz();
    const sdp = `v=0\r\na=ice-pwd:${SECRETO_TURN}\r\n`;
    a.malla.malla.manejarSenal.mockRejectedValue(new Error(`Failed to set remote offer sdp: ${sdp}`));
    a.malla.malla.ponerEnPaso.mockRejectedValue(new Error(sdp));
    a.malla.malla.reemplazarPistaMic.mockRejectedValue(new Error(sdp));
    await enLlamada(a);
    a.recibir({ tipo: "llamada_senal", llamada: "L1", de: "cami", datos: { tipo: "oferta", sdp } });
    a.recibir({ tipo: "llamada_senal", llamada: "L1", de: "cami", datos: { tipo: "ice", c: { candidate: sdp } } });
    await a.voz.elegirMic("otro");
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => {
      throw errorApi(500, sdp);
    });
    a.recibir({ tipo: "listo" });
    a.malla.malla.cerrarTodo.mockImplementation(() => {
      throw new Error(sdp);
    });
    a.recibir({ tipo: "llamada_terminada", llamada: "L1", motivo: null });
    await vaciar();
    for (const espia of espias) expect(espia).not.toHaveBeenCalled();
    expect(JSON.stringify(a.avisar.mock.calls)).not.toContain("ice-pwd");
  });
});

describe("a record answered after a newer participants frame", () => {
  const grupo = (participantes: string[]) =>
    registro({ id: "G", tipo: "grupo", grupo: "g1", grupoNombre: "Equipo", de: "cami", participantes });

  // Each row: what is on its way, the frame that overtakes its answer, the (older) answer, and who ends up
  // in the call.
  it.each<{ caso: string; ruta: string; marco: RegistroLlamada; respuesta: RegistroLlamada; quedan: string[] }>([
    {
      caso: "joining: a third joins meanwhile",
      ruta: "POST /comunidad/llamadas/G/unirse",
      marco: grupo(["cami", "yo", "dani"]),
      respuesta: grupo(["cami", "yo"]),
      quedan: ["cami", "yo", "dani"],
    },
    {
      caso: "joining: a frame from before my join (it leaves me out) is older",
      ruta: "POST /comunidad/llamadas/G/unirse",
      marco: grupo(["cami", "dani"]),
      respuesta: grupo(["cami", "dani", "yo"]),
      quedan: ["cami", "dani", "yo"],
    },
    {
      caso: "the re-sync after a reconnection: a third joins meanwhile",
      ruta: "GET /comunidad/llamadas/activa",
      marco: grupo(["cami", "yo", "dani"]),
      respuesta: grupo(["cami", "yo"]),
      quedan: ["cami", "yo", "dani"],
    },
    {
      caso: "starting: the friend answers before the start's answer is back",
      ruta: "POST /comunidad/llamadas",
      marco: registro({ id: "L1", participantes: ["yo", "cami"] }),
      respuesta: registro({ id: "L1", participantes: ["yo"] }),
      quedan: ["yo", "cami"],
    },
  ])("$caso", async ({ ruta, marco, respuesta, quedan }) => {
    const a = arnesVoz();
    const pendiente = diferido<unknown>();
    let en: Promise<void>;
    if (ruta === "GET /comunidad/llamadas/activa") {
      a.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: grupo(["cami", "yo"]) }));
      await a.voz.llamar({ grupo: "g1" });
      a.plataforma.poner(ruta, () => pendiente.promesa);
      a.recibir({ tipo: "listo" });
      en = vaciar();
    } else if (ruta === "POST /comunidad/llamadas") {
      a.plataforma.poner(ruta, () => pendiente.promesa);
      en = a.voz.llamar({ para: "cami" });
    } else {
      a.recibir({ tipo: "llamada_entrante", llamada: grupo(["cami"]) });
      a.plataforma.poner(ruta, () => pendiente.promesa);
      en = a.voz.atender("G");
    }
    await vaciar();
    expect(a.plataforma.pedidos()).toContain(ruta);
    a.recibir({ tipo: "llamada_participantes", llamada: marco });
    pendiente.resolver({ llamada: respuesta });
    await en;
    await vaciar();
    expect(a.voz.estado().actual?.participantes).toEqual(quedan);
    const pasos = a.malla.malla.ponerEnPaso.mock.calls;
    expect(pasos[pasos.length - 1][0].participantes).toEqual(quedan);
    if (ruta === "POST /comunidad/llamadas") expect(a.voz.estado().actual?.fase).toBe("en_curso");
  });
});

describe("a start or an answer whose outcome is unknown", () => {
  const sinRespuesta = () => {
    throw errorApi(0, "No se pudo contactar al servidor.", { error: "sin_conexion" });
  };
  const ilegible = () => ({ llamada: { id: 5 } });
  const cortada = () => {
    throw errorApi(200, "OK");
  };
  const pasarela = () => {
    throw errorApi(504, "Gateway Timeout");
  };
  const sinSalir = () => {
    throw errorApi(0, "Sin conexión.", { error: "sin_conexion", sinSalir: true });
  };
  const rechazo = () => {
    throw errorApi(403, "No podés llamar.", { error: "no_permitido" });
  };
  const mia = registro({ id: "L9", participantes: ["yo"], de: "yo" });

  it.each<{ caso: string; respuesta: () => unknown; activa: RegistroLlamada; despues: string[] }>([
    {
      caso: "no answer: the call it may have made is left",
      respuesta: sinRespuesta,
      activa: mia,
      despues: ["GET /comunidad/llamadas/activa", "POST /comunidad/llamadas/L9/salir"],
    },
    {
      caso: "an unreadable answer: the same",
      respuesta: ilegible,
      activa: mia,
      despues: ["GET /comunidad/llamadas/activa", "POST /comunidad/llamadas/L9/salir"],
    },
    {
      caso: "no answer, and my active call is another's: it stays",
      respuesta: sinRespuesta,
      activa: registro({ id: "G", tipo: "grupo", grupo: "g2", de: "dani", participantes: ["dani", "yo"] }),
      despues: ["GET /comunidad/llamadas/activa"],
    },
    ...[
      ["a success whose body broke off", cortada],
      ["a gateway's timeout", pasarela],
    ].map(([caso, respuesta]) => ({
      caso: `${caso}: the same`,
      respuesta: respuesta as () => unknown,
      activa: mia,
      despues: ["GET /comunidad/llamadas/activa", "POST /comunidad/llamadas/L9/salir"],
    })),
    { caso: "a refusal: nothing was made", respuesta: rechazo, activa: mia, despues: [] },
    { caso: "refused offline by the page: it never left", respuesta: sinSalir, activa: mia, despues: [] },
  ])("starting, $caso", async ({ respuesta, activa, despues }) => {
    const a = arnesVoz();
    a.plataforma.poner("POST /comunidad/llamadas", respuesta);
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({ llamada: activa }));
    await a.voz.llamar({ para: "cami" });
    const pedidos = a.plataforma.pedidos();
    expect(pedidos.slice(pedidos.indexOf("POST /comunidad/llamadas") + 1)).toEqual(despues);
    expect(a.voz.estado().actual).toBeNull();
    expect(a.avisos()).toHaveLength(1);
    expect(a.microfonosCerrados()).toBe(true);
  });

  it.each<[string, () => unknown, string[]]>([
    ["no answer: left", sinRespuesta, ["POST /comunidad/llamadas/E1/salir"]],
    ["an unreadable answer: left", ilegible, ["POST /comunidad/llamadas/E1/salir"]],
    ["a success whose body broke off: left", cortada, ["POST /comunidad/llamadas/E1/salir"]],
    ["a gateway's timeout: left", pasarela, ["POST /comunidad/llamadas/E1/salir"]],
    ["refused offline by the page: it never left", sinSalir, []],
    ["a refusal: nothing to leave", rechazo, []],
  ])("answering, %s", async (_c, respuesta, despues) => {
    const a = arnesVoz();
    a.recibir({ tipo: "llamada_entrante", llamada: registro({ id: "E1", de: "cami", deUsuario: "Cami" }) });
    a.plataforma.poner("POST /comunidad/llamadas/E1/unirse", respuesta);
    await a.voz.atender("E1");
    const pedidos = a.plataforma.pedidos();
    expect(pedidos.slice(pedidos.indexOf("POST /comunidad/llamadas/E1/unirse") + 1)).toEqual(despues);
    expect(a.voz.estado()).toMatchObject({ actual: null, entrantes: [] });
    expect(a.avisos()).toHaveLength(1);
  });

  it("a new start waits until the lost one has been looked for, so it is never the one left", async () => {
    const a = arnesVoz();
    const activa = diferido<unknown>();
    a.plataforma.poner("POST /comunidad/llamadas", sinRespuesta);
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => activa.promesa);
    const primera = a.voz.llamar({ para: "cami" });
    await vaciar();
    a.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: registro({ id: "L2" }) }));
    await a.voz.llamar({ para: "cami" });
    activa.resolver({ llamada: mia });
    await primera;
    await a.voz.llamar({ para: "cami" });
    expect(a.plataforma.pedidos().filter((p) => p.startsWith("POST") && !p.endsWith("/ice"))).toEqual([
      "POST /comunidad/llamadas",
      "POST /comunidad/llamadas/L9/salir",
      "POST /comunidad/llamadas",
    ]);
    expect(a.voz.estado().actual?.id).toBe("L2");
  });
});

describe("a record of my call that no longer lists me", () => {
  it.each(["a participants frame", "the re-sync after a reconnection"])(
    "%s: the call is closed here, the microphone too, and nothing is asked of the platform",
    async (via) => {
      const a = await enLlamada(arnesVoz(), { tipo: "grupo", grupo: "g1", participantes: ["yo", "cami", "dani"] });
      const sinMi = registro({ tipo: "grupo", grupo: "g1", participantes: ["cami", "dani"] });
      const antes = a.plataforma.pedidos().length;
      if (via === "a participants frame") a.recibir({ tipo: "llamada_participantes", llamada: sinMi });
      else {
        a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({ llamada: sinMi }));
        a.recibir({ tipo: "listo" });
      }
      await vaciar();
      expect(a.voz.estado().actual).toBeNull();
      expect(a.microfonosCerrados()).toBe(true);
      expect(a.malla.malla.cerrarTodo).toHaveBeenCalled();
      expect(
        a.plataforma
          .pedidos()
          .slice(antes)
          .filter((p) => p.startsWith("POST")),
      ).toEqual([]);
    },
  );
});

describe("a participants frame that leaves me out of the call I just answered", () => {
  const grupo = (participantes: string[]) =>
    registro({ id: "G", tipo: "grupo", grupo: "g1", grupoNombre: "Equipo", de: "cami", participantes });

  // Cami and I answer at nearly the same moment: the frame {cami, dani} was sent before my join, and may reach
  // me before or after the join's answer {cami, dani, yo}. Only the platform's record says whether I am out.
  it.each<{ caso: string; despues: boolean; activa: RegistroLlamada | null; queda: string[] | null; pide: boolean }>([
    {
      caso: "before the answer, listed",
      despues: false,
      activa: grupo(["cami", "dani", "yo"]),
      queda: ["cami", "dani", "yo"],
      pide: false,
    },
    {
      caso: "before the answer, not listed",
      despues: false,
      activa: grupo(["cami", "dani"]),
      queda: ["cami", "dani", "yo"],
      pide: false,
    },
    {
      caso: "after the answer, listed (and a third joined)",
      despues: true,
      activa: grupo(["cami", "dani", "yo", "eli"]),
      queda: ["cami", "dani", "yo", "eli"],
      pide: true,
    },
    { caso: "after the answer, not listed", despues: true, activa: grupo(["cami", "dani"]), queda: null, pide: true },
    { caso: "after the answer, no active call", despues: true, activa: null, queda: null, pide: true },
  ])("$caso", async ({ despues, activa, queda, pide }) => {
    const a = arnesVoz();
    a.recibir({ tipo: "llamada_entrante", llamada: grupo(["cami"]) });
    const union = diferido<unknown>();
    a.plataforma.poner("POST /comunidad/llamadas/G/unirse", () => union.promesa);
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => (activa ? { llamada: activa } : {}));
    const atendida = a.voz.atender("G");
    await vaciar();
    const sinMi = { tipo: "llamada_participantes", llamada: grupo(["cami", "dani"]) } as const;
    if (!despues) a.recibir(sinMi);
    union.resolver({ llamada: grupo(["cami", "dani", "yo"]) });
    await atendida;
    if (despues) a.recibir(sinMi);
    await vaciar();
    const pedidos = a.plataforma.pedidos();
    expect(pedidos.includes("GET /comunidad/llamadas/activa")).toBe(pide);
    expect(pedidos.filter((p) => p.endsWith("/salir"))).toEqual([]);
    expect(a.voz.estado().actual?.participantes ?? null).toEqual(queda);
    if (queda) {
      const pasos = a.malla.malla.ponerEnPaso.mock.calls;
      expect(pasos[pasos.length - 1][0].participantes).toEqual(queda);
      expect(a.microfonosCerrados()).toBe(false);
    } else expect(a.microfonosCerrados()).toBe(true);
    expect(a.avisos()).toEqual([]);
  });

  it("a hang-up while the platform is asked: its late answer brings nothing back", async () => {
    const a = await enLlamada(arnesVoz(), { tipo: "grupo", grupo: "g1", participantes: ["yo", "cami", "dani"] });
    const activa = diferido<unknown>();
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => activa.promesa);
    a.recibir({
      tipo: "llamada_participantes",
      llamada: registro({ tipo: "grupo", grupo: "g1", participantes: ["cami"] }),
    });
    await vaciar();
    expect(a.voz.estado().actual?.id).toBe("L1");
    await a.voz.colgar();
    activa.resolver({ llamada: registro({ tipo: "grupo", grupo: "g1", participantes: ["yo", "cami"] }) });
    await vaciar();
    expect(a.voz.estado().actual).toBeNull();
  });

  it("the platform cannot be asked: the call stays until it can", async () => {
    const a = await enLlamada(arnesVoz(), { tipo: "grupo", grupo: "g1", participantes: ["yo", "cami", "dani"] });
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => {
      throw errorApi(0, "sin red", { error: "sin_conexion" });
    });
    a.recibir({
      tipo: "llamada_participantes",
      llamada: registro({ tipo: "grupo", grupo: "g1", participantes: ["cami"] }),
    });
    await vaciar();
    expect(a.voz.estado().actual?.participantes).toEqual(["yo", "cami", "dani"]);
  });
});

describe("a frame that leaves me out while an older question about my call is out", () => {
  const grupo = (participantes: string[]) =>
    registro({ id: "G", tipo: "grupo", grupo: "g1", grupoNombre: "Equipo", de: "cami", participantes });
  const sin = null;

  /** Each question about my active call waits for the test: the first one asked is `vieja`, the next `nueva`. */
  function preguntasRetenidas(a: ReturnType<typeof arnesVoz>) {
    const vieja = diferido<unknown>();
    const nueva = diferido<unknown>();
    const cola = [vieja, nueva];
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => cola.shift()?.promesa ?? {});
    const contestar = (d: typeof vieja, r: RegistroLlamada | null) => d.resolver(r ? { llamada: r } : {});
    return { vieja, nueva, contestar };
  }

  // Each row: what I was doing when the older question went out (ringing, then answered; or already in the
  // call), who asked it (the re-sync after a reconnection, or the mesh checking a signal's sender), its answer,
  // the frame that leaves me out, the answer of the question asked after that frame, which answer comes back
  // first, and who stays in my call (null: none).
  it.each<{
    caso: string;
    antes: "sonando" | "en llamada";
    quien: "re-sync" | "malla";
    vieja: RegistroLlamada | null;
    marco: string[];
    nueva: RegistroLlamada | null;
    primero: "vieja" | "nueva";
    quedan: string[] | null;
  }>([
    {
      caso: "asked before my answer, no call then: the call just answered stays",
      antes: "sonando",
      quien: "re-sync",
      vieja: sin,
      marco: ["cami", "dani"],
      nueva: grupo(["cami", "dani", "yo"]),
      primero: "vieja",
      quedan: ["cami", "dani", "yo"],
    },
    {
      caso: "the same, the newer answer first",
      antes: "sonando",
      quien: "re-sync",
      vieja: sin,
      marco: ["cami", "dani"],
      nueva: grupo(["cami", "dani", "yo"]),
      primero: "nueva",
      quedan: ["cami", "dani", "yo"],
    },
    {
      caso: "the mesh's check asked before my answer, the call without me then: it stays",
      antes: "sonando",
      quien: "malla",
      vieja: grupo(["cami", "dani"]),
      marco: ["cami", "dani"],
      nueva: grupo(["cami", "dani", "yo"]),
      primero: "vieja",
      quedan: ["cami", "dani", "yo"],
    },
    {
      caso: "in the call, asked while I was in it, then left on another launcher: it ends here",
      antes: "en llamada",
      quien: "re-sync",
      vieja: grupo(["yo", "cami", "dani"]),
      marco: ["cami", "dani"],
      nueva: sin,
      primero: "vieja",
      quedan: null,
    },
    {
      caso: "the same, the newer answer first: the late one does not bring the call back",
      antes: "en llamada",
      quien: "re-sync",
      vieja: grupo(["yo", "cami", "dani"]),
      marco: ["cami", "dani"],
      nueva: sin,
      primero: "nueva",
      quedan: null,
    },
    {
      caso: "in the call, a stale frame: the newer answer lists a third, the late older one does not drop them",
      antes: "en llamada",
      quien: "re-sync",
      vieja: grupo(["yo", "cami"]),
      marco: ["cami", "dani"],
      nueva: grupo(["yo", "cami", "dani", "eli"]),
      primero: "nueva",
      quedan: ["yo", "cami", "dani", "eli"],
    },
    {
      caso: "in the call, the late older answer says no call: the newer one's word stands",
      antes: "en llamada",
      quien: "re-sync",
      vieja: sin,
      marco: ["cami", "dani"],
      nueva: grupo(["yo", "cami", "dani"]),
      primero: "nueva",
      quedan: ["yo", "cami", "dani"],
    },
  ])("$caso", async ({ antes, quien, vieja, marco, nueva, primero, quedan }) => {
    const a = arnesVoz();
    if (antes === "en llamada") {
      a.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: grupo(["yo", "cami", "dani"]) }));
      await a.voz.llamar({ grupo: "g1" });
    } else a.recibir({ tipo: "llamada_entrante", llamada: grupo(["cami"]) });
    const q = preguntasRetenidas(a);
    if (quien === "re-sync") a.recibir({ tipo: "listo" });
    else void a.malla.entorno!.pedirActiva();
    await vaciar();
    if (antes === "sonando") {
      a.plataforma.poner("POST /comunidad/llamadas/G/unirse", () => ({ llamada: grupo(["cami", "dani", "yo"]) }));
      await a.voz.atender("G");
    }
    a.recibir({ tipo: "llamada_participantes", llamada: grupo(marco) });
    await vaciar();
    // The frame's question went out after it, beside the older one.
    expect(a.plataforma.pedidos().filter((p) => p === "GET /comunidad/llamadas/activa")).toHaveLength(2);
    for (const cual of primero === "vieja" ? ["vieja", "nueva"] : ["nueva", "vieja"]) {
      q.contestar(cual === "vieja" ? q.vieja : q.nueva, cual === "vieja" ? vieja : nueva);
      await vaciar();
    }
    expect(a.voz.estado().actual?.participantes ?? null).toEqual(quedan);
    expect(a.microfonosCerrados()).toBe(quedan === null);
    if (quedan) {
      const pasos = a.malla.malla.ponerEnPaso.mock.calls;
      expect(pasos[pasos.length - 1][0].participantes).toEqual(quedan);
    }
    expect(a.plataforma.pedidos().filter((p) => p.endsWith("/salir"))).toEqual([]);
  });

  it("a start whose answer is lost is looked for afresh: a re-sync's older 'no call' does not spare it", async () => {
    const a = arnesVoz();
    const q = preguntasRetenidas(a);
    a.recibir({ tipo: "listo" });
    await vaciar();
    a.plataforma.poner("POST /comunidad/llamadas", () => {
      throw errorApi(0, "No se pudo contactar al servidor.", { error: "sin_conexion" });
    });
    const empezada = a.voz.llamar({ para: "cami" });
    await vaciar();
    q.contestar(q.vieja, sin);
    await vaciar();
    q.contestar(q.nueva, registro({ id: "L9", participantes: ["yo"], de: "yo" }));
    await empezada;
    expect(a.plataforma.pedidos().filter((p) => p.includes("/activa") || p.endsWith("/salir"))).toEqual([
      "GET /comunidad/llamadas/activa",
      "GET /comunidad/llamadas/activa",
      "POST /comunidad/llamadas/L9/salir",
    ]);
  });
});

describe("my mute after the real-time connection comes back", () => {
  it.each<{ caso: string; activa: () => unknown; mandados: number }>([
    {
      caso: "the platform still lists me",
      activa: () => ({ llamada: registro({ participantes: ["yo", "cami"] }) }),
      mandados: 1,
    },
    {
      caso: "the platform cannot be asked",
      activa: () => {
        throw errorApi(0, "sin red", { error: "sin_conexion" });
      },
      mandados: 1,
    },
    { caso: "the call ended meanwhile", activa: () => ({}), mandados: 0 },
  ])("muted while it was down, $caso: told once", async ({ activa, mandados }) => {
    const a = await enLlamada();
    a.voz.silenciar(true);
    a.mandados.length = 0;
    a.plataforma.poner("GET /comunidad/llamadas/activa", activa);
    a.recibir({ tipo: "listo" });
    await vaciar();
    expect(a.mandados).toEqual(
      Array.from({ length: mandados }, () => ({ tipo: "llamada_estado", llamada: "L1", silenciado: true })),
    );
  });

  it("not muted: nothing is told", async () => {
    const a = await enLlamada();
    a.mandados.length = 0;
    a.plataforma.poner("GET /comunidad/llamadas/activa", () => ({
      llamada: registro({ participantes: ["yo", "cami"] }),
    }));
    a.recibir({ tipo: "listo" });
    await vaciar();
    expect(a.mandados.filter((m) => m.tipo === "llamada_estado")).toEqual([]);
  });
});
