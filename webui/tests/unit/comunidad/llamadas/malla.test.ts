// The peer mesh over scripted peer connections: who offers, who gives way when offers cross, what a stranger's
// signal gets (nothing), candidates held until their description, restarts and the vanished-peer deadline.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Marco } from "../../../../src/cuenta/conexionTiempoReal";
import {
  crearMalla,
  ESPERA_REINICIO_MS,
  PLAZO_PAR_CAIDO_MS,
  PLAZO_RECONEXION_MS,
} from "../../../../src/comunidad/llamadas/mallaLlamada";
import type {
  EntornoMalla,
  GanchosMalla,
  LlamadaActual,
  RegistroLlamada,
  Senal,
} from "../../../../src/comunidad/llamadas/tiposLlamada";
import { diferido, vaciar } from "../../../shellFalso";
import {
  AudioFalso,
  AudioSinSalida,
  candidatoFalso,
  ClasePcFalsa,
  comoAudio,
  comoFlujo,
  comoPista,
  FlujoFalso,
  PcFalsa,
  PistaFalsa,
  reiniciarFalsosLlamada,
} from "./falsosLlamada";

const llamada = (participantes: string[], cambios: Partial<LlamadaActual> = {}): LlamadaActual => ({
  id: "l1",
  tipo: "grupo",
  participantes,
  de: participantes[0] ?? "",
  deUsuario: "",
  fase: "en_curso",
  titulo: "Raid",
  ...cambios,
});

interface Opciones {
  yo?: string;
  /** The profile loads when the test resolves it. */
  perfilTarde?: boolean;
  actual?: LlamadaActual | null;
  activa?: RegistroLlamada | null;
  salida?: string | null;
  micFalla?: boolean;
  sinSalida?: boolean;
}

function montar(o: Opciones = {}) {
  const yo = o.yo ?? "a";
  const perfil = diferido<string>();
  if (!o.perfilTarde) perfil.resolver(yo);
  let perfilListo = !o.perfilTarde;
  const microfono = new FlujoFalso([new PistaFalsa("audio", "Fake Audio Input 1")]);
  const h = {
    actual: o.actual === undefined ? llamada([yo, "b"]) : o.actual,
    mandados: [] as Marco[],
    remotos: [] as string[],
    conectados: [] as [string, boolean][],
    quitados: [] as string[],
    colgadas: 0,
    aperturas: 0,
    activas: 0,
    activa: o.activa ?? null,
    audios: [] as (AudioFalso | AudioSinSalida)[],
    medidores: [] as { flujo: MediaStream; soltado: boolean }[],
    microfono,
    cargarPerfil(id: string) {
      perfilListo = true;
      perfil.resolver(id);
    },
  };
  const entorno: EntornoMalla = {
    miId: () => (perfilListo ? yo : null),
    esperarPerfil: () => perfil.promesa,
    actual: () => h.actual,
    pedirActiva: async () => {
      h.activas++;
      await Promise.resolve();
      return h.activa;
    },
    abrirMicrofono: async () => {
      h.aperturas++;
      if (o.micFalla) throw new DOMException("Permission denied", "NotAllowedError");
      return comoFlujo(microfono);
    },
    servidoresIce: async () => [{ urls: "turn:turn.test:3478", username: "u", credential: "secreta" }],
    mandar: (m) => (h.mandados.push(m), true),
    RTCPeerConnection: ClasePcFalsa,
    crearAudio: () => {
      const a = o.sinSalida ? new AudioSinSalida() : new AudioFalso();
      h.audios.push(a);
      return comoAudio(a);
    },
    crearAnalizador: (flujo) => {
      const m = { flujo, soltado: false };
      h.medidores.push(m);
      return { nivel: () => 0.5, soltar: () => void (m.soltado = true) };
    },
    salida: () => o.salida ?? null,
    volumenDe: (u) => (u === "b" ? 0.4 : 1),
    crearRemoto: (u) => void h.remotos.push(u),
    marcarConectado: (u, c) => void h.conectados.push([u, c]),
    quitarRemoto: (u) => void h.quitados.push(u),
    colgar: () => void h.colgadas++,
  };
  const malla = crearMalla(entorno);
  return { malla, h, entorno };
}

/** The signals sent, as "to:kind". */
const senales = (mandados: Marco[]) =>
  mandados.filter((m) => m.tipo === "llamada_senal").map((m) => `${String(m.para)}:${(m.datos as Senal).tipo}`);

/** The SDP of each offer sent. */
const ofertasMandadas = (mandados: Marco[]) =>
  mandados.flatMap((m) => {
    const d = m.datos as Senal | undefined;
    return m.tipo === "llamada_senal" && d?.tipo === "oferta" ? [d.sdp] : [];
  });

/** The offers a connection set, each after the ICE restart it carried. */
const ofertaOReinicio = (r: string) => r === "setLocalDescription:offer" || r === "restartIce";

const pcs = () => PcFalsa.creadas;

/** A connection class whose every new connection is first handed to `alCrear`. */
const pcQue = (alCrear: (pc: PcFalsa) => void) =>
  class extends PcFalsa {
    constructor(c?: RTCConfiguration) {
      super(c);
      alCrear(this);
    }
  } as unknown as EntornoMalla["RTCPeerConnection"];

/** Me ("a") with a connected-to-be peer to "b" after my first offer was answered. */
async function conParA(o: Opciones = {}) {
  const m = montar(o);
  await m.malla.ponerEnPaso(m.h.actual!);
  await m.malla.manejarSenal("l1", "b", { tipo: "respuesta", sdp: "v=0 respuesta de b" });
  return { ...m, pc: pcs()[0] };
}

/** Me ("b") having answered "a"'s first offer. */
async function conParB(o: Opciones = {}) {
  const m = montar({ yo: "b", actual: llamada(["a", "b"]), ...o });
  await m.malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta de a" });
  return { ...m, pc: pcs()[0] };
}

