// Two users' call stores over the real mesh, their signals carried between them as the platform relays
// them: the call set up end to end, mute told across, a stranger kept out, the hang-up closing both sides.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RETENER_VISTAS_MS } from "../../../../src/comunidad/llamadas/llamadasVoz";
import type { Senal } from "../../../../src/comunidad/llamadas/tiposLlamada";
import { diferido } from "../../../shellFalso";
import { PcFalsa, candidatoFalso, comoClasePc, reiniciarFalsosLlamada } from "./falsosLlamada";
import { SECRETO_TURN, errorApi, registro, vaciar } from "./entornoVozFalso";
import { repartir, usuario } from "./usuariosConMalla";

beforeEach(() => reiniciarFalsosLlamada());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a direct call between two stores", () => {
  it("rings, is answered, connects, carries mute, keeps a stranger out and ends on both sides", async () => {
    const consola = (["log", "info", "warn", "error", "debug"] as const).map((m) =>
      vi.spyOn(console, m).mockImplementation(() => {}),
    );
    const ana = usuario("a", "Ana");
    const bruno = usuario("b", "Bruno");
    const solo = registro({ id: "L1", de: "a", deUsuario: "Ana", participantes: ["a"] });
    const ambos = { ...solo, participantes: ["a", "b"] };
    ana.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: solo }));
    bruno.plataforma.poner("POST /comunidad/llamadas/L1/unirse", () => ({ llamada: ambos }));

    await ana.voz.llamar({ para: "b" });
    expect(ana.voz.estado().actual).toMatchObject({ fase: "llamando" });
    bruno.recibir({ tipo: "llamada_entrante", llamada: solo });
    expect(bruno.voz.estado().entrantes.map((e) => e.titulo)).toEqual(["Ana"]);

    await bruno.voz.atender("L1");
    ana.recibir({ tipo: "llamada_participantes", llamada: ambos });
    await repartir([ana, bruno]);

    const [pcAna] = ana.pcs();
    const [pcBruno] = bruno.pcs();
    expect([ana.pcs().length, bruno.pcs().length]).toEqual([1, 1]);
    expect([pcAna.signalingState, pcBruno.signalingState]).toEqual(["stable", "stable"]);
    // The lower id made the offer.
    expect(pcAna.registro).toContain("setLocalDescription:offer");
    expect(pcBruno.registro).toContain("setRemoteDescription:offer");
    expect(ana.voz.estado()).toMatchObject({ actual: { fase: "en_curso" }, remotos: { b: { conectado: false } } });
    expect(Object.keys(bruno.voz.estado().remotos)).toEqual(["a"]);

    // The platform's servers go to the connection as given; candidates cross.
    expect(pcAna.configuracion?.iceServers).toEqual([{ urls: "turn:t", username: "u", credential: SECRETO_TURN }]);
    pcAna.candidatoLocal({ candidate: "candidate:1 1 udp 1 192.0.2.2 5000 typ host", sdpMid: "0" });
    await repartir([ana, bruno]);
    expect(pcBruno.candidatos.map((c) => c.candidate)).toEqual(["candidate:1 1 udp 1 192.0.2.2 5000 typ host"]);

    pcAna.conexion("connected");
    pcBruno.conexion("connected");
    expect(ana.voz.estado().remotos.b.conectado).toBe(true);
    expect(bruno.voz.estado().remotos.a.conectado).toBe(true);

    bruno.voz.silenciar(true);
    const estadoMandado = bruno.mandados.find((m) => m.tipo === "llamada_estado");
    expect(estadoMandado).toEqual({ tipo: "llamada_estado", llamada: "L1", silenciado: true });
    ana.recibir({ tipo: "llamada_estado", llamada: "L1", usuarioId: "b", silenciado: true });
    expect(ana.voz.estado().remotos.b.silenciado).toBe(true);

    // A stranger's offer for the same call gets no peer, no answer.
    bruno.recibir({ tipo: "llamada_senal", llamada: "L1", de: "z", datos: { tipo: "oferta", sdp: "v=0 z" } });
    await repartir([ana, bruno]);
    expect(bruno.pcs()).toHaveLength(1);
    expect(bruno.voz.estado().remotos.z).toBeUndefined();

    await bruno.voz.colgar();
    ana.recibir({ tipo: "llamada_terminada", llamada: "L1", motivo: "colgo" });
    expect(bruno.plataforma.pedidos().slice(-1)).toEqual(["POST /comunidad/llamadas/L1/salir"]);
    for (const u of [ana, bruno]) {
      expect(u.voz.estado()).toMatchObject({ actual: null, remotos: {}, entrantes: [] });
      expect(u.pcs().every((p) => p.signalingState === "closed")).toBe(true);
      expect(u.microfonosCerrados()).toBe(true);
    }
    for (const espia of consola) expect(espia).not.toHaveBeenCalled();
  });

  it("a live microphone switch reaches the peer's sending side", async () => {
    const ana = usuario("a", "Ana");
    const bruno = usuario("b", "Bruno");
    const ambos = registro({ id: "L1", de: "a", participantes: ["a", "b"] });
    ana.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: ambos }));
    bruno.plataforma.poner("POST /comunidad/llamadas/L1/unirse", () => ({ llamada: ambos }));
    await bruno.voz.atender("L1");
    await ana.voz.llamar({ para: "b" });
    await repartir([ana, bruno]);
    const [pcAna] = ana.pcs();
    await ana.voz.elegirMic("otro");
    const nueva = ana.medios.dados[1].pistas[0];
    expect(pcAna.getSenders().map((e) => e.track)).toEqual([nueva]);
    expect(ana.medios.dados[0].pistas[0].detenida).toBe(true);
  });

  it("a joiner's offer that comes before the participants frame is checked with the platform, then answered", async () => {
    const ana = usuario("a", "Ana");
    const cero = usuario("0", "Cero");
    const grupo = { tipo: "grupo" as const, grupo: "g1", grupoNombre: "Equipo", de: "a" };
    const antes = registro({ id: "G", ...grupo, participantes: ["a", "b"] });
    const despues = { ...antes, participantes: ["a", "b", "0"] };
    ana.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: antes }));
    ana.plataforma.poner("GET /comunidad/llamadas/activa", () => ({ llamada: despues }));
    cero.plataforma.poner("POST /comunidad/llamadas/G/unirse", () => ({ llamada: despues }));
    await ana.voz.llamar({ grupo: "g1" });
    await cero.voz.atender("G");
    await repartir([ana, cero]);
    expect(ana.plataforma.pedidos()).toContain("GET /comunidad/llamadas/activa");
    expect(ana.pcs().filter((p) => p.registro.includes("setLocalDescription:answer"))).toHaveLength(1);
    expect(
      cero
        .pcs()
        .map((p) => p.signalingState)
        .sort(),
    ).toEqual(["have-local-offer", "stable"]);
    expect(Object.keys(ana.voz.estado().remotos)).toContain("0");
  });
});

