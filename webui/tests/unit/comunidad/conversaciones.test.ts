import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import type { Marco } from "../../../src/cuenta/conexionTiempoReal";
import { crearConversaciones, type EntornoConversaciones } from "../../../src/comunidad/comun/conversaciones";
import { textosAdjuntos } from "../../../src/comunidad/comun/textosAdjuntos";
import { amigoCrudo, listas, montarChatAmigos, vaciar, type Guion } from "./falsos";
import { diferido } from "../../shellFalso";

const msg = (id: string, de: string, para: string, enviado: string, texto = `t-${id}`, extra = {}) => ({
  id,
  de,
  para,
  texto,
  enviado,
  leido: null,
  adjunto: null,
  ...extra,
});
const adjunto = (id: string) => ({
  id,
  tipo: "imagen",
  nombre: "a.png",
  mime: "image/png",
  bytes: 1,
  ancho: 1,
  alto: 1,
  miniatura: false,
});
/** The page window's width as the store hears of it: narrow or not, changed by the test. */
function anchoFalso(estrecha: boolean) {
  const oyentes = new Set<() => void>();
  return {
    ahora: () => estrecha,
    seguir(avisar: () => void) {
      oyentes.add(avisar);
      return () => void oyentes.delete(avisar);
    },
    poner(v: boolean) {
      estrecha = v;
      for (const o of [...oyentes]) o();
    },
  };
}
type AnchoFalso = ReturnType<typeof anchoFalso>;
const T = (s: number) => new Date(Date.UTC(2026, 11, 15, 10, 0, s)).toISOString();

async function montar(guion: Guion = {}, extra: Partial<EntornoConversaciones> = {}) {
  const m = montarChatAmigos({
    "GET /comunidad/amigos": listas({ amigos: [amigoCrudo("ana"), amigoCrudo("beto")] }),
    "GET /comunidad/chat/ana": { mensajes: [], hayMas: false },
    "GET /comunidad/chat/beto": { mensajes: [], hayMas: false },
    ...guion,
  });
  await m.store.recargar();
  let n = 0;
  const entorno = {
    crearYSubir: vi.fn<EntornoConversaciones["crearYSubir"]>(async () => "adj1"),
    crearUrl: vi.fn(() => `blob:${++n}`),
    liberarUrl: vi.fn<(u: string) => void>(),
    tieneFoco: vi.fn<() => boolean>(() => true),
    avisarMensajes: vi.fn<() => boolean>(() => true),
    textosAdjuntos: () => textosAdjuntos.es,
    alLeer: vi.fn<(chat: string) => void>(),
    uuid: () => `u${++n}`,
    ahora: () => Date.parse(T(30)),
  };
  const c = crearConversaciones(m.store, { ...entorno, ...extra });
  c.conectar();
  const recibir = (mensaje: unknown) => m.conexion.recibir({ tipo: "mensaje", mensaje });
  const mensajes = (id: string) => m.store.estado().chats[id]?.mensajes ?? [];
  const ids = (id: string) => mensajes(id).map((x) => x.id);
  const noLeidos = (id: string) => m.store.estado().amigos.find((a) => a.id === id)?.noLeidos;
  return { ...m, c, entorno, recibir, mensajes, ids, noLeidos };
}

afterEach(() => vi.useRealTimers());

describe("chat windows", () => {
  it("a seventh window drops the oldest; reopening only brings it to front; closing the front one fronts the last", async () => {
    const { c, store, pedidos } = await montar(
      Object.fromEntries(
        ["c", "d", "e", "f", "g"].map((x) => [`GET /comunidad/chat/${x}`, { mensajes: [], hayMas: false }]),
      ),
    );
    for (const id of ["ana", "beto", "c", "d", "e", "f"]) c.abrirChat(id);
    c.abrirChat("g:1");
    expect(store.estado().abiertos).toEqual(["beto", "c", "d", "e", "f", "g:1"]);
    c.abrirChat("c");
    expect(store.estado()).toMatchObject({ abiertos: ["beto", "c", "d", "e", "f", "g:1"], activo: "c" });
    c.abrirChat("ana");
    await vaciar();
    expect(pedidos().filter((p) => p.pedido === "GET /comunidad/chat/ana")).toHaveLength(1);
    c.minimizar(true);
    c.cerrarChat("ana");
    expect(store.estado()).toMatchObject({ activo: "g:1", minimizado: true });
    c.enfocar("beto");
    expect(store.estado()).toMatchObject({ activo: "beto", minimizado: false });
  });

  it("a group window loads nothing here; marking it read goes to the groups store", async () => {
    const { c, conexion, pedidos } = await montar();
    const vistos: Marco[] = [];
    conexion.escuchar((m) => vistos.push(m));
    c.abrirChat("g:7");
    c.marcarLeido("g:7");
    expect(vistos).toEqual([{ tipo: "__leer_grupo", grupo: "7" }]);
    expect(pedidos().some((p) => p.pedido.includes("/comunidad/chat"))).toBe(false);
  });
});