beforeEach(() => reiniciarFalsosLlamada());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("who makes the first offer", () => {
  it.each<[string, string, boolean]>([
    ["a", "b", true],
    ["b", "a", false],
    // Plain code-unit order, not numeric: "10" comes before "9".
    ["10", "9", true],
    ["9", "10", false],
    ["B", "a", true],
  ])("me %s with %s: I offer = %s", async (yo, otro, ofrezco) => {
    const { malla, h } = montar({ yo, actual: llamada([yo, otro]) });
    await malla.ponerEnPaso(h.actual!);
    expect(senales(h.mandados)).toEqual(ofrezco ? [`${otro}:oferta`] : []);
    expect(pcs()).toHaveLength(ofrezco ? 1 : 0);
    expect(h.remotos).toEqual(ofrezco ? [otro] : []);
  });

  // A redraw before the first description and its first candidate are out would hold them up (the engine
  // hands both back through the page's thread): the entry comes after them, and comes all the same when the
  // description could not be made or no candidate is coming.
  it.each([
    { lado: "the offering side", yo: "a", falla: null, hecho: "setLocalDescription:offer", senal: "b:oferta" },
    { lado: "the answering side", yo: "b", falla: null, hecho: "setLocalDescription:answer", senal: "a:respuesta" },
    {
      lado: "an offer the engine cannot make",
      yo: "a",
      falla: "setLocalDescription",
      hecho: "setLocalDescription:offer",
      senal: null,
    },
    {
      lado: "an answer the engine cannot make",
      yo: "b",
      falla: "setLocalDescription",
      hecho: "setLocalDescription:answer",
      senal: null,
    },
  ])("$lado: the new peer's entry is drawn once its first description and candidate are out", async (c) => {
    const { malla, h, entorno } = montar({ yo: c.yo, actual: llamada(["a", "b"]) });
    const falla = c.falla;
    entorno.RTCPeerConnection = pcQue((pc) => {
      pc.reunir = false;
      if (falla) pc.fallar(falla, new Error("no"));
    });
    const vistos: [string, string[], string[]][] = [];
    entorno.crearRemoto = (u) => void vistos.push([u, [...pcs()[0].registro], senales(h.mandados)]);
    if (c.yo === "a") await malla.ponerEnPaso(h.actual!);
    else await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta de a" });
    const otro = c.yo === "a" ? "b" : "a";
    if (c.senal) {
      expect(vistos).toEqual([]);
      pcs()[0].candidatoLocal(candidatoFalso(1));
    }
    expect(vistos).toHaveLength(1);
    const [usuario, hecho, mandadas] = vistos[0];
    expect(usuario).toBe(otro);
    expect(hecho[hecho.length - 1]).toBe(c.hecho);
    expect(mandadas).toEqual(c.senal ? [c.senal, `${otro}:ice`] : []);
    // Later candidates draw nothing more.
    pcs()[0].candidatoLocal(candidatoFalso(2));
    expect(vistos).toHaveLength(1);
  });

  it.each([
    ["the gathering ends with no candidate", (pc: PcFalsa) => pc.finReunion()],
    ["the connection moves first", (pc: PcFalsa) => pc.conexion("connecting")],
  ])("%s: the entry is drawn then", async (_caso, suceso) => {
    const { malla, h, entorno } = montar({ yo: "a", actual: llamada(["a", "b"]) });
    entorno.RTCPeerConnection = pcQue((pc) => void (pc.reunir = false));
    await malla.ponerEnPaso(h.actual!);
    expect(h.remotos).toEqual([]);
    suceso(pcs()[0]);
    expect([h.remotos, senales(h.mandados)]).toEqual([["b"], ["b:oferta"]]);
  });

  it("a peer closed while its first offer is made gets no entry", async () => {
    const { malla, h, entorno } = montar({ yo: "a", actual: llamada(["a", "b"]) });
    const vistos: string[] = [];
    entorno.crearRemoto = (u) => void vistos.push(u);
    entorno.RTCPeerConnection = pcQue((pc) => {
      const soltar = pc.retener("setLocalDescription");
      queueMicrotask(() => {
        malla.cerrarPar("b");
        soltar();
      });
    });
    await malla.ponerEnPaso(h.actual!);
    await vaciar();
    expect(vistos).toEqual([]);
    expect(h.quitados).toEqual(["b"]);
    expect(senales(h.mandados)).toEqual([]);
  });

  it("waits for the profile: nobody offers with an unknown id", async () => {
    const { malla, h } = montar({ yo: "a", perfilTarde: true });
    const enPaso = malla.ponerEnPaso(h.actual!);
    await vaciar();
    expect(pcs()).toHaveLength(0);
    expect(h.mandados).toEqual([]);
    h.cargarPerfil("a");
    await enPaso;
    expect(senales(h.mandados)).toEqual(["b:oferta"]);
  });

  it("an offer from the lower id waits for the profile too, then is answered", async () => {
    const { malla, h } = montar({ yo: "b", perfilTarde: true, actual: llamada(["a", "b"]) });
    const senal = malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 x" });
    await vaciar();
    expect(h.aperturas).toBe(0);
    h.cargarPerfil("b");
    await senal;
    expect(senales(h.mandados)).toEqual(["a:respuesta"]);
  });

  it("a group: offers only to the higher ids, one peer and one offer each when brought in step twice at once", async () => {
    const { malla, h } = montar({ yo: "m", actual: llamada(["a", "m", "x", "z"]) });
    await Promise.all([malla.ponerEnPaso(h.actual!), malla.ponerEnPaso(h.actual!)]);
    expect(senales(h.mandados).sort()).toEqual(["x:oferta", "z:oferta"]);
    expect(pcs()).toHaveLength(2);
  });

  it("the peer is made with the ICE servers, the user's volume, the chosen output and my microphone", async () => {
    const { malla, h } = montar({ salida: "altavoz-2" });
    await malla.ponerEnPaso(h.actual!);
    const [pc] = pcs();
    expect(pc.configuracion).toEqual({
      iceServers: [{ urls: "turn:turn.test:3478", username: "u", credential: "secreta" }],
    });
    expect(pc.registro.slice(0, 2)).toEqual(["addTrack:audio:1", "setLocalDescription:offer"]);
    const audio = h.audios[0] as AudioFalso;
    expect([audio.autoplay, audio.volume, audio.salidas]).toEqual([true, 0.4, ["altavoz-2"]]);
  });

  // A TURN entry without its credentials, say: the engine throws at the list.
  it.each(["offering", "answering"])("%s: a list the engine refuses makes the peer without servers", async (lado) => {
    const { malla, h, entorno } = lado === "offering" ? montar() : montar({ yo: "b", actual: llamada(["a", "b"]) });
    const Base = entorno.RTCPeerConnection;
    entorno.RTCPeerConnection = class {
      constructor(c?: RTCConfiguration) {
        if (c?.iceServers?.length) throw new DOMException("bad ICE server", "InvalidAccessError");
        return new Base(c);
      }
    } as unknown as EntornoMalla["RTCPeerConnection"];
    if (lado === "offering") await malla.ponerEnPaso(h.actual!);
    else await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta de a" });
    expect(pcs().map((pc) => pc.configuracion)).toEqual([{ iceServers: [] }]);
    expect(senales(h.mandados)).toEqual([lado === "offering" ? "b:oferta" : "a:respuesta"]);
  });

  it.each<[string, Opciones]>([
    ["no output chosen", {}],
    ["an element that cannot choose its output", { salida: "altavoz-2", sinSalida: true }],
  ])("%s: the default output", async (_caso, o) => {
    const { malla, h } = montar(o);
    await malla.ponerEnPaso(h.actual!);
    expect(senales(h.mandados)).toEqual(["b:oferta"]);
    const audio = h.audios[0];
    expect("salidas" in audio ? audio.salidas : []).toEqual([]);
  });
});

