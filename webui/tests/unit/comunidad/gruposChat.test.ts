import { describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import type { Marco } from "../../../src/cuenta/conexionTiempoReal";
import { crearConversaciones, type EntornoConversaciones } from "../../../src/comunidad/comun/conversaciones";
import { crearGruposChat, marcaLectura } from "../../../src/comunidad/comun/gruposChat";
import { revisarDetalle } from "../../../src/comunidad/comun/formasGrupos";
import { textosAdjuntos } from "../../../src/comunidad/comun/textosAdjuntos";
import { textosGrupos } from "../../../src/comunidad/comun/textosGrupos";
import { listas, montarChatAmigos, vaciar, type Guion } from "./falsos";
import { diferido } from "../../shellFalso";

const T = (s: number) => new Date(Date.UTC(2026, 11, 15, 10, 0, s)).toISOString();
const gm = (id: string, grupo: string, de: string | null, enviado: string, extra = {}) => ({
  id,
  grupo,
  de,
  deUsuario: de ? de.toUpperCase() : null,
  tipo: "texto",
  texto: `t-${id}`,
  datos: null,
  enviado,
  adjunto: null,
  ...extra,
});
const resumen = (id: string, actividad: string, extra = {}) => ({
  id,
  nombre: `Grupo ${id}`,
  miembros: 3,
  actividad,
  noLeidos: 0,
  ...extra,
});
const DETALLE = {
  id: "1",
  nombre: "Grupo 1",
  maximo: 20,
  miRol: "miembro",
  miembros: [
    { id: "yo", usuario: "Yo", rol: "miembro" },
    { id: "ana", usuario: "ana", rol: "dueno" },
    { id: "bob", usuario: "bob", rol: "admin" },
  ],
};

async function montar(guion: Guion = {}, anchoEstrecho?: EntornoConversaciones["anchoEstrecho"]) {
  const m = montarChatAmigos({
    "GET /comunidad/amigos": listas({ bloqueados: [{ id: "malo", usuario: "Malo" }] }),
    "GET /comunidad/grupos": { grupos: [resumen("1", T(5)), resumen("2", T(9))] },
    "GET /comunidad/grupos/1": DETALLE,
    "GET /comunidad/grupos/1/mensajes": { mensajes: [], hayMas: false },
    ...guion,
  });
  await m.store.recargar();
  const comunes = {
    crearYSubir: vi.fn(async () => "adj"),
    crearUrl: () => "blob:x",
    liberarUrl: vi.fn(),
    tieneFoco: vi.fn<() => boolean>(() => true),
    avisarMensajes: () => true,
    textosAdjuntos: () => textosAdjuntos.es,
    alLeer: vi.fn<(chat: string) => void>(),
  };
  const conversaciones = crearConversaciones(m.store, { ...comunes, ...(anchoEstrecho ? { anchoEstrecho } : {}) });
  conversaciones.conectar();
  const g = crearGruposChat({ ...comunes, chat: m.store, conversaciones, textosGrupos: () => textosGrupos.es });
  g.conectar();
  await vaciar();
  const frame = (marco: Marco) => m.conexion.recibir(marco);
  const orden = () => g.estado().grupos.map((x) => [x.id, x.noLeidos]);
  const alertas = m.store.interno.entorno;
  return { ...m, g, conversaciones, frame, orden, alertas, comunes };
}

describe("gruposChat: the list", () => {
  it("is loaded when the store starts with a profile; a 503 switches groups off, another failure shows", async () => {
    const { g, respuestas } = await montar();
    expect(g.estado()).toMatchObject({ cargado: true, noDisponible: false });
    expect(g.estado().grupos).toHaveLength(2);
    respuestas["GET /comunidad/grupos"] = new ErrorApi(503, "apagado", { error: "cualquiera" });
    await g.recargar();
    expect(g.estado()).toMatchObject({ noDisponible: true, grupos: [] });
    respuestas["GET /comunidad/grupos"] = new ErrorApi(500, "Se cayó");
    await g.recargar();
    expect(g.estado().error).toBe("Se cayó");
  });

  it("an older list answer that arrives last is dropped", async () => {
    let lenta: (v: unknown) => void = () => {};
    const { g, respuestas } = await montar();
    respuestas["GET /comunidad/grupos"] = () => new Promise((r) => (lenta = r));
    const vieja = g.recargar();
    respuestas["GET /comunidad/grupos"] = { grupos: [resumen("3", T(1))] };
    await g.recargar();
    lenta({ grupos: [resumen("viejo", T(1))] });
    await vieja;
    expect(g.estado().grupos.map((x) => x.id)).toEqual(["3"]);
  });
});

describe("gruposChat: frames", () => {
  it("a system message moves its group up without unread and reloads the loaded members", async () => {
    const { g, frame, orden, pedidos, alertas } = await montar();
    await g.detalle("1");
    frame({
      tipo: "grupo_mensaje",
      mensaje: gm("s1", "1", null, T(20), { tipo: "sistema", texto: "ana agregó a bob" }),
    });
    await vaciar();
    expect(orden()).toEqual([
      ["1", 0],
      ["2", 0],
    ]);
    expect(pedidos().filter((p) => p.pedido === "GET /comunidad/grupos/1")).toHaveLength(2);
    expect(alertas.sonarMensaje).not.toHaveBeenCalled();
  });

  it("the user's own message from elsewhere moves the group up without an alert", async () => {
    const { frame, orden, alertas } = await montar();
    frame({ tipo: "grupo_mensaje", mensaje: gm("m1", "1", "yo", T(20)) });
    expect(orden()[0]).toEqual(["1", 0]);
    expect(alertas.avisar).not.toHaveBeenCalled();
  });

  it("another member's message: unread, the group's alert and chime; in front it is marked read instead", async () => {
    const { g, frame, orden, alertas, conversaciones, pedidos, comunes } = await montar();
    frame({ tipo: "grupo_mensaje", mensaje: gm("m1", "1", "bob", T(20)) });
    expect(orden()[0]).toEqual(["1", 1]);
    expect(comunes.alLeer).not.toHaveBeenCalled();
    expect(vi.mocked(alertas.nativa).mock.calls[0]).toEqual(["Grupo 1 · BOB", "t-m1", "chat:g:1"]);
    expect(vi.mocked(alertas.avisar).mock.calls[0][0]).toBe("Grupo 1 · BOB: t-m1");
    expect(alertas.sonarMensaje).toHaveBeenCalledOnce();
    conversaciones.abrirChat("g:1");
    await g.cargar("1");
    frame({ tipo: "grupo_mensaje", mensaje: gm("m2", "1", "bob", T(21)) });
    expect(g.estado().chats["1"].mensajes.map((m) => m.id)).toEqual(["m2"]);
    expect(pedidos().filter((p) => p.pedido === "POST /comunidad/grupos/1/leido")).toHaveLength(1);
    expect(comunes.alLeer.mock.calls).toEqual([["g:1"]]);
    expect(alertas.sonarMensaje).toHaveBeenCalledOnce();
  });

  it("in front behind the friends panel of a narrow window: unread, with the alert and chime, until drawn", async () => {
    const ancho = { ahora: () => true, seguir: () => () => {} };
    const { g, frame, orden, alertas, conversaciones, pedidos, store } = await montar({}, ancho);
    conversaciones.abrirChat("g:1");
    await g.cargar("1");
    store.abrirPanel();
    frame({ tipo: "grupo_mensaje", mensaje: gm("m2", "1", "bob", T(21)) });
    expect(orden()[0]).toEqual(["1", 1]);
    expect(alertas.nativa).toHaveBeenCalledOnce();
    expect(alertas.sonarMensaje).toHaveBeenCalledOnce();
    expect(pedidos().filter((p) => p.pedido === "POST /comunidad/grupos/1/leido")).toHaveLength(0);
    store.cerrarPanel();
    expect(orden()[0]).toEqual(["1", 0]);
    expect(pedidos().filter((p) => p.pedido === "POST /comunidad/grupos/1/leido")).toHaveLength(1);
  });

  it("typing only for an opened group; read marks only on loaded members; malformed frames dropped", async () => {
    const { g, frame } = await montar();
    frame({ tipo: "grupo_escribiendo", grupo: "1", usuario: "bob" });
    frame({ tipo: "grupo_visto", grupo: "1", usuarioId: "ana", hasta: T(3) });
    await g.cargar("1");
    expect(g.estado().chats["1"].escribiendo).toEqual({});
    frame({ tipo: "grupo_escribiendo", grupo: "1", usuario: "bob" });
    frame({ tipo: "grupo_visto", grupo: "1", usuarioId: "ana", hasta: T(3) });
    frame({ tipo: "grupo_mensaje", mensaje: { ...gm("x", "1", "bob", T(4)), enviado: "nunca" } });
    expect(Object.keys(g.estado().chats["1"].escribiendo)).toEqual(["bob"]);
    expect(g.estado().detalles["1"].miembros.find((m) => m.id === "ana")?.leidoHasta).toBe(T(3));
    expect(g.estado().chats["1"].mensajes).toEqual([]);
  });

  it("a member the user blocked writes as anyone does, as the group's history shows them", async () => {
    const { g, frame, orden, respuestas, conexion } = await montar();
    await g.cargar("1");
    frame({ tipo: "grupo_escribiendo", grupo: "1", usuario: "Malo" });
    expect(Object.keys(g.estado().chats["1"].escribiendo)).toEqual(["Malo"]);
    frame({ tipo: "grupo_mensaje", mensaje: gm("y", "1", "malo", T(20)) });
    expect(orden()).toEqual([
      ["1", 1],
      ["2", 0],
    ]);
    const vivos = g.estado().chats["1"].mensajes.map((m) => m.id);
    respuestas["GET /comunidad/grupos/1/mensajes"] = { mensajes: [gm("y", "1", "malo", T(20))], hayMas: false };
    conexion.detener();
    await g.cargar("1");
    expect(g.estado().chats["1"].mensajes.map((m) => m.id)).toEqual(vivos);
  });

  // A reload (a reconnection's) crosses a message: its answer may or may not already count it.
  it.each([
    [
      "predates the message",
      resumen("2", T(9)),
      [
        ["1", 1],
        ["2", 0],
      ],
    ],
    [
      "already counts it",
      resumen("1", T(20), { noLeidos: 1, ultimoMensaje: gm("m1", "1", "bob", T(20)) }),
      [
        ["1", 1],
        ["2", 0],
      ],
    ],
    [
      "holds later activity",
      resumen("1", T(25), { noLeidos: 2 }),
      [
        ["1", 2],
        ["2", 0],
      ],
    ],
  ])("a list answer that %s keeps the live unread and order", async (_caso, cambiado, esperado) => {
    const { g, frame, orden, respuestas } = await montar();
    const lista = diferido();
    respuestas["GET /comunidad/grupos"] = () => lista.promesa;
    const recarga = g.recargar();
    frame({ tipo: "grupo_mensaje", mensaje: gm("m1", "1", "bob", T(20)) });
    const base = [resumen("1", T(5)), resumen("2", T(9))];
    lista.resolver({ grupos: base.map((x) => (x.id === cambiado.id ? cambiado : x)) });
    await recarga;
    expect(orden()).toEqual(esperado);
  });

  it("a group read while the list is on its way stays read", async () => {
    const { g, frame, orden, respuestas } = await montar();
    frame({ tipo: "grupo_mensaje", mensaje: gm("m1", "2", "bob", T(30)) });
    const lista = diferido();
    respuestas["GET /comunidad/grupos"] = () => lista.promesa;
    const recarga = g.recargar();
    g.marcarLeido("2");
    lista.resolver({ grupos: [resumen("2", T(30), { noLeidos: 1 }), resumen("1", T(5))] });
    await recarga;
    expect(orden()).toEqual([
      ["2", 0],
      ["1", 0],
    ]);
  });

  it("a message of a group the list does not know yet brings the list again", async () => {
    const { g, frame, respuestas } = await montar();
    respuestas["GET /comunidad/grupos"] = { grupos: [resumen("nuevo", T(50)), resumen("1", T(5))] };
    frame({ tipo: "grupo_mensaje", mensaje: gm("m1", "nuevo", "bob", T(50)) });
    await vaciar(10);
    expect(g.estado().grupos.map((x) => x.id)).toEqual(["nuevo", "1"]);
  });

  it("a group the user left closes its window and forgets its members", async () => {
    const { g, frame, respuestas, conversaciones, store } = await montar();
    conversaciones.abrirChat("g:1");
    await g.cargar("1");
    respuestas["GET /comunidad/grupos"] = { grupos: [resumen("2", T(9))] };
    frame({ tipo: "grupos", grupo: "1" });
    await vaciar(10);
    expect(store.estado().abiertos).toEqual([]);
    expect(g.estado().detalles["1"]).toBeUndefined();
  });

  it("marking read from the strip reaches the group", async () => {
    const { conversaciones, pedidos, g, frame } = await montar();
    frame({ tipo: "grupo_mensaje", mensaje: gm("m1", "2", "bob", T(30)) });
    expect(g.estado().grupos[0]).toMatchObject({ id: "2", noLeidos: 1 });
    conversaciones.enfocar("g:2");
    expect(g.estado().grupos[0].noLeidos).toBe(0);
    expect(pedidos().slice(-1)[0]?.pedido).toBe("POST /comunidad/grupos/2/leido");
  });
});

describe("gruposChat: sending", () => {
  async function dosIguales() {
    const posts = [diferido(), diferido()];
    let i = 0;
    const m = await montar({ "POST /comunidad/grupos/1/mensajes": () => posts[i++].promesa });
    await m.g.cargar("1");
    const envios = [m.g.enviar("1", "hola"), m.g.enviar("1", "hola")];
    await vaciar();
    const guardados = [gm("m1", "1", "yo", T(31), { texto: "hola" }), gm("m2", "1", "yo", T(32), { texto: "hola" })];
    const ids = () => m.g.estado().chats["1"].mensajes.map((x) => (x.id.startsWith("tmp-") ? "tmp" : x.id));
    return { ...m, posts, envios, guardados, ids };
  }

  // Two identical texts sent quickly, their frames and answers in the orders that happen.
  it.each([
    ["frames first", ["f1", "f2", "p1", "p2"]],
    ["answers first", ["p1", "p2", "f1", "f2"]],
    ["frame beats its answer", ["f1", "p1", "f2", "p2"]],
    ["second frame first", ["f2", "f1", "p2", "p1"]],
  ])("twin messages, %s: each shows once, in time order", async (_caso, orden) => {
    const { frame, posts, envios, guardados, ids } = await dosIguales();
    for (const paso of orden) {
      const n = Number(paso[1]) - 1;
      if (paso[0] === "f") frame({ tipo: "grupo_mensaje", mensaje: guardados[n] });
      else posts[n].resolver(guardados[n]);
      await vaciar();
    }
    await Promise.all(envios);
    expect(ids()).toEqual(["m1", "m2"]);
  });

  it.each([
    ["the second fails after the first's frame", 0],
    ["the first fails after the second's frame", 1],
  ])("twins, %s: the failed one still shows as failed", async (_caso, bueno) => {
    const { g, frame, posts, envios, guardados, ids } = await dosIguales();
    frame({ tipo: "grupo_mensaje", mensaje: guardados[bueno] });
    posts[bueno].resolver(guardados[bueno]);
    await vaciar();
    posts[1 - bueno].rechazar(new ErrorApi(429, "Más despacio"));
    await Promise.all(envios);
    expect(ids().sort()).toEqual([guardados[bueno].id, "tmp"]);
    expect(g.estado().chats["1"].mensajes.find((x) => x.id.startsWith("tmp-"))?.error).toBe("Más despacio");
  });
});

describe("gruposChat: member lists", () => {
  it("an older answer for a group's members that arrives last does not replace the newer one", async () => {
    const { g, respuestas } = await montar();
    let lenta: (v: unknown) => void = () => {};
    respuestas["GET /comunidad/grupos/1"] = () => new Promise((r) => (lenta = r));
    const vieja = g.detalle("1");
    respuestas["GET /comunidad/grupos/1"] = { ...DETALLE, nombre: "Nuevo" };
    await g.detalle("1");
    lenta({ ...DETALLE, nombre: "Viejo" });
    await vieja;
    expect(g.estado().detalles["1"].nombre).toBe("Nuevo");
  });
});

describe("gruposChat: actions", () => {
  it("puts every id in its path encoded and never sends a local message id in a report", async () => {
    const { g, pedidos } = await montar();
    await g.sacar("a/b", "c?d");
    await g.admin("a/b", "u", true);
    await g.denunciar("a/b", "spam", "tmp-123");
    await g.denunciar("a/b", "spam", "m9");
    expect(pedidos().slice(-4)).toEqual([
      { pedido: "DELETE /comunidad/grupos/a%2Fb/miembros/c%3Fd", cuerpo: undefined },
      { pedido: "PUT /comunidad/grupos/a%2Fb/admins/u", cuerpo: { admin: true } },
      { pedido: "POST /comunidad/grupos/a%2Fb/reportes", cuerpo: { motivo: "spam" } },
      { pedido: "POST /comunidad/grupos/a%2Fb/reportes", cuerpo: { motivo: "spam", mensajeId: "m9" } },
    ]);
  });

  it.each([
    ["the new id", { id: "nuevo" }, "nuevo"],
    ["no id: the group exists all the same, nothing to open", {}, null],
  ])("creating answers %s after the list reloads", async (_caso, respuesta, esperado) => {
    const { g, respuestas } = await montar({ "POST /comunidad/grupos": respuesta });
    respuestas["GET /comunidad/grupos"] = { grupos: [resumen("nuevo", T(40))] };
    expect(await g.crear("Amigos", ["ana"])).toBe(esperado);
    expect(g.estado().grupos[0].id).toBe("nuevo");
  });
});

describe("read marks on the user's last message", () => {
  const detalle = (leidos: (string | undefined)[]) =>
    revisarDetalle({
      ...DETALLE,
      miembros: [
        { id: "yo", usuario: "Yo", rol: "miembro" },
        ...leidos.map((l, i) => ({ id: `m${i}`, usuario: `m${i}`, rol: "miembro", ...(l ? { leidoHasta: l } : {}) })),
      ],
    });
  const mensajes = [
    gm("a", "1", "yo", T(10)),
    gm("b", "1", "ana", T(11)),
    gm("c", "1", null, T(12), { tipo: "sistema" }),
  ].map((m) => ({ ...m, tipo: m.tipo as "texto" | "sistema" }));
  it.each([
    [[T(10), T(11), T(9)], { mensajeId: "a", cuenta: 2, todos: false }],
    [[T(10), T(11), T(10)], { mensajeId: "a", cuenta: 3, todos: true }],
    [[T(9), undefined, T(1)], null],
  ])("read up to %j", (leidos, marca) => {
    expect(marcaLectura(detalle(leidos), mensajes, "yo")).toEqual(marca);
  });
});