describe("history", () => {
  it("the newest page first, older pages before it by the oldest time, every id encoded", async () => {
    const { c, store, ids, pedidos } = await montar({
      "GET /comunidad/chat/a%2Fb": {
        mensajes: [msg("3", "a/b", "yo", T(3)), msg("2", "yo", "a/b", T(2))],
        hayMas: true,
      },
      [`GET /comunidad/chat/a%2Fb?antes=${encodeURIComponent(T(2))}`]: {
        mensajes: [msg("1", "a/b", "yo", T(1))],
        hayMas: false,
      },
    });
    c.abrirChat("a/b");
    expect(store.estado().chats["a/b"].cargando).toBe(true);
    await vaciar();
    expect(ids("a/b")).toEqual(["2", "3"]);
    await c.masViejos("a/b");
    expect(ids("a/b")).toEqual(["1", "2", "3"]);
    await c.masViejos("a/b");
    expect(pedidos().flatMap((p) => (p.pedido.includes("/chat/") ? [p.pedido] : []))).toEqual([
      "GET /comunidad/chat/a%2Fb",
      "POST /comunidad/chat/a%2Fb/leido",
      `GET /comunidad/chat/a%2Fb?antes=${encodeURIComponent(T(2))}`,
    ]);
  });

  it("a failed page keeps the messages and shows why; the next good one clears it", async () => {
    let falla = true;
    const { c, store, ids } = await montar({
      "GET /comunidad/chat/ana": { mensajes: [msg("2", "ana", "yo", T(2))], hayMas: true },
      [`GET /comunidad/chat/ana?antes=${encodeURIComponent(T(2))}`]: () =>
        falla ? new ErrorApi(500, "Se cayó") : { mensajes: [msg("1", "ana", "yo", T(1))], hayMas: false },
    });
    c.abrirChat("ana");
    await vaciar();
    await c.masViejos("ana");
    expect(store.estado().chats.ana).toMatchObject({ cargando: false, error: "Se cayó" });
    falla = false;
    await c.masViejos("ana");
    expect(store.estado().chats.ana.error).toBeUndefined();
    expect(ids("ana")).toEqual(["1", "2"]);
  });

  it("a conversation closed and opened again is not loaded again", async () => {
    const { c, pedidos } = await montar();
    c.abrirChat("ana");
    await vaciar();
    c.cerrarChat("ana");
    c.abrirChat("ana");
    expect(pedidos().filter((p) => p.pedido === "GET /comunidad/chat/ana")).toHaveLength(1);
  });

  it("a message that arrives while the first page is on its way stays after it", async () => {
    const pagina = diferido();
    const { c, recibir, ids } = await montar({ "GET /comunidad/chat/ana": () => pagina.promesa });
    c.abrirChat("ana");
    recibir(msg("9", "ana", "yo", T(9)));
    pagina.resolver({ mensajes: [msg("1", "ana", "yo", T(1))], hayMas: false });
    await vaciar();
    expect(ids("ana")).toEqual(["1", "9"]);
  });

  it.each([
    ["a newer first page", "recargar"],
    ["a sign-out", "detener"],
  ])("an older page asked before %s is dropped", async (_caso, que) => {
    const viejos = diferido();
    let pagina = { mensajes: [msg("5", "ana", "yo", T(5))], hayMas: true };
    const { c, ids, store, conexion } = await montar({
      "GET /comunidad/chat/ana": () => pagina,
      [`GET /comunidad/chat/ana?antes=${encodeURIComponent(T(5))}`]: () => viejos.promesa,
    });
    c.abrirChat("ana");
    await vaciar();
    const pedido = c.masViejos("ana");
    pagina = { mensajes: [msg("7", "ana", "yo", T(7)), msg("6", "ana", "yo", T(6))], hayMas: true };
    if (que === "recargar") {
      conexion.ganchos.alListo(true);
    } else {
      conexion.detener();
    }
    await vaciar(20);
    viejos.resolver({ mensajes: [msg("1", "ana", "yo", T(1))], hayMas: false });
    await pedido;
    if (que === "recargar") expect(ids("ana")).toEqual(["6", "7"]);
    else expect(store.estado().chats).toEqual({});
  });
});