describe("a first offer made ahead", () => {
  /** Me ("a") ringing "b": the call not entered yet, the offer made ahead and "b" not in the call. */
  async function adelantada(o: Opciones = {}) {
    const m = montar({ actual: null, ...o });
    m.entorno.RTCPeerConnection = pcQue((pc) => void (pc.reunir = false));
    m.malla.preparar(["b"]);
    await vaciar();
    return m;
  }
  const unido = llamada(["a", "b"], { tipo: "directa" });

  it("is made and set but sends nothing; once they join it goes out, then the candidates found meanwhile", async () => {
    const { malla, h } = await adelantada();
    const [pc] = pcs();
    expect(pc.registro.filter((r) => r.startsWith("setLocalDescription"))).toEqual(["setLocalDescription:offer"]);
    pc.candidatoLocal(candidatoFalso(1));
    pc.candidatoLocal(candidatoFalso(2));
    // Ringing: the call entered with me alone leaves it waiting.
    h.actual = llamada(["a"], { tipo: "directa", fase: "llamando" });
    await malla.ponerEnPaso(h.actual);
    expect([h.mandados, h.remotos, pc.registro.includes("close")]).toEqual([[], [], false]);
    // The engine adds later candidates to its description: what goes out is the offer as it was made.
    pc.localDescription = { type: "offer", sdp: "v=0 oferta 1 a=candidate" };
    h.actual = unido;
    await malla.ponerEnPaso(unido);
    expect(pcs()).toHaveLength(1);
    expect(pc.registro.filter((r) => r.startsWith("setLocalDescription"))).toHaveLength(1);
    expect(ofertasMandadas(h.mandados)).toEqual(["v=0 oferta 1"]);
    expect(h.mandados.map((m) => (m.datos as Senal).tipo === "ice" && (m.datos as { c: unknown }).c)).toEqual([
      false,
      candidatoFalso(1),
      candidatoFalso(2),
    ]);
    // Its first candidate is out already: the entry is drawn with the offer.
    expect(h.remotos).toEqual(["b"]);
    pc.candidatoLocal(candidatoFalso(3));
    expect(senales(h.mandados)).toEqual(["b:oferta", "b:ice", "b:ice", "b:ice"]);
    await malla.manejarSenal("l1", "b", { tipo: "respuesta", sdp: "v=0 respuesta de b" });
    expect(pc.remoteDescription?.sdp).toBe("v=0 respuesta de b");
  });

  it.each([
    ["a higher id than mine", "a", ["b"], [["setLocalDescription:offer"]]],
    ["a lower id than mine: a peer with no offer", "c", ["b"], [[]]],
    ["myself", "b", ["b"], []],
    ["each of several once", "b", ["a", "c", "a"], [[], ["setLocalDescription:offer"]]],
  ])("one peer to each other user, an offer only to those I offer to: %s", async (_caso, yo, usuarios, hechas) => {
    const { malla, h } = montar({ yo, actual: null });
    malla.preparar(usuarios);
    malla.preparar(usuarios);
    await vaciar();
    expect(pcs().map((pc) => pc.registro.filter((r) => r.startsWith("setLocalDescription")))).toEqual(hechas);
    expect(h.mandados).toEqual([]);
  });

  it("a peer made ahead for a lower id takes their offer: answered from it, its candidates out as found", async () => {
    const { malla, h, entorno } = montar({ yo: "b", actual: null });
    entorno.RTCPeerConnection = pcQue((pc) => void (pc.reunir = false));
    malla.preparar(["a"]);
    await vaciar();
    const [pc] = pcs();
    expect(pc.registro).toEqual(["addTrack:audio:1"]);
    h.actual = llamada(["a", "b"], { tipo: "directa" });
    await malla.ponerEnPaso(h.actual);
    expect(h.mandados).toEqual([]);
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta de a" });
    expect(pcs()).toEqual([pc]);
    expect(pc.remoteDescription?.sdp).toBe("v=0 oferta de a");
    pc.candidatoLocal(candidatoFalso(1));
    expect(senales(h.mandados)).toEqual(["a:respuesta", "a:ice"]);
    expect(h.remotos).toEqual(["a"]);
  });

  /** An offer made ahead whose description the engine holds back, and the call that joins meanwhile. */
  async function unidoMientrasSeHace() {
    const { malla, h, entorno } = montar({ actual: null });
    const soltar: (() => void)[] = [];
    entorno.RTCPeerConnection = pcQue((pc) => void soltar.push(pc.retener("setLocalDescription")));
    malla.preparar(["b"]);
    await vaciar();
    h.actual = unido;
    const enPaso = malla.ponerEnPaso(unido);
    await vaciar();
    return { h, soltar, enPaso };
  }

  it("still being made when they join: the call waits for it and sends that one offer", async () => {
    const { h, soltar, enPaso } = await unidoMientrasSeHace();
    expect(h.mandados).toEqual([]);
    soltar[0]();
    await enPaso;
    expect([pcs().length, ofertasMandadas(h.mandados)]).toEqual([1, ["v=0 oferta 1"]]);
  });

  it("one the engine could not make is made afresh when they join", async () => {
    const { malla, h, entorno } = montar({ actual: null });
    entorno.RTCPeerConnection = pcQue((pc) => {
      if (PcFalsa.creadas.length === 1) pc.fallar("setLocalDescription", new Error("no"));
    });
    malla.preparar(["b"]);
    await vaciar();
    expect(pcs()[0].registro).toContain("close");
    h.actual = unido;
    await malla.ponerEnPaso(unido);
    expect(pcs()).toHaveLength(2);
    expect([pcs()[1].registro.includes("close"), senales(h.mandados)]).toEqual([false, ["b:oferta"]]);
  });

  it.each([
    ["once made", false],
    ["while the microphone still opens", true],
  ])("a teardown %s drops it: no peer is left, and a later call makes its own", async (_caso, micTarde) => {
    const { malla, h, entorno } = montar({ actual: null });
    const abierto = diferido<void>();
    if (micTarde)
      entorno.abrirMicrofono = async () => {
        await abierto.promesa;
        return comoFlujo(h.microfono);
      };
    malla.preparar(["b"]);
    await vaciar();
    malla.cerrarTodo();
    abierto.resolver();
    await vaciar();
    expect(pcs().map((pc) => pc.registro.includes("close"))).toEqual(micTarde ? [] : [true]);
    expect(h.mandados).toEqual([]);
    h.actual = unido;
    await malla.ponerEnPaso(unido);
    const ultima = pcs()[pcs().length - 1];
    expect([pcs().length, ultima.registro.includes("close"), senales(h.mandados)]).toEqual([
      micTarde ? 1 : 2,
      false,
      ["b:oferta"],
    ]);
  });

  it("a microphone or output switched while it rings reaches it, and it carries them into the call", async () => {
    const { malla, h } = await adelantada();
    const nueva = new PistaFalsa("audio", "Fake Audio Input 2");
    await malla.reemplazarPistaMic(comoPista(nueva));
    malla.ponerSalida("altavoz-2");
    await vaciar();
    h.actual = unido;
    await malla.ponerEnPaso(unido);
    expect([pcs().length, pcs()[0].emisores[0].track, (h.audios[0] as AudioFalso).salidas]).toEqual([
      1,
      nueva,
      ["altavoz-2"],
    ]);
  });

  it("taken by a call that has ended by then: it is closed and nothing is sent", async () => {
    const { h, soltar, enPaso } = await unidoMientrasSeHace();
    h.actual = null;
    soltar[0]();
    await enPaso;
    expect([pcs()[0].registro.includes("close"), h.mandados, h.remotos]).toEqual([true, [], []]);
  });
});

