import { describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import { TEXTO_NO_DISPONIBLE } from "../../../src/cuenta/conexionTiempoReal";
import { amigoCrudo, apagada, listas, montarChatAmigos, perfil, solicitudCruda, vaciar, type Guion } from "./falsos";

describe("chatAmigos: reload", () => {
  it("keeps the profile and the four lists, and clears an earlier error", async () => {
    const { store } = montarChatAmigos({
      "GET /comunidad/amigos": listas({
        amigos: [amigoCrudo("ana")],
        recibidas: [solicitudCruda("s1", "Beto")],
        enviadas: [solicitudCruda("s2", "Caro")],
        bloqueados: [{ id: "x", usuario: "X" }],
      }),
    });
    store.interno.cambiar({ error: "viejo" });
    await store.recargar();
    const e = store.estado();
    expect(e.yo?.codigoAmigo).toBe("ABCD1234");
    expect([e.amigos[0].id, e.recibidas[0].id, e.enviadas[0].id, e.bloqueados[0].id]).toEqual(["ana", "s1", "s2", "x"]);
    expect(e.error).toBeNull();
  });

  it.each([
    ["service off while connected", apagada(), "conectado", "no_disponible", TEXTO_NO_DISPONIBLE.es],
    ["service off while stopped", apagada(), "apagado", "apagado", TEXTO_NO_DISPONIBLE.es],
    ["another failure", new ErrorApi(500, "Se cayó", {}), "conectado", "conectado", "Se cayó"],
    ["an answer of the wrong shape", { amigos: "no" }, "conectado", "conectado", null],
  ] as const)("%s: state and error set, lists kept, nothing thrown", async (_caso, falla, antes, conexion, error) => {
    const guion: Guion = { "GET /comunidad/amigos": listas({ amigos: [amigoCrudo("ana")] }) };
    const m = montarChatAmigos(guion);
    await m.store.recargar();
    m.conexion.poner({ conexion: antes });
    m.respuestas["GET /comunidad/amigos"] = falla;
    await expect(m.store.recargar()).resolves.toBeUndefined();
    const e = m.store.estado();
    expect(e.conexion).toBe(conexion);
    if (error === null) expect(e.error).toBeTruthy();
    else expect(e.error).toBe(error);
    expect(e.amigos.map((a) => a.id)).toEqual(["ana"]);
  });

  it("a slower earlier answer never overwrites a newer one", async () => {
    let soltarVieja: (v: unknown) => void = () => {};
    let llamada = 0;
    const m = montarChatAmigos({
      "GET /comunidad/amigos": () => {
        llamada += 1;
        if (llamada === 1) return new Promise((r) => (soltarVieja = r));
        return listas({ amigos: [amigoCrudo("nueva")] });
      },
    });
    const vieja = m.store.recargar();
    await m.store.recargar();
    soltarVieja(listas({ amigos: [amigoCrudo("vieja")] }));
    await vieja;
    expect(m.store.estado().amigos.map((a) => a.id)).toEqual(["nueva"]);
  });

  it("an answer that arrives after the stop does not bring the old session back", async () => {
    let soltar: (v: unknown) => void = () => {};
    const m = montarChatAmigos({ "GET /comunidad/amigos": () => new Promise((r) => (soltar = r)) });
    const pendiente = m.store.recargar();
    m.conexion.detener();
    soltar(listas({ amigos: [amigoCrudo("ana")] }));
    await pendiente;
    expect(m.store.estado().yo).toBeNull();
    expect(m.store.estado().amigos).toEqual([]);
  });
});

describe("chatAmigos: friend actions", () => {
  const RARO = "a/b?c#d";
  // A caller's object with more than the settings: only the known keys may be sent.
  const CAMBIOS_CON_EXTRA = { mostrarJugando: false, raro: 1 };
  it.each([
    ["solicitar", (s) => s.solicitar(RARO), "POST /comunidad/solicitudes", { usuarioId: RARO }],
    ["accept", (s) => s.responder(RARO, true), "POST /comunidad/solicitudes/a%2Fb%3Fc%23d/aceptar", undefined],
    ["decline", (s) => s.responder(RARO, false), "POST /comunidad/solicitudes/a%2Fb%3Fc%23d/rechazar", undefined],
    ["cancelar", (s) => s.cancelar(RARO), "DELETE /comunidad/solicitudes/a%2Fb%3Fc%23d", undefined],
    ["eliminarAmigo", (s) => s.eliminarAmigo(RARO), "DELETE /comunidad/amigos/a%2Fb%3Fc%23d", undefined],
    ["bloquear", (s) => s.bloquear(RARO), "POST /comunidad/bloqueos", { usuarioId: RARO }],
    ["desbloquear", (s) => s.desbloquear(RARO), "DELETE /comunidad/bloqueos/a%2Fb%3Fc%23d", undefined],
    [
      "privacidad (only the known keys)",
      (s) => s.privacidad(CAMBIOS_CON_EXTRA),
      "PATCH /comunidad/privacidad",
      { mostrarJugando: false },
    ],
  ] satisfies [string, (s: ReturnType<typeof montarChatAmigos>["store"]) => Promise<unknown>, string, unknown][])(
    "%s: its request with the id encoded, then a reload",
    async (_caso, accion, pedido, cuerpo) => {
      const m = montarChatAmigos();
      await accion(m.store);
      const hechos = m.pedidos();
      expect(hechos[0]).toEqual({ pedido, cuerpo });
      expect(hechos.slice(1).map((p) => p.pedido)).toEqual(["GET /comunidad/yo", "GET /comunidad/amigos"]);
    },
  );

  it("a failed action rejects with the platform's message and reloads nothing", async () => {
    const m = montarChatAmigos({ "DELETE /comunidad/amigos/ana": new ErrorApi(409, "No se pudo", {}) });
    await expect(m.store.eliminarAmigo("ana")).rejects.toThrow("No se pudo");
    expect(m.pedidos()).toHaveLength(1);
  });

  it("search trims and encodes the query and checks the answer", async () => {
    const m = montarChatAmigos({
      "GET /comunidad/buscar?q=ana%20%26%20co": { id: "ana", usuario: "Ana", relacion: "rara" },
    });
    await expect(m.store.buscar("  ana & co ")).resolves.toEqual({
      id: "ana",
      usuario: "Ana",
      relacion: "ninguna",
      aceptaSolicitudes: true,
    });
    m.respuestas["GET /comunidad/buscar?q=x"] = { usuario: "sin id" };
    await expect(m.store.buscar("x")).rejects.toMatchObject({ code: "respuesta_invalida" });
  });

  it.each([
    ["a message", "m1", false, { usuarioId: "u", motivo: "spam", avatar: false, mensajeId: "m1" }],
    ["a local copy's id is left out", "tmp-123", false, { usuarioId: "u", motivo: "spam", avatar: false }],
    ["the avatar", undefined, true, { usuarioId: "u", motivo: "spam", avatar: true }],
  ])("report of %s", async (_caso, mensajeId, avatar, cuerpo) => {
    const m = montarChatAmigos({ "POST /comunidad/reportes": { message: "Gracias" } });
    await expect(m.store.reportar("u", "spam", mensajeId, avatar)).resolves.toBe("Gracias");
    expect(m.pedidos()[0].cuerpo).toEqual(cuerpo);
  });

  it("removing or blocking a friend closes that chat window and brings the last one to front", async () => {
    const m = montarChatAmigos();
    m.store.interno.cambiar({ abiertos: ["a", "b", "c"], activo: "b" });
    await m.store.eliminarAmigo("b");
    expect(m.store.estado()).toMatchObject({ abiertos: ["a", "c"], activo: "c" });
    await m.store.bloquear("a");
    expect(m.store.estado()).toMatchObject({ abiertos: ["c"], activo: "c" });
  });

  it("the panel opens on the tab asked for and keeps it", () => {
    const { store } = montarChatAmigos();
    store.abrirPanel("solicitudes");
    expect([store.estado().panel, store.pestanaPanel]).toEqual([true, "solicitudes"]);
    store.alternarPanel();
    store.abrirPanel();
    expect([store.estado().panel, store.pestanaPanel]).toEqual([true, "solicitudes"]);
    store.cerrarPanel();
    expect(store.estado().panel).toBe(false);
  });
});

describe("chatAmigos: frames", () => {
  async function conAmigos(extra: Partial<Parameters<typeof montarChatAmigos>[1]> = {}) {
    const m = montarChatAmigos(
      {
        "GET /comunidad/amigos": listas({
          amigos: [amigoCrudo("ana", "desconectado", { ultimaConexion: "2026-01-01T10:00:00Z" }), amigoCrudo("beto")],
          bloqueados: [{ id: "malo", usuario: "Malo" }],
        }),
      },
      extra,
    );
    await m.store.recargar();
    return m;
  }
  const presencia = (usuarioId: unknown, estado: unknown, extra: Record<string, unknown> = {}) => ({
    tipo: "presencia",
    usuarioId,
    presencia: { estado, juego: null, movil: false },
    ...extra,
  });

  it("a friend coming online loses the last-seen time; going offline takes the frame's", async () => {
    const m = await conAmigos();
    m.conexion.recibir(presencia("ana", "conectado", { ultimaConexion: "2026-01-02T10:00:00Z" }));
    expect(m.store.estado().amigos[0].ultimaConexion).toBeUndefined();
    expect(m.entorno.alCambiarPresencia).toHaveBeenCalledWith(
      expect.objectContaining({ id: "ana" }),
      expect.objectContaining({ estado: "desconectado" }),
      expect.objectContaining({ estado: "conectado" }),
    );
    m.conexion.recibir(presencia("beto", "desconectado", { ultimaConexion: "2026-01-03T10:00:00Z" }));
    expect(m.store.estado().amigos[1]).toMatchObject({
      presencia: { estado: "desconectado" },
      ultimaConexion: "2026-01-03T10:00:00Z",
    });
  });

  it("a presence that arrives while the lists are on their way outlives their older answer", async () => {
    const m = await conAmigos();
    let soltar: (v: unknown) => void = () => {};
    const viejas = listas({ amigos: [amigoCrudo("ana", "desconectado"), amigoCrudo("beto", "desconectado")] });
    m.respuestas["GET /comunidad/amigos"] = () => new Promise((r) => (soltar = r));
    const recarga = m.store.recargar();
    m.conexion.recibir(presencia("ana", "conectado"));
    soltar(viejas);
    await recarga;
    expect(m.store.estado().amigos.map((a) => [a.id, a.presencia.estado])).toEqual([
      ["ana", "conectado"],
      ["beto", "desconectado"],
    ]);
    m.respuestas["GET /comunidad/amigos"] = viejas;
    await m.store.recargar();
    expect(m.store.estado().amigos[0].presencia.estado).toBe("desconectado");
  });

  it.each([
    ["a stranger's presence", presencia("otro", "conectado")],
    ["a blocked user's presence", presencia("malo", "conectado")],
    ["no user id", presencia(undefined, "conectado")],
    ["a numeric user id", presencia(7, "conectado")],
    ["a presence without a state", { tipo: "presencia", usuarioId: "ana", presencia: { juego: null } }],
    ["a presence that is a text", { tipo: "presencia", usuarioId: "ana", presencia: "conectado" }],
  ])("%s changes nothing", async (_caso, marco) => {
    const m = await conAmigos();
    const antes = m.store.estado();
    m.conexion.recibir(marco);
    expect(m.store.estado()).toBe(antes);
    expect(m.entorno.alCambiarPresencia).not.toHaveBeenCalled();
  });

  it("a game in a presence is kept only with its slug and name as texts", async () => {
    const m = await conAmigos();
    m.conexion.recibir({
      tipo: "presencia",
      usuarioId: "beto",
      presencia: { estado: "conectado", juego: { slug: 3 } },
    });
    expect(m.store.estado().amigos[1].presencia.juego).toBeNull();
    m.conexion.recibir({
      tipo: "presencia",
      usuarioId: "beto",
      presencia: { estado: "conectado", juego: { slug: "astro", nombre: "Astro" }, movil: "sí" },
    });
    expect(m.store.estado().amigos[1].presencia).toEqual({
      estado: "conectado",
      juego: { slug: "astro", nombre: "Astro" },
      movil: false,
    });
  });

  describe("amigos: a new received request", () => {
    async function conNuevas(nuevas: ReturnType<typeof solicitudCruda>[], extra = {}) {
      const m = await conAmigos(extra);
      m.respuestas["GET /comunidad/amigos"] = listas({ recibidas: nuevas });
      m.conexion.recibir({ tipo: "amigos" });
      await vaciar(10);
      return m;
    }

    it("notifies only the first new one, as a toast that opens the Requests tab, with the chime", async () => {
      const m = await conNuevas([solicitudCruda("s1", "Caro"), solicitudCruda("s2", "Dani")]);
      expect(m.entorno.nativa).toHaveBeenCalledWith(
        "Solicitud de amistad",
        "Caro te mandó una solicitud de amistad.",
        "solicitudes",
      );
      expect(m.entorno.avisar).toHaveBeenCalledTimes(1);
      const [texto, tipo, accion] = m.entorno.avisar.mock.calls[0] as unknown as [string, string, { hacer(): void }];
      expect([texto, tipo]).toEqual(["Caro te mandó una solicitud de amistad.", "ok"]);
      accion.hacer();
      expect([m.store.estado().panel, m.store.pestanaPanel]).toEqual([true, "solicitudes"]);
      expect(m.entorno.sonarMensaje).toHaveBeenCalledTimes(1);
    });

    it("a desktop notification replaces the toast", async () => {
      const m = await conNuevas([solicitudCruda("s1", "Caro")], { nativa: vi.fn(() => true) });
      expect(m.entorno.avisar).not.toHaveBeenCalled();
      expect(m.entorno.sonarMensaje).toHaveBeenCalledTimes(1);
    });

    it.each([
      ["the panel is open", (m: ReturnType<typeof montarChatAmigos>) => m.store.abrirPanel()],
      [
        "requests are switched off",
        (m: ReturnType<typeof montarChatAmigos>) => m.entorno.avisarSolicitudes.mockReturnValue(false),
      ],
      [
        "do-not-disturb holds friend alerts",
        (m: ReturnType<typeof montarChatAmigos>) => m.entorno.permiteAviso.mockReturnValue(false),
      ],
    ])("nothing when %s", async (_caso, preparar) => {
      const m = await conAmigos();
      preparar(m);
      m.respuestas["GET /comunidad/amigos"] = listas({ recibidas: [solicitudCruda("s1", "Caro")] });
      m.conexion.recibir({ tipo: "amigos" });
      await vaciar(10);
      expect(m.store.estado().recibidas).toHaveLength(1);
      expect([m.entorno.avisar, m.entorno.nativa, m.entorno.sonarMensaje].map((f) => f.mock.calls.length)).toEqual([
        0, 0, 0,
      ]);
    });

    it("a reload that answers after the stop raises nothing and brings nothing back", async () => {
      const m = await conAmigos();
      let soltar: (v: unknown) => void = () => {};
      m.respuestas["GET /comunidad/amigos"] = () => new Promise((r) => (soltar = r));
      m.conexion.recibir({ tipo: "amigos" });
      m.conexion.detener();
      soltar(listas({ recibidas: [solicitudCruda("s1", "Caro")] }));
      await vaciar(10);
      expect(m.store.estado().recibidas).toEqual([]);
      expect([m.entorno.avisar, m.entorno.nativa, m.entorno.sonarMensaje].map((f) => f.mock.calls.length)).toEqual([
        0, 0, 0,
      ]);
    });

    it("a request already known raises nothing", async () => {
      const m = await conNuevas([solicitudCruda("s1", "Caro")]);
      m.conexion.recibir({ tipo: "amigos" });
      await vaciar(10);
      expect(m.entorno.sonarMensaje).toHaveBeenCalledTimes(1);
    });
  });

  describe("cuenta: moderation notices", () => {
    it.each([
      [
        "a suspension with an end",
        { suspension: { hasta: "2026-03-04T15:06:00", motivo: "spam" } },
        "Tu cuenta está suspendida en la comunidad hasta el 04/03/2026, 15:06. Motivo: spam",
      ],
      [
        "a suspension without end or reason",
        { suspension: {} },
        "Tu cuenta está suspendida en la comunidad. Motivo: —",
      ],
      [
        "a new warning",
        { advertencias: 1, ultimaAdvertencia: { motivo: "insultos" } },
        "Recibiste una advertencia de moderación: insultos",
      ],
      ["a warning without reason", { advertencias: 2 }, "Recibiste una advertencia de moderación: —"],
    ])("%s", async (_caso, cambios, texto) => {
      const m = await conAmigos();
      m.respuestas["GET /comunidad/yo"] = perfil(cambios);
      m.conexion.recibir({ tipo: "cuenta" });
      await vaciar(10);
      expect(m.entorno.avisar).toHaveBeenCalledWith(texto, "alerta");
    });

    it("the first load and an unchanged count raise nothing; a suspension already known neither", async () => {
      const m = montarChatAmigos({ "GET /comunidad/yo": perfil({ advertencias: 3, suspension: {} }) });
      m.conexion.recibir({ tipo: "cuenta" });
      await vaciar(10);
      m.conexion.recibir({ tipo: "cuenta" });
      await vaciar(10);
      expect(m.entorno.avisar).toHaveBeenCalledTimes(1);
      expect(m.entorno.avisar.mock.calls[0][0]).toContain("suspendida");
    });

    it("in English", async () => {
      const m = await conAmigos();
      m.ponerIngles(true);
      m.respuestas["GET /comunidad/yo"] = perfil({ suspension: { hasta: "2026-03-04T15:06:00" } });
      m.conexion.recibir({ tipo: "cuenta" });
      await vaciar(10);
      expect(m.entorno.avisar).toHaveBeenCalledWith(
        "Your account is suspended from the community until 03/04/2026, 15:06. Reason: —",
        "alerta",
      );
    });
  });
});

describe("chatAmigos: the connection", () => {
  it("follows the connection's state and keeps its unavailable text until listo", async () => {
    const m = montarChatAmigos();
    m.conexion.poner({ conexion: "no_disponible", error: TEXTO_NO_DISPONIBLE.en });
    expect(m.store.estado()).toMatchObject({ conexion: "no_disponible", error: TEXTO_NO_DISPONIBLE.en });
    m.conexion.poner({ conexion: "conectado" });
    m.conexion.ganchos.alListo(false);
    await vaciar(10);
    expect(m.store.estado()).toMatchObject({ conexion: "conectado", error: null });
  });

  it.each([
    ["a reconnection", true, null, true],
    ["no profile yet", false, null, false],
    ["an error held", false, "falló", true],
    ["a first listo with everything loaded", false, null, true],
  ] as const)("listo after %s reloads only when needed", async (_caso, reconexion, error, conPerfil) => {
    const m = montarChatAmigos();
    if (conPerfil) await m.store.recargar();
    m.store.interno.cambiar({ error });
    m.llamadas.mockClear();
    m.conexion.ganchos.alListo(reconexion);
    await vaciar(10);
    const recarga = reconexion || error !== null || !conPerfil;
    expect(m.pedidos().length > 0).toBe(recarga);
  });

  it("the stop puts the whole state back, the connection's hook loads the community", async () => {
    const m = montarChatAmigos({ "GET /comunidad/amigos": listas({ amigos: [amigoCrudo("ana")] }) });
    await m.conexion.ganchos.cargarComunidad();
    m.store.interno.cambiar({ abiertos: ["ana"], panel: true });
    expect(m.store.estado().amigos).toHaveLength(1);
    m.conexion.detener();
    expect(m.store.estado()).toMatchObject({ yo: null, amigos: [], abiertos: [], panel: false, conexion: "apagado" });
  });

  it("frames of a blocked user never reach the chat half", async () => {
    const m = montarChatAmigos({ "GET /comunidad/amigos": listas({ bloqueados: [{ id: "malo", usuario: "M" }] }) });
    await m.store.recargar();
    const visto = vi.fn();
    m.store.interno.manejadoresChat.escribiendo = visto;
    m.conexion.recibir({ tipo: "escribiendo", de: "malo" });
    m.conexion.recibir({ tipo: "escribiendo", de: "bueno" });
    expect(visto.mock.calls.map(([f]) => f)).toEqual([{ tipo: "escribiendo", de: "bueno" }]);
  });
});