describe("sending", () => {
  it("a local copy until the answer; an empty text with a file is sent, without one it is not", async () => {
    const post = diferido();
    const { c, mensajes, entorno, pedidos } = await montar({ "POST /comunidad/chat/ana": () => post.promesa });
    c.abrirChat("ana");
    await vaciar();
    await c.enviar("ana", "   ");
    expect(mensajes("ana")).toEqual([]);
    const archivo = new File(["x"], "foto.png", { type: "image/png" });
    const envio = c.enviar("ana", "  ", archivo);
    expect(mensajes("ana")[0]).toMatchObject({
      id: expect.stringMatching(/^tmp-/),
      de: "yo",
      texto: "",
      pendiente: true,
      adjunto: { id: "local", tipo: "imagen", nombre: "foto.png", local: "blob:1" },
    });
    await vaciar();
    expect(entorno.crearYSubir).toHaveBeenCalledWith({ para: "ana" }, archivo, "yo");
    post.resolver(msg("m1", "yo", "ana", T(31), "", { adjunto: { id: "adj1", tipo: "imagen", nombre: "foto.png" } }));
    await envio;
    expect(mensajes("ana").map((x) => [x.id, x.pendiente])).toEqual([["m1", undefined]]);
    expect(pedidos().find((p) => p.pedido === "POST /comunidad/chat/ana")?.cuerpo).toEqual({
      texto: "",
      adjunto: "adj1",
    });
  });

  // Two identical texts sent quickly, their frames and answers in every order that happens.
  it.each([
    ["frames first", ["f1", "f2", "p1", "p2"]],
    ["answers first", ["p1", "p2", "f1", "f2"]],
    ["frame beats its answer", ["f1", "p1", "f2", "p2"]],
    ["second frame first", ["f2", "f1", "p2", "p1"]],
    ["answers cross the frames", ["p2", "f1", "p1", "f2"]],
  ])("twin messages, %s: each shows once", async (_caso, orden) => {
    const posts = [diferido(), diferido()];
    let i = 0;
    const { c, recibir, ids } = await montar({ "POST /comunidad/chat/ana": () => posts[i++].promesa });
    c.abrirChat("ana");
    await vaciar();
    const envios = [c.enviar("ana", "hola"), c.enviar("ana", "hola")];
    await vaciar();
    const m = [msg("m1", "yo", "ana", T(31), "hola"), msg("m2", "yo", "ana", T(32), "hola")];
    for (const paso of orden) {
      const n = Number(paso[1]) - 1;
      if (paso[0] === "f") recibir(m[n]);
      else posts[n].resolver(m[n]);
      await vaciar();
    }
    await Promise.all(envios);
    expect(ids("ana")).toEqual(["m1", "m2"]);
  });

  // The frame of one twin takes the first copy it finds, which may be the one whose send then fails.
  it.each([
    ["the second fails after the first's frame", 0],
    ["the first fails after the second's frame", 1],
  ])("twins, %s: the failed one still shows as failed", async (_caso, bueno) => {
    const posts = [diferido(), diferido()];
    let i = 0;
    const { c, recibir, mensajes } = await montar({ "POST /comunidad/chat/ana": () => posts[i++].promesa });
    c.abrirChat("ana");
    await vaciar();
    const envios = [c.enviar("ana", "hola"), c.enviar("ana", "hola")];
    await vaciar();
    const guardado = msg(`m${bueno + 1}`, "yo", "ana", T(31), "hola");
    recibir(guardado);
    posts[bueno].resolver(guardado);
    await vaciar();
    posts[1 - bueno].rechazar(new ErrorApi(429, "Más despacio"));
    await Promise.all(envios);
    const vistos = mensajes("ana").map((x) => [x.id.startsWith("tmp-") ? "tmp" : x.id, x.error ?? ""]);
    expect(vistos.sort()).toEqual([
      [guardado.id, ""],
      ["tmp", "Más despacio"],
    ]);
  });

  // A frame takes the first pending copy of its text; a failure whose answer was lost must not show a
  // delivered message as failed (Retry would send it twice), while a copy a twin took shows as failed.
  it.each([
    ["my frame, then my send fails", 1, ["f1", "x1"], ["m1"]],
    ["the twin's frame took my copy, its answer claims it, mine fails", 2, ["f2", "p2", "x1"], ["m2", "falló"]],
    ["the twin's frame took my copy, mine fails before its answer", 2, ["f2", "x1", "p2"], ["m2", "falló"]],
    ["the twin's frame took my copy, both answers come", 2, ["f2", "p1", "p2"], ["m1", "m2"]],
    ["a frame, then both sends fail", 2, ["f1", "x1", "x2"], ["falló", "m1"]],
  ])("%s", async (_caso, envios, pasos, esperado) => {
    const posts = [diferido(), diferido(), diferido()];
    let i = 0;
    const { c, recibir, mensajes, pedidos } = await montar({ "POST /comunidad/chat/ana": () => posts[i++].promesa });
    c.abrirChat("ana");
    await vaciar();
    const enCurso = Array.from({ length: envios }, () => c.enviar("ana", "hola"));
    await vaciar();
    const m = [msg("m1", "yo", "ana", T(31), "hola"), msg("m2", "yo", "ana", T(32), "hola")];
    for (const paso of pasos) {
      const n = Number(paso[1]) - 1;
      if (paso[0] === "f") recibir(m[n]);
      else if (paso[0] === "p") posts[n].resolver(m[n]);
      else posts[n].rechazar(new ErrorApi(504, "Sin respuesta"));
      await vaciar();
    }
    await Promise.all(enCurso);
    expect(mensajes("ana").map((x) => (x.error ? "falló" : x.id))).toEqual(esperado);
    expect(mensajes("ana").some((x) => x.pendiente)).toBe(false);
    const fallido = mensajes("ana").find((x) => x.error);
    if (fallido) c.reintentar("ana", fallido.id);
    await vaciar();
    expect(pedidos().filter((p) => p.pedido === "POST /comunidad/chat/ana")).toHaveLength(envios + (fallido ? 1 : 0));
  });

  it("a failed send stays with Retry and Discard; nothing is retried by itself", async () => {
    let falla = true;
    const { c, mensajes, entorno, pedidos } = await montar({
      "POST /comunidad/chat/ana": () => (falla ? new ErrorApi(500, "No anda") : msg("m9", "yo", "ana", T(40), "otra")),
    });
    entorno.crearYSubir.mockRejectedValueOnce(new Error("El almacenamiento rechazó la subida (403)."));
    c.abrirChat("ana");
    await vaciar();
    const archivo = new File(["x"], "a.txt", { type: "text/plain" });
    await c.enviar("ana", "con archivo", archivo);
    await c.enviar("ana", "otra");
    expect(mensajes("ana").map((x) => [x.pendiente, x.error])).toEqual([
      [false, "El almacenamiento rechazó la subida (403)."],
      [false, "No anda"],
    ]);
    expect(pedidos().filter((p) => p.pedido === "POST /comunidad/chat/ana")).toHaveLength(1);
    const [conArchivo, otra] = mensajes("ana");
    c.descartarFallido("ana", conArchivo.id);
    expect(entorno.liberarUrl).toHaveBeenCalledWith(conArchivo.adjunto?.local);
    falla = false;
    c.reintentar("ana", otra.id);
    await vaciar(10);
    expect(mensajes("ana").map((x) => x.id)).toEqual(["m9"]);
  });
});