describe("bringing the mesh in step", () => {
  it("closes the peer of whoever left, and only theirs", async () => {
    const { malla, h } = montar({ actual: llamada(["a", "b", "c"]) });
    await malla.ponerEnPaso(h.actual!);
    const [pcB, pcC] = pcs();
    h.actual = llamada(["a", "c"]);
    await malla.ponerEnPaso(h.actual);
    expect([pcB.signalingState, pcC.signalingState]).toEqual(["closed", "have-local-offer"]);
    expect(h.quitados).toEqual(["b"]);
  });

  it("my first offer left unanswered is made again; an answered or connected peer is left alone", async () => {
    const { malla, h } = montar({ actual: llamada(["a", "b", "c", "d"]) });
    await malla.ponerEnPaso(h.actual!);
    const [pcB, pcC] = pcs();
    await malla.manejarSenal("l1", "c", { tipo: "respuesta", sdp: "v=0 respuesta de c" });
    await malla.manejarSenal("l1", "d", { tipo: "respuesta", sdp: "v=0 respuesta de d" });
    pcs()[2].conexion("connected");
    await malla.renegociar("d");
    const antes = h.mandados.length;
    await malla.ponerEnPaso(h.actual!);
    expect(senales(h.mandados.slice(antes))).toEqual(["b:oferta"]);
    expect(pcB.registro.filter((r) => r === "setLocalDescription:offer")).toHaveLength(2);
    expect([pcs().length, pcC.signalingState]).toEqual([3, "stable"]);
  });

  it("a record of another call (a stale one) changes nothing", async () => {
    const { malla, h } = montar({ actual: llamada(["a", "b"]) });
    await malla.ponerEnPaso(h.actual!);
    await malla.ponerEnPaso(llamada(["a", "c"], { id: "l0" }));
    expect([pcs().length, pcs()[0].signalingState, h.quitados]).toEqual([1, "have-local-offer", []]);
    expect(senales(h.mandados)).toEqual(["b:oferta"]);
  });

  it("a user who leaves while their peer waits for the microphone gets no peer", async () => {
    const { malla, h, entorno } = montar({ actual: llamada(["a", "b"]) });
    const abierto = diferido<void>();
    entorno.abrirMicrofono = async () => {
      await abierto.promesa;
      return comoFlujo(h.microfono);
    };
    const primero = malla.ponerEnPaso(h.actual!);
    await vaciar();
    h.actual = llamada(["a"]);
    await malla.ponerEnPaso(h.actual);
    abierto.resolver();
    await primero;
    expect(pcs()).toHaveLength(0);
    expect(h.mandados).toEqual([]);
  });

  it("a call ended while my offer is being made sends nothing", async () => {
    const { malla, h, entorno } = montar();
    let soltar = () => {};
    entorno.RTCPeerConnection = class extends PcFalsa {
      constructor(c?: RTCConfiguration) {
        super(c);
        soltar = this.retener("setLocalDescription");
      }
    } as unknown as EntornoMalla["RTCPeerConnection"];
    const enPaso = malla.ponerEnPaso(h.actual!);
    await vaciar();
    expect(pcs()[0].registro.slice(-1)[0]).toBe("setLocalDescription:offer");
    h.actual = null;
    malla.cerrarTodo();
    soltar();
    await enPaso;
    expect(h.mandados).toEqual([]);
    expect(pcs()[0].signalingState).toBe("closed");
  });
});

describe("whose signals are handled", () => {
  it.each<[string, Opciones, string, string, number]>([
    ["a stranger the platform does not list", {}, "l1", "x", 1],
    ["a signal for another call", {}, "l9", "a", 0],
    ["my own id", {}, "l1", "b", 0],
    ["no call at all", { actual: null }, "l1", "a", 0],
    ["a user the platform lists in another call", { activa: llamada(["a", "b", "x"], { id: "l9" }) }, "l1", "x", 1],
  ])("%s: no microphone, no peer, no answer", async (_caso, o, id, de, consultas) => {
    const { malla, h } = montar({ yo: "b", actual: llamada(["a", "b"]), ...o });
    await malla.manejarSenal(id, de, { tipo: "oferta", sdp: "v=0 oferta" });
    await malla.manejarSenal(id, de, { tipo: "ice", c: candidatoFalso(1) });
    expect(h.aperturas).toBe(0);
    expect(pcs()).toHaveLength(0);
    expect(h.mandados).toEqual([]);
    expect(h.remotos).toEqual([]);
    expect(h.activas).toBe(consultas);
  });

  it("a joiner whose offer overtakes the participants frame is answered once the platform lists them", async () => {
    const { malla, h } = montar({ yo: "b", actual: llamada(["a", "b"]), activa: llamada(["a", "b", "c"]) });
    await malla.manejarSenal("l1", "c", { tipo: "oferta", sdp: "v=0 oferta de c" });
    expect(senales(h.mandados)).toEqual(["c:respuesta"]);
    expect(h.remotos).toEqual(["c"]);
  });

  it("the platform is asked once for strangers' offers arriving together", async () => {
    const { malla, h } = montar({ yo: "b", actual: llamada(["a", "b"]) });
    await Promise.all(["x", "y", "z"].map((de) => malla.manejarSenal("l1", de, { tipo: "oferta", sdp: "v=0 oferta" })));
    expect(h.activas).toBe(1);
    expect(pcs()).toHaveLength(0);
  });

  it.each<[string, Senal]>([
    ["an answer", { tipo: "respuesta", sdp: "v=0 respuesta" }],
    ["a candidate", { tipo: "ice", c: candidatoFalso(1) }],
    ["capabilities", { tipo: "capacidades", pantalla: true }],
    ["a share mark", { tipo: "pantalla", activa: true }],
  ])("%s from a participant without a peer is dropped", async (_caso, datos) => {
    const { malla, h } = montar({ yo: "b", actual: llamada(["a", "b"]) });
    const ganchos = { senales: { capacidades: vi.fn(), pantalla: vi.fn() } };
    malla.enganchar(ganchos);
    await malla.manejarSenal("l1", "a", datos);
    expect(pcs()).toHaveLength(0);
    expect(h.mandados).toEqual([]);
    expect(ganchos.senales.capacidades).not.toHaveBeenCalled();
    expect(ganchos.senales.pantalla).not.toHaveBeenCalled();
  });

  it("a microphone that cannot open leaves the offer unanswered, and a later one is still handled", async () => {
    const { malla, h, entorno } = montar({ yo: "b", actual: llamada(["a", "b"]), micFalla: true });
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta 1" });
    expect([pcs().length, h.mandados.length]).toEqual([0, 0]);
    entorno.abrirMicrofono = async () => comoFlujo(h.microfono);
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta 2" });
    expect(senales(h.mandados)).toEqual(["a:respuesta"]);
  });
});