describe("the first offer made while the call rings", () => {
  it("is sent to the friend once they join; a ring ended unanswered closes it and the next call makes its own", async () => {
    const ana = usuario("a", "Ana");
    const bruno = usuario("b", "Bruno");
    const primera = registro({ id: "L1", de: "a", deUsuario: "Ana", participantes: ["a"] });
    ana.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: primera }));
    await ana.voz.llamar({ para: "b" });
    await repartir([ana, bruno]);
    const [hecha] = ana.pcs();
    expect(hecha.registro).toContain("setLocalDescription:offer");
    expect(ana.mandados.filter((m) => m.tipo === "llamada_senal")).toEqual([]);
    ana.recibir({ tipo: "llamada_terminada", llamada: "L1", motivo: null });
    await repartir([ana, bruno]);
    expect(hecha.registro).toContain("close");

    const segunda = { ...primera, id: "L2" };
    const ambos = { ...segunda, participantes: ["a", "b"] };
    ana.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: segunda }));
    bruno.plataforma.poner("POST /comunidad/llamadas/L2/unirse", () => ({ llamada: ambos }));
    await ana.voz.llamar({ para: "b" });
    bruno.recibir({ tipo: "llamada_entrante", llamada: segunda });
    await bruno.voz.atender("L2");
    ana.recibir({ tipo: "llamada_participantes", llamada: ambos });
    await repartir([ana, bruno]);
    expect([ana.pcs().length, bruno.pcs().length]).toEqual([2, 1]);
    const [, pcAna] = ana.pcs();
    expect(pcAna.registro.filter((r) => r === "setLocalDescription:offer")).toHaveLength(1);
    expect([pcAna.signalingState, bruno.pcs()[0].signalingState]).toEqual(["stable", "stable"]);
    expect(Object.keys(ana.voz.estado().remotos)).toEqual(["b"]);
  });
});