describe("a failed copy and the first page loaded after a reconnection", () => {
  const sinRespuesta = () => new ErrorApi(0, "No se pudo contactar al servidor.", { error: "sin_conexion" });
  const FALLAS: [string, () => ErrorApi][] = [
    ["no answer", sinRespuesta],
    ["a 504", () => new ErrorApi(504, "Gateway Timeout")],
    ["a 400", () => new ErrorApi(400, "Mensaje inválido")],
  ];
  const VIEJO = msg("m0", "ana", "yo", T(10), "hola");
  const MIO = msg("m1", "yo", "ana", T(31), "hola");
  // The answer to my post was lost (the socket too, so no live copy came): the page after the reconnection
  // says whether the platform stored it. A refusal (400) stored nothing, whatever the page holds.
  it.each(
    FALLAS.flatMap(([falla, error]) => {
      const desconocida = falla !== "a 400";
      return [
        { falla, error, pagina: [VIEJO, MIO], burbujas: desconocida ? ["m0", "m1"] : ["m0", "m1", "falló"] },
        { falla, error, pagina: [VIEJO], burbujas: ["m0", "falló"] },
      ];
    }),
  )("$falla, the page holds $pagina.length message(s)", async ({ error, pagina, burbujas }) => {
    let falla = true;
    const { c, conexion, mensajes, respuestas, pedidos } = await montar({
      "POST /comunidad/chat/ana": () => (falla ? error() : msg("m2", "yo", "ana", T(40), "hola")),
    });
    c.abrirChat("ana");
    await vaciar();
    await c.enviar("ana", "hola");
    expect(mensajes("ana").map((x) => x.error !== undefined)).toEqual([true]);
    respuestas["GET /comunidad/chat/ana"] = { mensajes: [...pagina].reverse(), hayMas: false };
    conexion.ganchos.alListo(true);
    await vaciar(20);
    expect(mensajes("ana").map((x) => (x.error ? "falló" : x.id))).toEqual(burbujas);
    falla = false;
    for (const x of mensajes("ana").filter((y) => y.error)) c.reintentar("ana", x.id);
    await vaciar(10);
    const posts = burbujas.includes("falló") ? 2 : 1;
    expect(pedidos().filter((p) => p.pedido === "POST /comunidad/chat/ana")).toHaveLength(posts);
    expect(mensajes("ana").some((x) => x.error)).toBe(false);
  });

  // What takes a copy: my message, with its text and the attachment the lost post carried, saved after what
  // the chat held when the copy was made (`antes`), and taken by no other copy.
  it.each<{
    caso: string;
    textos: string[];
    archivo?: boolean;
    antes?: ReturnType<typeof msg>[];
    pagina: ReturnType<typeof msg>[];
    burbujas: string[];
  }>([
    {
      caso: "two copies of one text, one stored: one stays failed",
      textos: ["hola", "hola"],
      pagina: [MIO],
      burbujas: ["m1", "falló"],
    },
    {
      caso: "the same text sent before the copy was made is another message",
      textos: ["hola"],
      antes: [msg("m1", "yo", "ana", T(20), "hola")],
      pagina: [msg("m1", "yo", "ana", T(20), "hola")],
      burbujas: ["m1", "falló"],
    },
    {
      caso: "the friend's same text is not mine",
      textos: ["hola"],
      pagina: [msg("m1", "ana", "yo", T(31), "hola")],
      burbujas: ["m1", "falló"],
    },
    {
      caso: "with its attachment: taken",
      textos: ["mirá"],
      archivo: true,
      pagina: [msg("m1", "yo", "ana", T(31), "mirá", { adjunto: adjunto("adj1") })],
      burbujas: ["m1"],
    },
    {
      caso: "the same text with another attachment: not taken",
      textos: ["mirá"],
      archivo: true,
      pagina: [msg("m1", "yo", "ana", T(31), "mirá", { adjunto: adjunto("otro") })],
      burbujas: ["m1", "falló"],
    },
  ])("$caso", async ({ textos, archivo, antes = [], pagina, burbujas }) => {
    const { c, conexion, mensajes, respuestas, entorno } = await montar({
      "POST /comunidad/chat/ana": () => new ErrorApi(504, "Gateway Timeout"),
      "GET /comunidad/chat/ana": { mensajes: [...antes].reverse(), hayMas: false },
    });
    c.abrirChat("ana");
    await vaciar();
    for (const t of textos) await c.enviar("ana", t, archivo ? new File(["x"], "a.png", { type: "image/png" }) : null);
    respuestas["GET /comunidad/chat/ana"] = { mensajes: [...pagina].reverse(), hayMas: false };
    conexion.ganchos.alListo(true);
    await vaciar(20);
    expect(mensajes("ana").map((x) => (x.error ? "falló" : x.id))).toEqual(burbujas);
    if (archivo && burbujas.length === 1) expect(entorno.liberarUrl).toHaveBeenCalledWith("blob:1");
  });
});