describe("candidates", () => {
  it("those before the answer are held, then added in arrival order; later ones at once", async () => {
    const { malla, h } = montar();
    await malla.ponerEnPaso(h.actual!);
    const [pc] = pcs();
    for (const n of [1, 2]) await malla.manejarSenal("l1", "b", { tipo: "ice", c: candidatoFalso(n) });
    expect(pc.candidatos).toEqual([]);
    expect(pc.registro.filter((r) => r.startsWith("addIceCandidate"))).toEqual([]);
    await malla.manejarSenal("l1", "b", { tipo: "respuesta", sdp: "v=0 respuesta" });
    await malla.manejarSenal("l1", "b", { tipo: "ice", c: candidatoFalso(3) });
    expect(pc.candidatos).toEqual([candidatoFalso(1), candidatoFalso(2), candidatoFalso(3)]);
  });

  it("those arriving while the offer waits for the microphone follow it, in order", async () => {
    const { malla, h, entorno } = montar({ yo: "b", actual: llamada(["a", "b"]) });
    const abierto = diferido<void>();
    entorno.abrirMicrofono = async () => {
      await abierto.promesa;
      return comoFlujo(h.microfono);
    };
    const pasos = [
      malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta" }),
      malla.manejarSenal("l1", "a", { tipo: "ice", c: candidatoFalso(1) }),
      malla.manejarSenal("l1", "a", { tipo: "ice", c: candidatoFalso(2) }),
    ];
    await vaciar();
    abierto.resolver();
    await Promise.all(pasos);
    const [pc] = pcs();
    expect(pc.registro.filter((r) => /Description|IceCandidate/.test(r))).toEqual([
      "setRemoteDescription:offer",
      "setLocalDescription:answer",
      `addIceCandidate:${candidatoFalso(1).candidate}`,
      `addIceCandidate:${candidatoFalso(2).candidate}`,
    ]);
  });

  it("one the engine refuses does not stop the rest", async () => {
    const { malla, h } = montar();
    await malla.ponerEnPaso(h.actual!);
    const [pc] = pcs();
    await malla.manejarSenal("l1", "b", { tipo: "ice", c: candidatoFalso(1) });
    await malla.manejarSenal("l1", "b", { tipo: "ice", c: candidatoFalso(2) });
    pc.fallar("addIceCandidate", new DOMException("bad candidate", "OperationError"));
    await malla.manejarSenal("l1", "b", { tipo: "respuesta", sdp: "v=0 respuesta" });
    expect(pc.candidatos).toEqual([candidatoFalso(2)]);
  });

  it("my own go to the peer as their JSON form, with no end mark", async () => {
    const { malla, h } = montar();
    await malla.ponerEnPaso(h.actual!);
    const [pc] = pcs();
    pc.candidatoLocal(candidatoFalso(7));
    pc.candidatoLocal({ candidate: "", sdpMid: "0", sdpMLineIndex: 0 });
    expect(h.mandados.slice(-1)[0]).toEqual({
      tipo: "llamada_senal",
      llamada: "l1",
      para: "b",
      datos: { tipo: "ice", c: candidatoFalso(7) },
    });
    expect(senales(h.mandados)).toEqual(["b:oferta", "b:ice"]);
  });
});

describe("offers that cross", () => {
  // The higher id's way out of a collision: drop its offer, answer theirs, offer again.
  const CEDER_Y_VOLVER_A_OFRECER = [
    "setLocalDescription:rollback",
    "setRemoteDescription:offer",
    "setLocalDescription:answer",
    "setLocalDescription:offer",
  ];

  it("the higher id rolls its own back, answers the other's, then offers again what it had to offer", async () => {
    const { malla, h, pc } = await conParB();
    await malla.renegociar("a");
    expect(pc.signalingState).toBe("have-local-offer");
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta 2 de a" });
    await vaciar();
    expect(pc.registro.slice(-4)).toEqual(CEDER_Y_VOLVER_A_OFRECER);
    expect(senales(h.mandados)).toEqual(["a:respuesta", "a:oferta", "a:respuesta", "a:oferta"]);
    await malla.manejarSenal("l1", "a", { tipo: "respuesta", sdp: "v=0 respuesta a la nueva" });
    expect(pc.signalingState).toBe("stable");
    // A second copy of that answer changes nothing.
    await malla.manejarSenal("l1", "a", { tipo: "respuesta", sdp: "v=0 respuesta a la nueva" });
    expect(pc.registro.filter((r) => r === "setRemoteDescription:answer")).toHaveLength(1);
    expect(pc.signalingState).toBe("stable");
  });

  it("the lower id ignores the other's offer and its candidates, and takes the answer to its own", async () => {
    const { malla, h, pc } = await conParA();
    await malla.renegociar("b");
    const antes = pc.registro.length;
    await malla.manejarSenal("l1", "b", { tipo: "oferta", sdp: "v=0 oferta de b" });
    await malla.manejarSenal("l1", "b", { tipo: "ice", c: candidatoFalso(1) });
    expect(pc.registro.slice(antes)).toEqual([]);
    expect(senales(h.mandados)).toEqual(["b:oferta", "b:oferta"]);
    await malla.manejarSenal("l1", "b", { tipo: "respuesta", sdp: "v=0 respuesta a la 2" });
    await malla.manejarSenal("l1", "b", { tipo: "ice", c: candidatoFalso(2) });
    expect(pc.signalingState).toBe("stable");
    expect(pc.candidatos).toEqual([candidatoFalso(2)]);
  });

  it("an offer arriving while mine is still being made waits for it, then collides", async () => {
    const { malla, h, pc } = await conParB();
    const soltar = pc.retener("setLocalDescription");
    const mia = malla.renegociar("a");
    const suya = malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta 2 de a" });
    await vaciar();
    soltar();
    await Promise.all([mia, suya]);
    await vaciar();
    expect(pc.registro.slice(-5)).toEqual(["setLocalDescription:offer", ...CEDER_Y_VOLVER_A_OFRECER]);
    expect(senales(h.mandados)).toEqual(["a:respuesta", "a:oferta", "a:respuesta", "a:oferta"]);
  });

  it.each<[string, () => Promise<{ pc: PcFalsa; malla: ReturnType<typeof crearMalla> }>, string]>([
    ["already answered", conParA, "b"],
    ["never offered", conParB, "a"],
  ])("an answer when no offer of mine waits (%s) is not applied", async (_caso, armar, otro) => {
    const { pc, malla } = await armar();
    const antes = pc.registro.length;
    await malla.manejarSenal("l1", otro, { tipo: "respuesta", sdp: "v=0 respuesta de más" });
    expect(pc.registro.slice(antes)).toEqual([]);
    expect(pc.signalingState).toBe("stable");
  });

  it("an offer of theirs the engine could not answer is not answered by my next offer", async () => {
    const { malla, h, entorno } = montar({ yo: "b", actual: llamada(["a", "b"]) });
    entorno.RTCPeerConnection = pcQue((pc) => pc.fallar("setLocalDescription", new Error("no")));
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta de a" });
    const [pc] = pcs();
    expect(pc.signalingState).toBe("have-remote-offer");
    await malla.renegociar("a");
    expect([pc.registro.filter((r) => r.startsWith("setLocalDescription")), senales(h.mandados)]).toEqual([
      ["setLocalDescription:answer"],
      [],
    ]);
  });

  it("renegotiating a user without a peer makes none", async () => {
    const { malla, h } = montar();
    await malla.renegociar("b");
    expect([pcs().length, h.mandados.length]).toEqual([0, 0]);
  });
});