describe("signals that overtake my join's answer", () => {
  // The platform tells the others of my join as it answers me: the lower id's offer and candidates can reach
  // me before that answer does.
  it.each([
    ["answered, they are taken in order once I am in", "respondida"],
    ["refused, they go with it", "rechazada"],
    ["given up while on its way, they go with it", "colgada"],
  ])("the join %s", async (_c, final) => {
    const ana = usuario("a", "Ana");
    const bruno = usuario("b", "Bruno");
    const solo = registro({ id: "L1", de: "a", deUsuario: "Ana", participantes: ["a"] });
    const ambos = { ...solo, participantes: ["a", "b"] };
    ana.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: solo }));
    const union = diferido<unknown>();
    bruno.plataforma.poner("POST /comunidad/llamadas/L1/unirse", () => union.promesa);
    await ana.voz.llamar({ para: "b" });
    bruno.recibir({ tipo: "llamada_entrante", llamada: solo });
    const atendiendo = bruno.voz.atender("L1");
    await vaciar();

    ana.recibir({ tipo: "llamada_participantes", llamada: ambos });
    await new Promise((r) => setTimeout(r, 0));
    ana.pcs()[0].candidatoLocal({ candidate: "candidate:1 1 udp 1 192.0.2.2 5000 typ host", sdpMid: "0" });
    await vaciar();
    const senales = ana.mandados.splice(0).flatMap((m) => (m.tipo === "llamada_senal" ? [m.datos] : []));
    expect(senales).toMatchObject([{ tipo: "oferta" }, { tipo: "ice" }]);
    for (const datos of senales) bruno.recibir({ tipo: "llamada_senal", llamada: "L1", de: "a", datos });
    await vaciar();
    // Nothing is done with them before the answer: I am not in the call yet. My peer to Ana is made, bare.
    const hecho = () =>
      bruno.pcs().map((pc) => [pc.registro.filter((r) => /Description|close/.test(r)), pc.candidatos]);
    expect(hecho()).toEqual([[[], []]]);

    if (final === "respondida") union.resolver({ llamada: ambos });
    else if (final === "rechazada") union.rechazar(errorApi(409, "Llamada llena", { code: "llamada_llena" }));
    else {
      bruno.recibir({ tipo: "llamada_terminada", llamada: "L1", motivo: null });
      union.resolver({ llamada: ambos });
    }
    await atendiendo;
    await repartir([ana, bruno]);
    if (final !== "respondida") {
      expect(hecho()).toEqual([[["close"], []]]);
      return;
    }
    expect(bruno.pcs()).toHaveLength(1);
    const [pcBruno] = bruno.pcs();
    expect(pcBruno.registro.filter((r) => /Description/.test(r))).toEqual([
      "setRemoteDescription:offer",
      "setLocalDescription:answer",
    ]);
    expect(pcBruno.candidatos.map((c) => c.candidate)).toEqual(["candidate:1 1 udp 1 192.0.2.2 5000 typ host"]);
    expect(ana.pcs()[0].signalingState).toBe("stable");
  });
});