describe("the friends list asked again while messages arrive", () => {
  // Ana's unread count, live before the reload; what arrives while the list is on its way; what its answer
  // counts (made before or after the platform stored those messages); the count shown once it is in. An answer
  // cannot tell whether it counted what arrived meanwhile, nor whether the count here was read elsewhere: with
  // a message come meanwhile the list is asked once more (`segunda`, with what arrives during that one,
  // `durante`), and its answer settles the count (`queda`).
  it.each<{
    caso: string;
    antes: number;
    pasos: ("m" | "leer")[];
    respuesta: number;
    entre: number;
    segunda?: number;
    durante?: number;
    queda: number;
  }>([
    { caso: "the answer predates the message", antes: 0, pasos: ["m"], respuesta: 0, entre: 1, segunda: 1, queda: 1 },
    { caso: "the answer already counts it", antes: 0, pasos: ["m"], respuesta: 1, entre: 1, segunda: 1, queda: 1 },
    {
      caso: "the answer counts it and earlier ones",
      antes: 0,
      pasos: ["m"],
      respuesta: 3,
      entre: 3,
      segunda: 3,
      queda: 3,
    },
    {
      caso: "two messages, the answer counts both",
      antes: 1,
      pasos: ["m", "m"],
      respuesta: 3,
      entre: 3,
      segunda: 3,
      queda: 3,
    },
    {
      caso: "two messages, the answer counts the first",
      antes: 1,
      pasos: ["m", "m"],
      respuesta: 2,
      entre: 3,
      segunda: 3,
      queda: 3,
    },
    {
      caso: "read, then one more: only that one",
      antes: 2,
      pasos: ["m", "leer", "m"],
      respuesta: 4,
      entre: 1,
      segunda: 1,
      queda: 1,
    },
    // Unread here, read on another device meanwhile.
    {
      caso: "read elsewhere, the answer counts the message",
      antes: 5,
      pasos: ["m"],
      respuesta: 1,
      entre: 1,
      segunda: 1,
      queda: 1,
    },
    {
      caso: "read elsewhere, the answer predates the message",
      antes: 5,
      pasos: ["m"],
      respuesta: 0,
      entre: 1,
      segunda: 1,
      queda: 1,
    },
    {
      caso: "read elsewhere, two messages, the answer counts one",
      antes: 5,
      pasos: ["m", "m"],
      respuesta: 1,
      entre: 2,
      segunda: 2,
      queda: 2,
    },
    {
      caso: "read elsewhere, then here, then one more",
      antes: 5,
      pasos: ["m", "leer", "m"],
      respuesta: 1,
      entre: 1,
      segunda: 1,
      queda: 1,
    },
    {
      caso: "none read elsewhere, the answer predates the message",
      antes: 5,
      pasos: ["m"],
      respuesta: 5,
      entre: 6,
      segunda: 6,
      queda: 6,
    },
    // The answer counts exactly what came: as many as here before, all read elsewhere, or none of them.
    {
      caso: "read elsewhere, one more, the answer counts it",
      antes: 1,
      pasos: ["m"],
      respuesta: 1,
      entre: 2,
      segunda: 1,
      queda: 1,
    },
    {
      caso: "read elsewhere, three more, the answer counts them",
      antes: 3,
      pasos: ["m", "m", "m"],
      respuesta: 3,
      entre: 6,
      segunda: 3,
      queda: 3,
    },
    {
      caso: "read elsewhere, four more, the answer counts them",
      antes: 3,
      pasos: ["m", "m", "m", "m"],
      respuesta: 4,
      entre: 7,
      segunda: 4,
      queda: 4,
    },
    // Asked once more only: what comes during that one is a floor over its answer, as over the first.
    {
      caso: "read elsewhere, one more during the second request too, counted by it",
      antes: 3,
      pasos: ["m", "m", "m"],
      respuesta: 3,
      entre: 6,
      segunda: 4,
      durante: 1,
      queda: 4,
    },
    // Nothing came: the answer is the count, and it is not asked again.
    { caso: "read here while it was on its way", antes: 2, pasos: ["leer"], respuesta: 2, entre: 0, queda: 0 },
    { caso: "nothing meanwhile", antes: 2, pasos: [], respuesta: 1, entre: 1, queda: 1 },
  ])("$caso", async ({ antes, pasos, respuesta, entre, segunda, durante = 0, queda }) => {
    const { c, store, recibir, noLeidos, respuestas, pedidos } = await montar();
    for (let i = 0; i < antes; i++) recibir(msg(`v${i}`, "ana", "yo", T(i)));
    expect(noLeidos("ana")).toBe(antes);
    const listasPedidas: ReturnType<typeof diferido>[] = [];
    respuestas["GET /comunidad/amigos"] = () => {
      const d = diferido();
      listasPedidas.push(d);
      return d.promesa;
    };
    const contar = (n: number) =>
      listas({ amigos: [amigoCrudo("ana", "conectado", { noLeidos: n }), amigoCrudo("beto")] });
    const pedidas = () => pedidos().filter((p) => p.pedido === "GET /comunidad/amigos").length;
    const yaPedidas = pedidas();
    const recarga = store.recargar();
    pasos.forEach((paso, i) => (paso === "m" ? recibir(msg(`m${i}`, "ana", "yo", T(31 + i))) : c.marcarLeido("ana")));
    listasPedidas[0].resolver(contar(respuesta));
    await recarga;
    expect(noLeidos("ana")).toBe(entre);
    await vaciar();
    expect(pedidas() - yaPedidas).toBe(segunda === undefined ? 1 : 2);
    if (segunda !== undefined) {
      for (let i = 0; i < durante; i++) recibir(msg(`d${i}`, "ana", "yo", T(50 + i)));
      listasPedidas[1].resolver(contar(segunda));
      await vaciar();
      await vaciar();
      expect(pedidas() - yaPedidas).toBe(2);
    }
    expect(noLeidos("ana")).toBe(queda);
  });

  it("a message and a read mark made while the list is on its way stay over its older answer", async () => {
    const { c, store, recibir, noLeidos, respuestas } = await montar();
    const lista = diferido();
    respuestas["GET /comunidad/amigos"] = () => lista.promesa;
    const recarga = store.recargar();
    recibir(msg("m1", "ana", "yo", T(31)));
    recibir(msg("m2", "beto", "yo", T(32)));
    c.marcarLeido("beto");
    lista.resolver(listas({ amigos: [amigoCrudo("ana"), amigoCrudo("beto", "conectado", { noLeidos: 4 })] }));
    await recarga;
    expect([noLeidos("ana"), noLeidos("beto")]).toEqual([1, 0]);
    // Nothing is kept once the list is in: the next answer stands as it is.
    respuestas["GET /comunidad/amigos"] = listas({ amigos: [amigoCrudo("ana"), amigoCrudo("beto")] });
    await store.recargar();
    expect([noLeidos("ana"), noLeidos("beto")]).toEqual([0, 0]);
  });
});