describe("a connection that drops", () => {
  it.each<[string, string, RTCPeerConnectionState, boolean]>([
    ["the lower id restarts a failed connection", "a", "failed", true],
    ["the higher id waits for it", "b", "failed", false],
    ["a disconnection is not restarted", "a", "disconnected", false],
  ])("%s", async (_caso, yo, estado, reinicia) => {
    const { malla, pc, h } = yo === "a" ? await conParA() : await conParB();
    pc.conexion("connected");
    const antes = h.mandados.length;
    pc.conexion(estado);
    await vaciar();
    expect(senales(h.mandados.slice(antes))).toEqual(reinicia ? [`${yo === "a" ? "b" : "a"}:oferta`] : []);
    expect(pc.registro.includes("restartIce")).toBe(reinicia);
    expect(malla.niveles().size).toBe(1);
  });

  /** Lets the timers due in that time and the offers they start run. */
  const pasar = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms);
    await vi.advanceTimersByTimeAsync(0);
  };
  const reinicios = (pc: PcFalsa) => pc.registro.filter((r) => r === "restartIce").length;

  // A drop of the media path (a Wi-Fi roam, a network switch) while the socket stays up. The engine reports
  // `failed` only some 30 s in: the lower id restarts well before, and nobody gives the pair up by then.
  it.each<{ caso: string; yo: "a" | "b"; tipo: LlamadaActual["tipo"]; guion: [number, RTCPeerConnectionState][] }>([
    { caso: "group, down 20 s", yo: "a", tipo: "grupo", guion: [[20_000, "connected"]] },
    { caso: "direct, down 20 s", yo: "a", tipo: "directa", guion: [[20_000, "connected"]] },
    {
      caso: "group, failed at 30 s",
      yo: "a",
      tipo: "grupo",
      guion: [
        [30_000, "failed"],
        [33_000, "connected"],
      ],
    },
    {
      caso: "the higher id, failed at 30 s",
      yo: "b",
      tipo: "directa",
      guion: [
        [30_000, "failed"],
        [33_000, "connected"],
      ],
    },
  ])("$caso: the peer is kept and only the lower id restarts ICE", async ({ yo, tipo, guion }) => {
    vi.useFakeTimers();
    const { h, pc, malla } =
      yo === "a"
        ? await conParA({ actual: llamada(["a", "b"], { tipo }) })
        : await conParB({ actual: llamada(["a", "b"], { tipo }) });
    pc.conexion("connected");
    pc.conexion("disconnected");
    await pasar(ESPERA_REINICIO_MS - 1);
    expect(reinicios(pc)).toBe(0);
    await pasar(1);
    expect(reinicios(pc)).toBe(yo === "a" ? 1 : 0);
    let pasado = ESPERA_REINICIO_MS;
    for (const [en, estado] of guion) {
      await pasar(en - pasado);
      pasado = en;
      const antes = reinicios(pc);
      pc.conexion(estado);
      await pasar(0);
      // `failed` restarts at once, still on the same connection.
      if (estado === "failed") expect(reinicios(pc) - antes).toBe(yo === "a" ? 1 : 0);
    }
    const hechos = reinicios(pc);
    await pasar(3 * PLAZO_RECONEXION_MS);
    expect(reinicios(pc)).toBe(hechos);
    expect([pc.signalingState === "closed", h.colgadas, h.quitados, pcs().length, malla.usuarios()]).toEqual([
      false,
      0,
      [],
      1,
      [yo === "a" ? "b" : "a"],
    ]);
    if (yo === "b") expect(senales(h.mandados).filter((x) => x.endsWith(":oferta"))).toEqual([]);
  });

  it.each<[string, LlamadaActual["tipo"], number]>([
    ["a direct call is left", "directa", 1],
    ["a group call keeps the pair: the lower id offers from a new connection", "grupo", 0],
  ])("down past the deadline: %s", async (_caso, tipo, colgadas) => {
    vi.useFakeTimers();
    const { h, pc, malla } = await conParA({ actual: llamada(["a", "b"], { tipo }) });
    pc.conexion("connected");
    pc.conexion("disconnected");
    await pasar(PLAZO_RECONEXION_MS - 1);
    expect([pc.signalingState === "closed", h.colgadas]).toEqual([false, 0]);
    const antes = senales(h.mandados).length;
    await pasar(1);
    expect([pc.signalingState, h.colgadas, h.quitados]).toEqual(["closed", colgadas, ["b"]]);
    if (tipo === "directa") {
      expect([pcs().length, senales(h.mandados).length]).toEqual([1, antes]);
      return;
    }
    const nueva = pcs()[1];
    expect(senales(h.mandados).slice(antes)).toEqual(["b:oferta"]);
    expect(nueva.registro.filter(ofertaOReinicio)).toEqual(["setLocalDescription:offer"]);
    expect(malla.usuarios()).toEqual(["b"]);
  });

  it("the higher id takes the new connection's offer even while its old one is still there", async () => {
    vi.useFakeTimers();
    const { h, pc, malla } = await conParB({ actual: llamada(["a", "b"], { tipo: "grupo" }) });
    pc.conexion("connected");
    pc.conexion("disconnected");
    await pasar(PLAZO_RECONEXION_MS - 5_000);
    // Its transport is another's: the old connection refuses the description.
    pc.fallar("setRemoteDescription", new Error("fingerprint changed"));
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta de una conexión nueva" });
    const [, nueva] = pcs();
    expect([pc.signalingState, nueva?.signalingState, h.quitados]).toEqual(["closed", "stable", ["a"]]);
    expect(senales(h.mandados).filter((x) => !x.endsWith("capacidades"))).toEqual(["a:respuesta", "a:respuesta"]);
    nueva.conexion("connected");
    await pasar(PLAZO_RECONEXION_MS);
    expect([h.colgadas, malla.usuarios(), nueva.signalingState]).toEqual([0, ["a"], "stable"]);
  });

  it("a refused offer on a connection that is up is not taken as a new one", async () => {
    const { h, pc, malla } = await conParB();
    pc.conexion("connected");
    pc.fallar("setRemoteDescription", new Error("bad sdp"));
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 mala" });
    expect([pcs().length, pc.signalingState, h.quitados]).toEqual([1, "stable", []]);
    expect(senales(h.mandados).filter((x) => !x.endsWith("capacidades"))).toEqual(["a:respuesta"]);
  });

  it("a peer closed before the deadline leaves nothing to do at it", async () => {
    vi.useFakeTimers();
    const { h, pc, malla } = await conParA({ actual: llamada(["a", "b"], { tipo: "directa" }) });
    pc.conexion("failed");
    malla.cerrarPar("b");
    vi.advanceTimersByTime(PLAZO_PAR_CAIDO_MS);
    expect([h.colgadas, h.quitados]).toEqual([0, ["b"]]);
  });
});