describe("mute told to whoever joins later", () => {
  // The muted side tells a joiner at once, and its offer follows: the mark may come before the joiner has
  // an entry for them, even before the joiner's own join has been answered.
  it.each([
    { mudo: "a", entra: "b", cuando: "while the join is answered" },
    { mudo: "a", entra: "b", cuando: "before the offer" },
    { mudo: "a", entra: "b", cuando: "after the offer" },
    { mudo: "b", entra: "a", cuando: "while the join is answered" },
    { mudo: "b", entra: "a", cuando: "before the offer" },
    { mudo: "b", entra: "a", cuando: "after the offer" },
  ])("muted $mudo, $entra joins, the mark arrives $cuando", async ({ mudo, entra, cuando }) => {
    const m = usuario(mudo, "Mudo");
    const j = usuario(entra, "Entra");
    const grupo = { id: "G", tipo: "grupo" as const, grupo: "g1", grupoNombre: "Equipo", de: mudo };
    const solo = registro({ ...grupo, participantes: [mudo] });
    const ambos = { ...solo, participantes: [mudo, entra] };
    m.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: solo }));
    const union = diferido<unknown>();
    j.plataforma.poner("POST /comunidad/llamadas/G/unirse", () => union.promesa);
    await m.voz.llamar({ grupo: "g1" });
    m.voz.silenciar(true);
    m.mandados.splice(0);

    j.recibir({ tipo: "llamada_entrante", llamada: solo });
    const atendiendo = j.voz.atender("G");
    await vaciar();
    m.recibir({ tipo: "llamada_participantes", llamada: ambos });
    const marca = m.mandados.find((x) => x.tipo === "llamada_estado");
    expect(marca).toEqual({ tipo: "llamada_estado", llamada: "G", silenciado: true });
    const entregar = () => j.recibir({ tipo: "llamada_estado", llamada: "G", usuarioId: mudo, silenciado: true });

    if (cuando === "while the join is answered") entregar();
    union.resolver({ llamada: ambos });
    await atendiendo;
    if (cuando === "before the offer") entregar();
    await repartir([m, j]);
    if (cuando === "after the offer") entregar();
    expect(j.voz.estado().remotos[mudo]).toMatchObject({ usuario: "…", silenciado: true });
  });

  it("a mark from an earlier call is not carried into the next one", async () => {
    const m = usuario("a", "Mudo");
    const j = usuario("b", "Entra");
    const viejo = registro({ id: "G", tipo: "grupo", grupo: "g1", de: "a", participantes: ["a", "b"] });
    const nuevo = { ...viejo, id: "H" };
    j.plataforma.poner("POST /comunidad/llamadas/G/unirse", () => ({ llamada: viejo }));
    j.plataforma.poner("POST /comunidad/llamadas/H/unirse", () => ({ llamada: nuevo }));
    m.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: nuevo }));
    await j.voz.atender("G");
    j.recibir({ tipo: "llamada_estado", llamada: "G", usuarioId: "a", silenciado: true });
    await j.voz.colgar();
    await j.voz.atender("H");
    await m.voz.llamar({ grupo: "g1" });
    await repartir([m, j]);
    expect(j.voz.estado().remotos.a).toMatchObject({ silenciado: false });
  });
});