describe("the user's own message before the profile is in", () => {
  it("a message from the user's other device neither alerts nor chimes as a friend's", async () => {
    const { store, recibir, noLeidos } = await montar();
    const alertas = store.interno.entorno;
    store.interno.cambiar({ yo: null });
    recibir(msg("m1", "yo", "ana", T(31), "desde el móvil"));
    expect(alertas.avisar).not.toHaveBeenCalled();
    expect(alertas.nativa).not.toHaveBeenCalled();
    expect(alertas.sonarMensaje).not.toHaveBeenCalled();
    expect(noLeidos("ana")).toBe(0);
  });
});

type Vista = { abierto: boolean; foco: boolean; min: boolean; panel?: boolean; estrecha?: boolean };
type Efecto = { noLeidos: number; leido: boolean; alerta: boolean; sonido: boolean };

describe("received messages", () => {
  it.each<[string, Vista, Efecto]>([
    [
      "in front with the focus",
      { abierto: true, foco: true, min: false },
      { noLeidos: 0, leido: true, alerta: false, sonido: false },
    ],
    [
      "in front without the focus",
      { abierto: true, foco: false, min: false },
      { noLeidos: 1, leido: false, alerta: false, sonido: true },
    ],
    ["collapsed", { abierto: true, foco: true, min: true }, { noLeidos: 1, leido: false, alerta: true, sonido: true }],
    ["not open", { abierto: false, foco: true, min: false }, { noLeidos: 1, leido: false, alerta: true, sonido: true }],
    // The friends panel takes the window's room in a narrow page window: only the tabs are drawn.
    [
      "hidden by the friends panel, with the focus",
      { abierto: true, foco: true, min: false, panel: true, estrecha: true },
      { noLeidos: 1, leido: false, alerta: true, sonido: true },
    ],
    [
      "hidden by the friends panel, without the focus",
      { abierto: true, foco: false, min: false, panel: true, estrecha: true },
      { noLeidos: 1, leido: false, alerta: true, sonido: true },
    ],
    [
      "beside the friends panel in a wide window",
      { abierto: true, foco: true, min: false, panel: true, estrecha: false },
      { noLeidos: 0, leido: true, alerta: false, sonido: false },
    ],
    [
      "a narrow window without the panel",
      { abierto: true, foco: true, min: false, panel: false, estrecha: true },
      { noLeidos: 0, leido: true, alerta: false, sonido: false },
    ],
  ])("%s", async (_caso, { abierto, foco, min, panel = false, estrecha = false }, esperado) => {
    const ancho = anchoFalso(estrecha);
    const { c, recibir, store, entorno, noLeidos, pedidos } = await montar({}, { anchoEstrecho: ancho });
    entorno.tieneFoco.mockReturnValue(foco);
    if (abierto) c.abrirChat("ana");
    if (min) c.minimizar(true);
    if (panel) store.abrirPanel();
    await vaciar();
    const leidosAntes = pedidos().filter((p) => p.pedido.endsWith("/leido")).length;
    entorno.alLeer.mockClear();
    recibir(msg("m1", "ana", "yo", T(1), "x".repeat(200)));
    await vaciar();
    expect(noLeidos("ana")).toBe(esperado.noLeidos);
    // What is read in its window is read for the bell too.
    expect(entorno.alLeer.mock.calls).toEqual(esperado.leido ? [["ana"]] : []);
    expect(c.leyendo("ana")).toBe(esperado.leido);
    expect(pedidos().filter((p) => p.pedido.endsWith("/leido")).length - leidosAntes).toBe(esperado.leido ? 1 : 0);
    const alertas = store.interno.entorno;
    expect(vi.mocked(alertas.avisar).mock.calls.length > 0).toBe(esperado.alerta);
    expect(vi.mocked(alertas.sonarMensaje).mock.calls.length > 0).toBe(esperado.sonido);
    if (esperado.alerta) {
      expect(vi.mocked(alertas.nativa).mock.calls[0]).toEqual(["ANA", "x".repeat(140) + "…", "chat:ana"]);
      expect(vi.mocked(alertas.avisar).mock.calls[0][0]).toBe(`ANA: ${"x".repeat(90)}…`);
    }
  });

  // Ana's chat is open behind the friends panel of a narrow window and a message came: what draws the window
  // again reads it, and only then, if the page has the focus.
  it.each<{ caso: string; foco: boolean; hacer(m: Awaited<ReturnType<typeof montar>>, a: AnchoFalso): void }>([
    { caso: "closing the panel", foco: true, hacer: (m) => m.store.cerrarPanel() },
    { caso: "widening the window", foco: true, hacer: (_m, a) => a.poner(false) },
    { caso: "its tab", foco: true, hacer: (m) => (m.c.enfocar("ana"), m.store.cerrarPanel()) },
    { caso: "closing the panel, the page without the focus", foco: false, hacer: (m) => m.store.cerrarPanel() },
  ])("a chat hidden by the panel is read once drawn again: $caso", async ({ foco, hacer }) => {
    const ancho = anchoFalso(true);
    const m = await montar({}, { anchoEstrecho: ancho });
    m.entorno.tieneFoco.mockReturnValue(foco);
    m.store.abrirPanel();
    // Opened from the panel: hidden at once, so nothing is read yet.
    m.c.abrirChat("ana");
    m.recibir(msg("m1", "ana", "yo", T(1)));
    await vaciar();
    expect(m.noLeidos("ana")).toBe(1);
    expect(m.pedidos().filter((p) => p.pedido.endsWith("/leido"))).toEqual([]);
    hacer(m, ancho);
    await vaciar();
    expect(m.store.estado().plegadaPor).toEqual([]);
    expect(m.noLeidos("ana")).toBe(foco ? 0 : 1);
    expect(m.pedidos().filter((p) => p.pedido === "POST /comunidad/chat/ana/leido")).toHaveLength(foco ? 1 : 0);
    expect(m.entorno.alLeer.mock.calls).toEqual(foco ? [["ana"]] : []);
    // Narrowing the window again folds it again.
    ancho.poner(true);
    m.store.abrirPanel();
    expect(m.store.estado().plegadaPor).toEqual(["panel"]);
  });

  it("the next focus marks the front conversation read", async () => {
    const { c, recibir, entorno, noLeidos } = await montar();
    entorno.tieneFoco.mockReturnValue(false);
    c.abrirChat("ana");
    recibir(msg("m1", "ana", "yo", T(1)));
    expect(noLeidos("ana")).toBe(1);
    c.alEnfocarVentana();
    expect(noLeidos("ana")).toBe(0);
  });

  it("a sender outside the friends list is 'Un amigo' and the reply opens the chat", async () => {
    const { c, recibir, store } = await montar({ "GET /comunidad/chat/zz": { mensajes: [], hayMas: false } });
    recibir(msg("m1", "zz", "yo", T(1), "", { adjunto: { id: "a", tipo: "video", nombre: "v.mp4" } }));
    const [texto, , accion] = vi.mocked(store.interno.entorno.avisar).mock.calls[0];
    expect(texto).toBe("Un amigo: 🎬 Video");
    accion?.hacer();
    expect(store.estado().activo).toBe("zz");
    void c;
  });

  it("a message of mine from elsewhere joins its conversation without an alert; one not about me is dropped", async () => {
    const { c, recibir, ids, store } = await montar();
    c.abrirChat("ana");
    await vaciar();
    recibir(msg("m1", "yo", "ana", T(1)));
    recibir(msg("m2", "beto", "ana", T(2)));
    expect(ids("ana")).toEqual(["m1"]);
    expect(store.interno.entorno.sonarMensaje).not.toHaveBeenCalled();
  });

  it("read marks up to the time the friend read, by time text", async () => {
    const { c, recibir, mensajes, conexion } = await montar({
      "GET /comunidad/chat/ana": {
        mensajes: [msg("3", "yo", "ana", T(3)), msg("2", "ana", "yo", T(2)), msg("1", "yo", "ana", T(1))],
        hayMas: false,
      },
    });
    c.abrirChat("ana");
    await vaciar();
    conexion.recibir({ tipo: "visto", de: "ana", hasta: T(2) });
    expect(mensajes("ana").map((m) => m.leido)).toEqual([T(2), null, null]);
    conexion.recibir({ tipo: "visto", de: "beto", hasta: T(9) });
    conexion.recibir({ tipo: "visto", de: "ana", hasta: "ayer" });
    expect(mensajes("ana").map((m) => m.leido)).toEqual([T(2), null, null]);
    void recibir;
  });

  it("typing shows for 4.5 s and is drawn away after 4.6 s; a conversation never opened ignores it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    let t = 1000;
    const { c, conexion, store } = await montar({}, { ahora: () => t });
    conexion.recibir({ tipo: "escribiendo", de: "beto" });
    expect(store.estado().chats.beto).toBeUndefined();
    c.abrirChat("ana");
    conexion.recibir({ tipo: "escribiendo", de: "ana" });
    expect(store.estado().chats.ana.escribiendoHasta).toBe(5500);
    const avisos = vi.fn();
    store.subscribe(avisos);
    t = 5600;
    vi.advanceTimersByTime(4600);
    expect(avisos).toHaveBeenCalled();
    c.escribiendo("ana");
    expect(conexion.mandados).toEqual([{ tipo: "escribiendo", para: "ana" }]);
  });
});