describe("a connection that never comes up", () => {
  /** Lets the deadline's timer and the offer it starts run. */
  const pasar = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms);
    await vi.advanceTimersByTimeAsync(0);
  };

  it("my first offer lost on the way is made again with an ICE restart at the deadline, and that one connects", async () => {
    vi.useFakeTimers();
    const { malla, h } = montar({ actual: llamada(["a", "b"], { tipo: "directa" }) });
    await malla.ponerEnPaso(h.actual!);
    const [pc] = pcs();
    await pasar(PLAZO_PAR_CAIDO_MS - 1);
    expect([senales(h.mandados), pc.connectionState]).toEqual([["b:oferta"], "new"]);
    await pasar(1);
    expect(senales(h.mandados)).toEqual(["b:oferta", "b:oferta"]);
    expect(pc.registro.filter(ofertaOReinicio)).toEqual([
      "setLocalDescription:offer",
      "restartIce",
      "setLocalDescription:offer",
    ]);
    expect(ofertasMandadas(h.mandados)).toEqual(["v=0 oferta 1", "v=0 oferta 2 reinicio"]);
    await malla.manejarSenal("l1", "b", { tipo: "respuesta", sdp: "v=0 respuesta a la segunda" });
    pc.conexion("connecting");
    pc.conexion("connected");
    await pasar(3 * PLAZO_PAR_CAIDO_MS);
    expect([pc.signalingState, h.colgadas, h.quitados, senales(h.mandados).length]).toEqual(["stable", 0, [], 3]);
  });

  it.each<[string, LlamadaActual["tipo"], number]>([
    ["a direct call is left", "directa", 1],
    ["a group call starts the pair over", "grupo", 0],
  ])("lost twice, the peer is given up: %s", async (_caso, tipo, colgadas) => {
    vi.useFakeTimers();
    const { malla, h } = montar({ actual: llamada(["a", "b"], { tipo }) });
    await malla.ponerEnPaso(h.actual!);
    const [pc] = pcs();
    // The re-sync at a reconnection offers again too: it does not put the deadline off.
    await pasar(PLAZO_PAR_CAIDO_MS / 2);
    await malla.ponerEnPaso(h.actual!);
    await pasar(PLAZO_PAR_CAIDO_MS / 2);
    pc.conexion("connecting");
    await pasar(PLAZO_PAR_CAIDO_MS - 1);
    expect([pc.signalingState, h.colgadas]).toEqual(["have-local-offer", 0]);
    await pasar(1);
    expect([pc.signalingState, h.colgadas, h.quitados]).toEqual(["closed", colgadas, ["b"]]);
    // A group offers once more, from a new connection; a direct call ended.
    const [, nueva] = pcs();
    expect([malla.usuarios(), nueva?.signalingState]).toEqual(
      tipo === "grupo" ? [["b"], "have-local-offer"] : [[], undefined],
    );
    expect(senales(h.mandados)).toEqual([
      "b:oferta",
      "b:oferta",
      "b:oferta",
      ...(tipo === "grupo" ? ["b:oferta"] : []),
    ]);
    expect(pc.registro.filter((r) => r === "restartIce")).toHaveLength(1);
  });

  it("the higher id never offers: it waits out the other's second offer, then gives up", async () => {
    vi.useFakeTimers();
    const { malla, h, pc } = await conParB({ actual: llamada(["a", "b"], { tipo: "directa" }) });
    await pasar(PLAZO_PAR_CAIDO_MS);
    expect([senales(h.mandados), pc.signalingState, h.colgadas]).toEqual([["a:respuesta"], "stable", 0]);
    // The lower id's second offer comes late in that time, and is answered.
    await pasar(PLAZO_PAR_CAIDO_MS - 1_000);
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 segunda oferta de a" });
    expect(senales(h.mandados)).toEqual(["a:respuesta", "a:respuesta"]);
    await pasar(1_000);
    expect([pc.signalingState, h.colgadas, h.quitados]).toEqual(["closed", 1, ["a"]]);
  });

  it("a connected peer renegotiating is not given up for staying connected", async () => {
    vi.useFakeTimers();
    const { malla, h, pc } = await conParA({ actual: llamada(["a", "b"], { tipo: "directa" }) });
    pc.conexion("connected");
    await malla.renegociar("b");
    await pasar(3 * PLAZO_PAR_CAIDO_MS);
    expect([pc.signalingState, h.colgadas, h.quitados]).toEqual(["have-local-offer", 0, []]);
  });

  it("a first offer lost with the higher id's peer: the second one makes the peer and both connect", async () => {
    vi.useFakeTimers();
    const a = montar({ yo: "a", actual: llamada(["a", "b"], { tipo: "directa" }) });
    const b = montar({ yo: "b", actual: llamada(["a", "b"], { tipo: "directa" }) });
    await a.malla.ponerEnPaso(a.h.actual!);
    // The first offer never reaches b. The second does, and b's answer reaches a.
    await pasar(PLAZO_PAR_CAIDO_MS);
    const oferta = a.h.mandados.filter((m) => m.tipo === "llamada_senal").slice(-1)[0].datos as Senal;
    await b.malla.manejarSenal("l1", "a", oferta);
    const respuesta = b.h.mandados.filter((m) => m.tipo === "llamada_senal").slice(-1)[0].datos as Senal;
    expect([oferta.tipo, respuesta.tipo]).toEqual(["oferta", "respuesta"]);
    await a.malla.manejarSenal("l1", "b", respuesta);
    const [pcA, pcB] = pcs();
    for (const pc of [pcA, pcB]) pc.conexion("connected");
    await pasar(3 * PLAZO_PAR_CAIDO_MS);
    expect([pcA.signalingState, pcB.signalingState, a.h.colgadas + b.h.colgadas]).toEqual(["stable", "stable", 0]);
  });
});

describe("the connection's state reaches the store and the share", () => {
  it("capabilities once per coming up, the remote entry marked each change", async () => {
    const { h, pc, malla } = await conParA();
    const alConectar = vi.fn();
    malla.enganchar({ alConectar });
    for (const e of ["connecting", "connected", "connected", "disconnected", "connected"] as const) pc.conexion(e);
    expect(senales(h.mandados)).toEqual(["b:oferta", "b:capacidades", "b:capacidades"]);
    expect(h.mandados.find((m) => (m.datos as Senal).tipo === "capacidades")?.datos).toEqual({
      tipo: "capacidades",
      pantalla: true,
    });
    expect(h.conectados).toEqual([
      ["b", true],
      ["b", false],
      ["b", true],
    ]);
    expect(alConectar.mock.calls).toEqual([["b"], ["b"]]);
  });

  it("the share's signals go to the hooks, and stop once unhooked", async () => {
    const { pc, malla } = await conParA();
    pc.conexion("connected");
    const ganchos = { senales: { capacidades: vi.fn(), pantalla: vi.fn() } } satisfies GanchosMalla;
    const soltar = malla.enganchar(ganchos);
    await malla.manejarSenal("l1", "b", { tipo: "capacidades", pantalla: true });
    await malla.manejarSenal("l1", "b", { tipo: "pantalla", activa: true });
    soltar();
    await malla.manejarSenal("l1", "b", { tipo: "pantalla", activa: false });
    expect(ganchos.senales.capacidades.mock.calls).toEqual([["b", { tipo: "capacidades", pantalla: true }]]);
    expect(ganchos.senales.pantalla.mock.calls).toEqual([["b", { tipo: "pantalla", activa: true }]]);
  });
});