describe("the views while the first descriptions are made", () => {
  /** Peers whose candidates come only when the test raises them. */
  class SinReunir extends PcFalsa {
    override reunir = false;
  }
  /** Peers whose first description is never set. */
  class SinDescripcion extends SinReunir {
    constructor(c?: RTCConfiguration) {
      super(c);
      this.retener("setLocalDescription");
    }
  }
  const solo = registro({ id: "L1", de: "b", deUsuario: "Bruno", participantes: ["b"] });
  const ambos = { ...solo, participantes: ["a", "b"] };

  /**
   * Me ("a", the lower id: I make the offer) about to be in a call with "b", and the views' notices, each with
   * the signals out by then.
   */
  async function armar(como: "answering" | "calling", Pc: typeof PcFalsa = SinReunir) {
    const ana = usuario("a", "Ana", { RTCPeerConnection: comoClasePc(Pc) });
    const mios = registro({ id: "L1", de: "a", participantes: ["a"] });
    ana.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: mios }));
    ana.plataforma.poner("POST /comunidad/llamadas/L1/unirse", () => ({ llamada: ambos }));
    if (como === "calling") await ana.voz.llamar({ para: "b" });
    else ana.recibir({ tipo: "llamada_entrante", llamada: solo });
    const oidos: string[][] = [];
    ana.voz.subscribe(() => {
      oidos.push(ana.mandados.flatMap((m) => (m.tipo === "llamada_senal" ? [(m.datos as Senal).tipo] : [])));
    });
    if (como === "calling")
      ana.recibir({ tipo: "llamada_participantes", llamada: { ...mios, participantes: ["a", "b"] } });
    else await ana.voz.atender("L1");
    await vaciar();
    return { ana, oidos, pc: () => PcFalsa.creadas[0] };
  }

  it.each(["answering", "calling"] as const)(
    "%s: the views hear of the call once its peer is connected, in one notice",
    async (como) => {
      const { ana, oidos, pc } = await armar(como);
      expect([oidos, ana.voz.estado().actual?.participantes]).toEqual([[], ["a", "b"]]);
      pc().candidatoLocal(candidatoFalso(1));
      pc().candidatoLocal(candidatoFalso(2));
      expect([oidos, ana.voz.estado().remotos.b?.conectado]).toEqual([[], false]);
      pc().conexion("connected");
      expect(oidos).toEqual([["oferta", "ice", "ice", "capacidades"]]);
      expect(ana.voz.estado()).toMatchObject({ actual: { fase: "en_curso" }, remotos: { b: { conectado: true } } });
    },
  );

  it("the candidates out but the peer never connected: they hear of it at the longest wait", async () => {
    vi.useFakeTimers();
    const { oidos, pc } = await armar("calling");
    pc().candidatoLocal(candidatoFalso(1));
    pc().conexion("connecting");
    await vi.advanceTimersByTimeAsync(RETENER_VISTAS_MS - 1);
    expect(oidos).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(oidos).toEqual([["oferta", "ice"]]);
  });

  it.each([
    ["no candidate ever comes", SinReunir],
    ["the offer is never made", SinDescripcion],
  ])("%s: they hear of it at the longest wait", async (_caso, Pc) => {
    vi.useFakeTimers();
    const { ana, oidos } = await armar("answering", Pc);
    await vi.advanceTimersByTimeAsync(RETENER_VISTAS_MS - 1);
    expect(oidos).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(oidos).toHaveLength(1);
    expect(ana.voz.estado().actual?.id).toBe("L1");
  });

  it("a call left while its offer is made: they hear of it at once", async () => {
    const { ana, oidos } = await armar("answering", SinDescripcion);
    expect(oidos).toEqual([]);
    void ana.voz.colgar();
    expect([oidos, ana.voz.estado().actual]).toEqual([[[]], null]);
  });

  describe("answering one who offers to me", () => {
    const suya = registro({ id: "L1", de: "b", deUsuario: "Bruno", participantes: ["b"] });
    const juntos = { ...suya, participantes: ["b", "c"] };

    /**
     * Me ("c", the higher id: "b" offers to me) answering, "b"'s offer coming before or after my join's answer
     * (or never), and the views' notices, each with the signals out by then.
     */
    async function atender(
      oferta: "before the answer" | "after the answer" | "never",
      marcoAntes = false,
      fin: "answered" | "refused" | "lost" = "answered",
    ) {
      const cami = usuario("c", "Cami", { RTCPeerConnection: comoClasePc(SinReunir) });
      const union = diferido<unknown>();
      cami.plataforma.poner("POST /comunidad/llamadas/L1/unirse", () => union.promesa);
      cami.recibir({ tipo: "llamada_entrante", llamada: suya });
      const oidos: string[][] = [];
      cami.voz.subscribe(() => {
        oidos.push(cami.mandados.flatMap((m) => (m.tipo === "llamada_senal" ? [(m.datos as Senal).tipo] : [])));
      });
      const ofrecer = () =>
        cami.recibir({ tipo: "llamada_senal", llamada: "L1", de: "b", datos: { tipo: "oferta", sdp: "v=0 b" } });
      const atendiendo = cami.voz.atender("L1");
      await vaciar();
      // The platform tells everyone in the call of my join as it answers me.
      if (marcoAntes) cami.recibir({ tipo: "llamada_participantes", llamada: juntos });
      if (oferta === "before the answer") ofrecer();
      if (fin === "answered") union.resolver({ llamada: juntos });
      else union.rechazar(fin === "refused" ? errorApi(409, "Llamada llena") : errorApi(502, "Bad gateway"));
      await atendiendo;
      await vaciar();
      if (oferta === "after the answer") ofrecer();
      await vaciar();
      return { cami, oidos };
    }

    it.each([
      { oferta: "before the answer", marcoAntes: false },
      { oferta: "after the answer", marcoAntes: false },
      { oferta: "before the answer", marcoAntes: true },
      { oferta: "after the answer", marcoAntes: true },
    ] as const)(
      "their offer $oferta, the participants frame before it: $marcoAntes; the views hear of the call once its peer is connected, in one notice",
      async ({ oferta, marcoAntes }) => {
        const { cami, oidos } = await atender(oferta, marcoAntes);
        const [pc] = PcFalsa.creadas;
        expect([PcFalsa.creadas.length, pc.signalingState]).toEqual([1, "stable"]);
        expect([oidos, cami.voz.estado().actual?.participantes]).toEqual([[], ["b", "c"]]);
        pc.candidatoLocal(candidatoFalso(1));
        expect([oidos, cami.mandados.filter((m) => m.tipo === "llamada_senal")]).toMatchObject([
          [],
          [{ datos: { tipo: "respuesta" } }, { datos: { tipo: "ice" } }],
        ]);
        pc.conexion("connected");
        expect(oidos).toEqual([["respuesta", "ice", "capacidades"]]);
        expect(cami.voz.estado()).toMatchObject({ actual: { fase: "en_curso" }, remotos: { b: { conectado: true } } });
      },
    );

    it.each(["refused", "lost"] as const)(
      "my join's answer %s after the frames it brought: they hear at once that the card is gone",
      async (fin) => {
        const { cami, oidos } = await atender("before the answer", true, fin);
        expect([oidos, cami.voz.estado().entrantes, cami.voz.estado().actual]).toEqual([[[]], [], null]);
        expect(cami.plataforma.pedidos().slice(-1)).toEqual([
          fin === "lost" ? "POST /comunidad/llamadas/L1/salir" : "POST /comunidad/llamadas/L1/unirse",
        ]);
      },
    );

    it("their offer never comes: they hear of it at the longest wait", async () => {
      vi.useFakeTimers();
      const { cami, oidos } = await atender("never");
      await vi.advanceTimersByTimeAsync(RETENER_VISTAS_MS - 1);
      expect(oidos).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(oidos).toEqual([[]]);
      expect(cami.voz.estado()).toMatchObject({ actual: { id: "L1" }, remotos: {} });
    });

    it("the call left while their offer is awaited: they hear of it at once", async () => {
      const { cami, oidos } = await atender("never");
      void cami.voz.colgar();
      expect([oidos, cami.voz.estado().actual]).toEqual([[[]], null]);
    });
  });
});