describe("what a peer receives", () => {
  it("audio plays in the peer's element and feeds its meter; a refused play is no fault", async () => {
    const { h, pc, malla } = await conParA();
    const audio = h.audios[0] as AudioFalso;
    audio.fallaPlay = new DOMException("autoplay", "NotAllowedError");
    const flujo = new FlujoFalso();
    pc.pistaRecibida(flujo.pistas[0], [flujo]);
    await vaciar();
    expect([audio.srcObject, audio.reproducciones]).toEqual([flujo, 1]);
    expect(h.medidores.map((m) => m.flujo)).toEqual([flujo]);
    expect(malla.niveles()).toEqual(new Map([["b", 0.5]]));
  });

  it("a track without a stream plays in a stream of its own", async () => {
    class FlujoDePistas extends FlujoFalso {}
    vi.stubGlobal("MediaStream", FlujoDePistas);
    const { h, pc } = await conParA();
    const pista = new PistaFalsa();
    pc.pistaRecibida(pista, []);
    const audio = h.audios[0] as AudioFalso;
    expect(audio.srcObject).toBeInstanceOf(FlujoDePistas);
    expect(audio.srcObject?.pistas).toEqual([pista]);
  });

  it("video is no sound: it goes to the share's hook and the element keeps its stream", async () => {
    const { h, pc, malla } = await conParA();
    const alPista = vi.fn();
    malla.enganchar({ alPista });
    const flujo = new FlujoFalso([new PistaFalsa("video")]);
    pc.pistaRecibida(flujo.pistas[0], [flujo]);
    expect(alPista.mock.calls).toEqual([["b", flujo.pistas[0], [flujo]]]);
    expect(h.audios[0].srcObject).toBeNull();
    expect(h.medidores).toEqual([]);
  });
});

describe("devices, volume and closing", () => {
  it("a new microphone track replaces the old one on every peer without a new connection", async () => {
    const { malla, h } = montar({ actual: llamada(["a", "b", "c"]) });
    await malla.ponerEnPaso(h.actual!);
    const [pcB, pcC] = pcs();
    pcB.emisores[0].falla = new DOMException("gone", "InvalidStateError");
    const nueva = new PistaFalsa("audio", "Fake Audio Input 2");
    await malla.reemplazarPistaMic(comoPista(nueva));
    expect(pcC.emisores[0].track).toBe(nueva);
    expect(pcs()).toHaveLength(2);
    expect([pcB.signalingState, pcC.signalingState]).toEqual(["have-local-offer", "have-local-offer"]);
  });

  it("the output goes to every element, the default as the empty id; a refusal is no fault", async () => {
    const { malla, h } = montar({ actual: llamada(["a", "b", "c"]) });
    await malla.ponerEnPaso(h.actual!);
    const [b, c] = h.audios as AudioFalso[];
    b.fallaSalida = new DOMException("no device", "NotFoundError");
    malla.ponerSalida("altavoz-2");
    malla.ponerSalida(null);
    await vaciar();
    expect([b.salidas, c.salidas]).toEqual([[], ["altavoz-2", ""]]);
  });

  it.each<[number, number]>([
    [0.3, 0.3],
    [1.5, 1],
    [-0.2, 0],
    [Number.NaN, 0.4],
  ])("volume %s plays at %s", async (valor, oido) => {
    const { malla, h } = montar();
    await malla.ponerEnPaso(h.actual!);
    malla.ponerVolumen("b", valor);
    malla.ponerVolumen("nadie", 0.1);
    expect(h.audios[0].volume).toBe(oido);
  });

  it("closing a peer detaches its sound, releases its meter and removes its entry, once", async () => {
    const { h, pc, malla } = await conParA();
    const alCerrarPar = vi.fn();
    malla.enganchar({ alCerrarPar });
    const flujo = new FlujoFalso();
    pc.pistaRecibida(flujo.pistas[0], [flujo]);
    malla.cerrarPar("b");
    malla.cerrarPar("b");
    expect([pc.signalingState, h.audios[0].srcObject, h.medidores[0].soltado]).toEqual(["closed", null, true]);
    expect([h.quitados, alCerrarPar.mock.calls]).toEqual([["b"], [["b"]]]);
    // A late signal of the closed peer finds nothing.
    await malla.manejarSenal("l1", "b", { tipo: "ice", c: candidatoFalso(1) });
    expect(pc.candidatos).toEqual([]);
  });

  it("closing everything while an offer waits for the microphone leaves no peer behind", async () => {
    const { malla, h, entorno } = montar({ yo: "b", actual: llamada(["a", "b"]) });
    const abierto = diferido<void>();
    entorno.abrirMicrofono = async () => {
      await abierto.promesa;
      return comoFlujo(h.microfono);
    };
    const senal = malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta" });
    await vaciar();
    malla.cerrarTodo();
    abierto.resolver();
    await senal;
    expect([pcs().length, h.mandados.length, h.remotos.length]).toEqual([0, 0, 0]);
  });
});

describe("nothing of a session reaches the console", () => {
  it("failures quoting descriptions and credentials are dropped silently, and the next signal still runs", async () => {
    const consola = (["log", "info", "warn", "error", "debug"] as const).map((m) =>
      vi.spyOn(console, m).mockImplementation(() => {}),
    );
    const { malla, h, pc } = await conParB();
    const sdp = "Failed to parse SessionDescription. a=ice-pwd:secreto1234 a=fingerprint:sha-256 AB:CD";
    pc.fallar("setRemoteDescription", new DOMException(sdp, "OperationError"));
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 a=ice-pwd:secreto1234" });
    pc.fallar("addIceCandidate", new DOMException(`bad ${candidatoFalso(1).candidate}`, "OperationError"));
    await malla.manejarSenal("l1", "a", { tipo: "ice", c: candidatoFalso(1) });
    pc.fallar("setLocalDescription", new DOMException(sdp, "OperationError"));
    await malla.renegociar("a");
    await malla.manejarSenal("l1", "a", { tipo: "oferta", sdp: "v=0 oferta 3" });
    expect(senales(h.mandados)).toEqual(["a:respuesta", "a:respuesta"]);
    for (const espia of consola) expect(espia).not.toHaveBeenCalled();
  });
});
