// Going offline stops the real-time connection as a sign-out does, but what the user wrote must survive it:
// a message still sending or already failed comes back failed, with Retry, when its chat opens again.
import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorApi, type OpcionesPedido } from "../../../src/cuenta/clienteApi";
import { textosCuenta } from "../../../src/cuenta/textosCuenta";
import { PLAZO_ENVIO_MS } from "../../../src/comunidad/comun/envioChat";
import { crearConversaciones } from "../../../src/comunidad/comun/conversaciones";
import { crearGruposChat } from "../../../src/comunidad/comun/gruposChat";
import {
  crearSubidaAdjuntos,
  PLAZO_CREAR_ADJUNTO_MS,
  plazoSubida,
  type Lienzo,
} from "../../../src/comunidad/comun/subidaAdjuntos";
import { textosGrupos } from "../../../src/comunidad/comun/textosGrupos";
import { diferido } from "../../shellFalso";
import { amigoCrudo, entornoConversaciones, listas, montarChatAmigos, vaciar } from "./falsos";

const SIN_CONEXION = "Modo sin conexión: esto necesita Internet.";
const T = (s: number) => new Date(Date.UTC(2026, 11, 15, 10, 0, s)).toISOString();

/** The platform's saved message of each chat kind, by id and text. */
const GUARDADO = {
  directo: (id: string, texto: string, enviado = T(40)) => ({ id, de: "yo", para: "ana", texto, enviado, leido: null }),
  grupo: (id: string, texto: string, enviado = T(40)) => ({
    id,
    grupo: "1",
    de: "yo",
    deUsuario: "Yo",
    tipo: "texto",
    texto,
    datos: null,
    enviado,
    adjunto: null,
  }),
};
type Tipo = keyof typeof GUARDADO;

/**
 * A direct chat with "ana" and group "1" over one friends store; every message POST, attachment record and
 * upload waits for the test. The launcher's clock runs `reloj` ms off the platform's.
 */
async function montar(tipo: Tipo, reloj = 0) {
  const historia: unknown[] = [];
  const posts: ReturnType<typeof diferido>[] = [];
  // Neither attachment step heeds a signal (the shell's upload cannot be stopped): their deadlines still hold.
  const creados: ReturnType<typeof diferido>[] = [];
  const subidas: ReturnType<typeof diferido<void>>[] = [];
  const esperar = <T>(lista: ReturnType<typeof diferido<T>>[]) => {
    const d = diferido<T>();
    lista.push(d);
    return d.promesa;
  };
  // As the engine's fetch does, a request given up rejects with its signal's reason.
  const post = (o: OpcionesPedido) => {
    const d = diferido();
    posts.push(d);
    o.signal?.addEventListener("abort", () => d.rechazar(o.signal?.reason));
    return d.promesa;
  };
  const contenido = () => ({ mensajes: [...historia].reverse(), hayMas: false });
  // The next first page fails, or waits for the test and then holds what was saved by then.
  let siguiente: "falla" | Promise<unknown> | null = null;
  const pagina = () => {
    const esta = siguiente;
    siguiente = null;
    if (esta === "falla") return new ErrorApi(500, "Error del servidor");
    return esta ? esta.then(contenido) : contenido();
  };
  const m = montarChatAmigos({
    "GET /comunidad/amigos": listas({ amigos: [amigoCrudo("ana")] }),
    "GET /comunidad/chat/ana": pagina,
    "POST /comunidad/chat/ana": post,
    "GET /comunidad/grupos": { grupos: [{ id: "1", nombre: "Uno", miembros: 2, actividad: T(1), noLeidos: 0 }] },
    "GET /comunidad/grupos/1": { id: "1", nombre: "Uno", maximo: 20, miRol: "miembro", miembros: [] },
    "GET /comunidad/grupos/1/mensajes": pagina,
    "POST /comunidad/grupos/1/mensajes": post,
    "POST /comunidad/adjuntos": () => esperar(creados),
  });
  await m.store.recargar();
  let n = 0;
  const subida = crearSubidaAdjuntos({
    clienteApi: m.entorno.clienteApi,
    subir: () => esperar(subidas),
    lienzo: {} as Lienzo,
  });
  const entorno = entornoConversaciones({
    uuid: () => `u${++n}`,
    ahora: () => Date.parse(T(30)) + reloj,
    crearYSubir: subida.crearYSubir,
  });
  const c = crearConversaciones(m.store, entorno);
  c.conectar();
  const g = crearGruposChat({ ...entorno, chat: m.store, conversaciones: c, textosGrupos: () => textosGrupos.es });
  g.conectar();
  const chat = tipo === "directo" ? { tienda: c, id: "ana" } : { tienda: g, id: "1" };
  const mensajes = () =>
    (tipo === "directo" ? m.store.estado().chats.ana : g.estado().chats["1"])?.mensajes.map((x) => ({
      id: x.id.startsWith("tmp-") ? "tmp" : x.id,
      texto: x.texto,
      ...(x.pendiente ? { pendiente: true } : {}),
      ...(x.error ? { error: x.error } : {}),
    })) ?? [];
  const local = () =>
    (tipo === "directo" ? m.store.estado().chats.ana : g.estado().chats["1"])?.mensajes.find((x) =>
      x.id.startsWith("tmp-"),
    )?.id ?? "";
  const fallidos = () => (tipo === "directo" ? c : g).conFallidos.get();
  const locales = () =>
    (tipo === "directo" ? m.store.estado().chats.ana : g.estado().chats["1"])?.mensajes.filter((x) =>
      x.id.startsWith("tmp-"),
    ) ?? [];
  return {
    ...m,
    creados,
    subidas,
    locales,
    caerPagina: () => {
      siguiente = "falla";
    },
    /** Holds the next first page; the function returned lets it answer. */
    retenerPagina: () => {
      const d = diferido();
      siguiente = d.promesa;
      return async () => {
        d.resolver(undefined);
        await vaciar(10);
      };
    },
    /** The bodies of the message posts. */
    cuerpos: () =>
      m
        .pedidos()
        .filter(
          (p) => p.pedido === (tipo === "directo" ? "POST /comunidad/chat/ana" : "POST /comunidad/grupos/1/mensajes"),
        )
        .map((p) => p.cuerpo),
    /** The platform saves a message of mine now, at platform time `t`; it shows only as the test says. */
    almacenar: (id: string, texto: string, t: string, adjunto?: string) => {
      const guardado = {
        ...GUARDADO[tipo](id, texto, t),
        ...(adjunto
          ? { adjunto: { id: adjunto, tipo: "archivo", nombre: "notas.txt", mime: "text/plain", bytes: 100 } }
          : {}),
      };
      historia.push(guardado);
      return guardado;
    },
    /** A message's live frame. */
    marco: async (mensaje: unknown) => {
      m.conexion.recibir(tipo === "directo" ? { tipo: "mensaje", mensaje } : { tipo: "grupo_mensaje", mensaje });
      await vaciar(10);
    },
    posts,
    mensajes,
    fallidos,
    enviar: async (texto: string, archivo?: File) => {
      const hecho = chat.tienda.enviar(chat.id, texto, archivo);
      await vaciar();
      return hecho;
    },
    descartar: () => chat.tienda.descartarFallido(chat.id, local()),
    reintentar: async () => {
      chat.tienda.reintentar(chat.id, local());
      await vaciar();
    },
    reintentarTodos: async () => {
      for (const x of locales()) chat.tienda.reintentar(chat.id, x.id);
      await vaciar(10);
    },
    /** The answer to the n-th POST: saved (and in the history from then on), or failed. */
    guardar: async (i: number, id: string, texto: string) => {
      historia.push(GUARDADO[tipo](id, texto));
      posts[i].resolver(GUARDADO[tipo](id, texto));
      await vaciar(10);
    },
    /** The platform stored the n-th POST's message, but its answer never arrived. */
    perder: async (i: number, id: string, texto: string, e: unknown) => {
      historia.push(GUARDADO[tipo](id, texto));
      posts[i].rechazar(e);
      await vaciar(10);
    },
    /** The real-time connection is back after a drop: each open chat's first page comes again. */
    reconectar: async () => {
      // Only an open window's chat is loaded again.
      c.abrirChat(tipo === "directo" ? "ana" : "g:1");
      m.conexion.ganchos.alListo(true);
      m.conexion.recibir({ tipo: "listo" });
      await vaciar(20);
    },
    fallar: async (i: number, e: unknown) => {
      posts[i].rechazar(e);
      await vaciar(10);
    },
    /** Back online: the connection starts, the lists come, and the user opens the chat again. */
    volver: async () => {
      m.conexion.avisarOyentes({ tipo: "__iniciar" });
      await m.store.recargar();
      if (tipo === "directo") c.abrirChat("ana");
      else await g.cargar("1");
      await vaciar(10);
    },
    abrir: async () => {
      if (tipo === "directo") c.abrirChat("ana");
      else await g.cargar("1");
      await vaciar(10);
    },
  };
}

const TIPOS: Tipo[] = ["directo", "grupo"];

describe.each(TIPOS)("chat %s across a stop", (tipo) => {
  it.each([
    ["a message still sending", false],
    ["a message already failed", true],
  ])("offline keeps %s as failed; Retry once online sends it once", async (_caso, fallidoAntes) => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    if (fallidoAntes) await m.fallar(0, new ErrorApi(500, "Error del servidor"));
    m.conexion.detener("sin_conexion");
    await vaciar();
    if (!fallidoAntes) await m.fallar(0, new ErrorApi(0, SIN_CONEXION));
    await m.volver();
    const error = fallidoAntes ? "Error del servidor" : SIN_CONEXION;
    expect(m.mensajes()).toEqual([{ id: "tmp", texto: "hola", error }]);
    await m.reintentar();
    expect(m.mensajes()).toEqual([{ id: "tmp", texto: "hola", pendiente: true }]);
    await m.guardar(1, "m1", "hola");
    expect(m.mensajes()).toEqual([{ id: "m1", texto: "hola" }]);
    expect(m.posts).toHaveLength(2);
  });

  it.each([
    ["sign-out", ["salida"]],
    ["offline, then sign-out while offline", ["sin_conexion", "salida"]],
  ] as const)("%s drops what was sending and what failed", async (_caso, paradas) => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("uno");
    await m.fallar(0, new ErrorApi(500, "Error del servidor"));
    void m.enviar("dos");
    for (const motivo of paradas) m.conexion.detener(motivo);
    await m.fallar(1, new ErrorApi(0, SIN_CONEXION));
    await m.volver();
    expect(m.mensajes()).toEqual([]);
  });

  it("a message sending as the page goes offline shows in the failed copy's place until its chat opens again", async () => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    m.conexion.detener("sin_conexion");
    m.conexion.avisarOyentes({ tipo: "__iniciar" });
    await m.store.recargar();
    // Not open yet: nothing is drawn, and its chat is made again only when opened.
    expect(m.mensajes()).toEqual([]);
    await m.abrir();
    expect(m.mensajes()).toEqual([{ id: "tmp", texto: "hola", error: SIN_CONEXION }]);
  });

  // The request was out when the page went offline, and the platform saved it all the same.
  it.each([
    ["before the chat opens again", ["respuesta", "volver"]],
    ["after the chat opened again", ["volver", "respuesta"]],
    ["after a Retry pressed while it was out", ["volver", "reintentar", "respuesta"]],
  ])("the late answer arriving %s: the message shows once and is sent once", async (_caso, pasos) => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    m.conexion.detener("sin_conexion");
    await vaciar();
    for (const paso of pasos) {
      if (paso === "respuesta") await m.guardar(0, "m1", "hola");
      else if (paso === "volver") await m.volver();
      else await m.reintentar();
    }
    expect(m.mensajes()).toEqual([{ id: "m1", texto: "hola" }]);
    expect(m.posts).toHaveLength(1);
  });

  it("a failed copy a page gave the message of a copy still out comes back failed when that copy's late answer claims it, across going offline", async () => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    await m.fallar(0, new ErrorApi(503, "No disponible"));
    void m.enviar("hola");
    await vaciar();
    const m2 = m.almacenar("m2", "hola", T(45));
    await m.reconectar();
    expect(m.mensajes()).toEqual([
      { id: "m2", texto: "hola" },
      { id: "tmp", texto: "hola", pendiente: true },
    ]);
    m.conexion.detener("sin_conexion");
    await vaciar();
    await m.volver();
    m.posts[1].resolver(m2);
    await vaciar(10);
    expect(m.mensajes()).toEqual([
      { id: "m2", texto: "hola" },
      { id: "tmp", texto: "hola", error: "No disponible" },
    ]);
    await m.reintentar();
    expect(m.posts).toHaveLength(3);
  });

  it.each(["before going offline", "while offline"])(
    "a message another copy's answer claimed %s never takes a failed copy after",
    async (cuando) => {
      const m = await montar(tipo);
      await m.abrir();
      void m.enviar("hola");
      await m.fallar(0, new ErrorApi(503, "No disponible"));
      void m.enviar("hola");
      await vaciar();
      if (cuando === "before going offline") await m.guardar(1, "m2", "hola");
      m.conexion.detener("sin_conexion");
      await vaciar();
      if (cuando === "while offline") await m.guardar(1, "m2", "hola");
      await m.volver();
      expect(m.mensajes()).toEqual([
        { id: "m2", texto: "hola" },
        { id: "tmp", texto: "hola", error: "No disponible" },
      ]);
    },
  );

  it("a late failure after the user discarded the failed copy does not bring it back", async () => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    m.conexion.detener("sin_conexion");
    await m.volver();
    expect(m.mensajes()).toEqual([{ id: "tmp", texto: "hola", error: SIN_CONEXION }]);
    m.descartar();
    await m.fallar(0, new ErrorApi(0, SIN_CONEXION));
    expect(m.mensajes()).toEqual([]);
  });
});

afterEach(() => vi.useRealTimers());

describe.each(TIPOS)("chat %s: a message whose answer was lost, and the page after a reconnection", (tipo) => {
  // The post's answer is lost with the socket (no live copy comes); the platform stored the message or not.
  // A refusal (400) stored nothing: the copy stays failed whatever the page holds.
  it.each([
    ["no answer", true, new ErrorApi(0, SIN_CONEXION, { error: "sin_conexion" })],
    ["no answer", false, new ErrorApi(0, SIN_CONEXION, { error: "sin_conexion" })],
    ["a 504", true, new ErrorApi(504, "Gateway Timeout")],
    ["a 504", false, new ErrorApi(504, "Gateway Timeout")],
    ["a 400", true, new ErrorApi(400, "Mensaje inválido")],
    ["a 400", false, new ErrorApi(400, "Mensaje inválido")],
  ] as const)("%s, stored by the platform: %s", async (_falla, guardado, error) => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    if (guardado) await m.perder(0, "m1", "hola", error);
    else await m.fallar(0, error);
    await m.reconectar();
    const seQueda = !guardado || error.status === 400;
    expect(m.mensajes()).toEqual([
      ...(guardado ? [{ id: "m1", texto: "hola" }] : []),
      ...(seQueda ? [{ id: "tmp", texto: "hola", error: error.message }] : []),
    ]);
    if (seQueda) {
      await m.reintentar();
      await m.guardar(1, "m2", "hola");
    }
    expect(m.posts).toHaveLength(seQueda ? 2 : 1);
    expect(m.mensajes().some((x) => x.id === "tmp")).toBe(false);
  });
});

describe.each(TIPOS)("chat %s: a post that never answers", (tipo) => {
  it("a Retry pressed while it is still out ends within the deadline, failed, and the next Retry sends once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    m.conexion.detener("sin_conexion");
    await m.volver();
    await m.reintentar();
    expect(m.mensajes()).toEqual([{ id: "tmp", texto: "hola", pendiente: true }]);
    await vi.advanceTimersByTimeAsync(PLAZO_ENVIO_MS);
    await vaciar(10);
    expect(m.mensajes()).toEqual([{ id: "tmp", texto: "hola", error: textosCuenta.es.serverUnreachable }]);
    expect(m.posts).toHaveLength(1);
    await m.reintentar();
    await m.guardar(1, "m1", "hola");
    expect(m.mensajes()).toEqual([{ id: "m1", texto: "hola" }]);
    expect(m.posts).toHaveLength(2);
  });
});

describe.each(TIPOS)("chat %s: the mark of a message not sent, while its window is closed", (tipo) => {
  const id = tipo === "directo" ? "ana" : "1";
  // Going offline closes the windows; the failed copy is kept for its chat, and its row is marked until the
  // copy is sent, dropped, or settled by its late answer.
  it.each<{
    caso: string;
    pasos: ("volver" | "fallar" | "reintentar" | "guardar" | "descartar" | "salir" | "respuesta")[];
    queda: boolean;
  }>([
    { caso: "offline", pasos: [], queda: true },
    { caso: "back online, the chat not opened", pasos: ["volver"], queda: true },
    {
      caso: "the chat opened again and the message retried",
      pasos: ["volver", "fallar", "reintentar", "guardar"],
      queda: false,
    },
    { caso: "retried, and still out", pasos: ["volver", "reintentar"], queda: false },
    { caso: "discarded", pasos: ["volver", "descartar"], queda: false },
    { caso: "a sign-out", pasos: ["salir"], queda: false },
    { caso: "its late answer saved it", pasos: ["respuesta"], queda: false },
  ])("$caso", async ({ pasos, queda }) => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    expect(m.fallidos()).toEqual([]);
    m.conexion.detener("sin_conexion");
    await vaciar();
    for (const paso of pasos) {
      if (paso === "volver") await m.volver();
      else if (paso === "reintentar") await m.reintentar();
      else if (paso === "guardar") await m.guardar(1, "m1", "hola");
      else if (paso === "descartar") m.descartar();
      else if (paso === "fallar") await m.fallar(0, new ErrorApi(0, SIN_CONEXION));
      else if (paso === "salir") m.conexion.detener("salida");
      else await m.guardar(0, "m1", "hola");
    }
    expect(m.fallidos()).toEqual(queda ? [id] : []);
  });

  it("a send failing in an open window marks it too, and a Retry clears it", async () => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    await m.fallar(0, new ErrorApi(400, "Mensaje inválido"));
    expect(m.fallidos()).toEqual([id]);
    await m.reintentar();
    expect(m.fallidos()).toEqual([]);
  });
});

// One rule for a copy whose post ended with no answer telling how: whatever shows the message its post stored
// (a live frame, a page) takes it, judged on the platform's clock, until another copy's answer claims that
// message. A refusal, or a post the page never let out, stored nothing: its copy stays failed whatever shows.
describe("a failed copy: what shows, what fails and what Retry sends", () => {
  const FALLAS = ["no answer", "a 504", "the deadline", "an unreadable 200", "a 400", "refused offline"] as const;
  const DONDE = [
    "nowhere",
    "a live frame before the failure",
    "a live frame after the failure",
    "a page loaded while the post was out",
    "the first page after a reconnection",
  ] as const;
  const OTRA = ["none", "pending", "failed"] as const;
  const RELOJES = [-60_000, 0, 60_000];
  const errores: Record<(typeof FALLAS)[number], ErrorApi | null> = {
    "no answer": new ErrorApi(0, textosCuenta.es.serverUnreachable, { error: "sin_conexion" }),
    "a 504": new ErrorApi(504, "Gateway Timeout"),
    "the deadline": null,
    // The client's answer when a 2xx body breaks off or is not JSON: the message was saved.
    "an unreadable 200": new ErrorApi(200, "OK"),
    "a 400": new ErrorApi(400, "Mensaje inválido"),
    "refused offline": new ErrorApi(0, SIN_CONEXION, { error: "sin_conexion", sinSalir: true }),
  };
  const casos = TIPOS.flatMap((tipo) =>
    FALLAS.flatMap((falla) =>
      DONDE.flatMap((donde) => OTRA.flatMap((otra) => RELOJES.map((reloj) => ({ tipo, falla, donde, otra, reloj })))),
    ),
  );

  // The chat holds my earlier "hola" (m0). "hola" again (copy A) fails; the platform saved a "hola" of mine
  // meanwhile (m1: A's own when the failure leaves it unknown, another device's when A was refused), unless
  // it shows nowhere. The other copy of the same text: sent after A and saved (m2), its answer coming last;
  // or sent before A and failed unsaved with a 503.
  it.each(casos)("$tipo: $falla, the message shows in $donde, another copy $otra, clock $reloj ms", async (caso) => {
    const { tipo, falla, donde, otra, reloj } = caso;
    if (falla === "the deadline") vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const m = await montar(tipo, reloj);
    m.almacenar("m0", "hola", T(10));
    await m.abrir();
    if (otra === "failed") {
      void m.enviar("hola");
      await m.fallar(0, new ErrorApi(503, "No disponible"));
    }
    const a = m.posts.length;
    void m.enviar("hola");
    await vaciar();
    const guardada = donde !== "nowhere";
    const m1 = guardada ? m.almacenar("m1", "hola", T(40)) : null;
    let m2: unknown = null;
    if (otra === "pending") {
      // A second later: its own deadline stays ahead of A's.
      if (falla === "the deadline") await vi.advanceTimersByTimeAsync(1_000);
      void m.enviar("hola");
      await vaciar();
      m2 = m.almacenar("m2", "hola", T(45));
    }
    const fallar = async () => {
      const error = errores[falla];
      if (error) return m.fallar(a, error);
      await vi.advanceTimersByTimeAsync(PLAZO_ENVIO_MS - (otra === "pending" ? 1_000 : 0));
      await vaciar(10);
    };
    if (donde === "nowhere") await fallar().then(m.reconectar);
    else if (donde === "a live frame before the failure") await m.marco(m1).then(fallar);
    else if (donde === "a live frame after the failure") await fallar().then(() => m.marco(m1));
    else if (donde === "a page loaded while the post was out") await m.reconectar().then(fallar);
    else await fallar().then(m.reconectar);
    if (m2) {
      m.posts[a + 1].resolver(m2);
      await vaciar(10);
    }

    const desconocida = falla !== "a 400" && falla !== "refused offline";
    // m1 takes A when A's post may have stored it; else the failed copy before A takes it.
    const fallidas = otra === "failed" ? (guardada ? 1 : 2) : desconocida && guardada ? 0 : 1;
    const guardados = ["m0", ...(guardada ? ["m1"] : []), ...(otra === "pending" ? ["m2"] : [])];
    const vista = m.mensajes();
    // A copy's answer takes its place, before a frame that came while it was out: only the set is compared.
    expect(
      vista
        .filter((x) => x.id !== "tmp")
        .map((x) => x.id)
        .sort(),
    ).toEqual(guardados);
    expect(vista.filter((x) => x.id === "tmp").map((x) => x.pendiente ?? false)).toEqual(Array(fallidas).fill(false));

    const antes = m.posts.length;
    await m.reintentarTodos();
    expect(m.posts.length - antes).toBe(fallidas);
    for (let i = antes; i < m.posts.length; i++) m.posts[i].resolver(m.almacenar(`r${i}`, "hola", T(50 + i)));
    await vaciar(10);
    expect(m.mensajes().filter((x) => x.id === "tmp")).toEqual([]);
    expect(m.mensajes()).toHaveLength(guardados.length + fallidas);
  });
});

describe.each(TIPOS)("chat %s: a message with a file whose steps stall", (tipo) => {
  const archivo = (bytes: number) => new File([new Uint8Array(bytes)], "notas.txt", { type: "text/plain" });
  const creado = (n: number) => ({
    id: `adj${n}`,
    subida: { url: `https://cdn.test/${n}`, contentType: "text/plain" },
  });
  const FALLIDO = { id: "tmp", texto: "mirá", error: textosCuenta.es.serverUnreachable };
  const PENDIENTE = { id: "tmp", texto: "mirá", pendiente: true };

  // The record's creation or the bytes' upload never answers, or answers after its deadline: the message
  // fails at that deadline with Retry, and nothing of the first attempt is ever posted.
  it.each([
    { paso: "create", tarde: false },
    { paso: "create", tarde: true },
    { paso: "upload", tarde: false },
    { paso: "upload", tarde: true },
  ] as const)("a stalled $paso fails at its deadline; a late answer after it: $tarde", async ({ paso, tarde }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("mirá", archivo(100));
    await vaciar(10);
    if (paso === "upload") {
      m.creados[0].resolver(creado(1));
      await vaciar(10);
    }
    const plazo = paso === "create" ? PLAZO_CREAR_ADJUNTO_MS : plazoSubida(100);
    await vi.advanceTimersByTimeAsync(plazo - 1);
    expect(m.mensajes()).toEqual([PENDIENTE]);
    await vi.advanceTimersByTimeAsync(1);
    await vaciar(10);
    expect(m.mensajes()).toEqual([FALLIDO]);
    if (tarde) {
      if (paso === "create") m.creados[0].resolver(creado(1));
      else m.subidas[0].resolver();
      await vaciar(20);
    }
    expect([m.subidas.length, m.cuerpos()]).toEqual([paso === "upload" ? 1 : 0, []]);
    expect(m.mensajes()).toEqual([FALLIDO]);

    await m.reintentar();
    m.creados[1].resolver(creado(2));
    await vaciar(10);
    m.subidas[m.subidas.length - 1].resolver();
    await vaciar(10);
    expect(m.cuerpos()).toEqual([{ texto: "mirá", adjunto: "adj2" }]);
    await m.guardar(0, "m1", "mirá");
    expect(m.mensajes()).toEqual([{ id: "m1", texto: "mirá" }]);
  });

  it("a large file's upload slower than a request's deadline, within its own, is sent", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("mirá", archivo(10 * 1024 * 1024));
    await vaciar(10);
    m.creados[0].resolver(creado(1));
    await vaciar(10);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(m.mensajes()).toEqual([PENDIENTE]);
    m.subidas[0].resolver();
    await vaciar(10);
    expect(m.cuerpos()).toEqual([{ texto: "mirá", adjunto: "adj1" }]);
  });
});

// A copy made while its chat's first page is on its way, or after it failed, cannot tell what the chat held
// before it: only its live message takes it, and that message dates it for the pages after.
describe.each(TIPOS)("chat %s: a copy made before the chat's history came", (tipo) => {
  const COMO = ["its first page failed", "its first page still on its way"] as const;

  /** The chat holds my earlier "hola" (m0); "hola" again is sent before its first page comes. */
  async function hechaAntes(como: (typeof COMO)[number]) {
    const m = await montar(tipo);
    m.almacenar("m0", "hola", T(10));
    const soltar = como === "its first page failed" ? (m.caerPagina(), null) : m.retenerPagina();
    const abierto = m.abrir();
    await vaciar();
    void m.enviar("hola");
    await soltar?.();
    await abierto;
    return m;
  }

  it.each(COMO)("an earlier identical message never takes it: %s", async (como) => {
    const m = await hechaAntes(como);
    await m.fallar(0, new ErrorApi(504, "Gateway Timeout"));
    await m.reconectar();
    expect(m.mensajes()).toEqual([
      { id: "m0", texto: "hola" },
      { id: "tmp", texto: "hola", error: "Gateway Timeout" },
    ]);
    await m.reintentar();
    expect(m.posts).toHaveLength(2);
  });

  it.each(COMO)("the live message that took it keeps it across going offline: %s", async (como) => {
    const m = await hechaAntes(como);
    const m1 = m.almacenar("m1", "hola", T(40));
    await m.fallar(0, new ErrorApi(504, "Gateway Timeout"));
    await m.marco(m1);
    m.conexion.detener("sin_conexion");
    await vaciar();
    await m.volver();
    expect(m.mensajes()).toEqual([
      { id: "m0", texto: "hola" },
      { id: "m1", texto: "hola" },
    ]);
    expect(m.fallidos()).toEqual([]);
  });
});

// A Retry is one more post of the same copy: until a post of its own is known to have stored a message, the
// first post's unknown fate stands, so the message that post stored takes the copy wherever it shows.
describe("a Retry of a copy whose first post had no answer", () => {
  const PRIMERA = {
    "no answer": new ErrorApi(0, textosCuenta.es.serverUnreachable, { error: "sin_conexion" }),
    "a 504": new ErrorApi(504, "Gateway Timeout"),
    "the deadline": null,
  } as const;
  const REINTENTO = {
    "refused offline": new ErrorApi(0, SIN_CONEXION, { error: "sin_conexion", sinSalir: true }),
    "a 429": new ErrorApi(429, "Demasiados mensajes"),
    "a 400": new ErrorApi(400, "Mensaje inválido"),
    "a 504 that stored nothing": new ErrorApi(504, "Gateway Timeout"),
    saved: null,
  } as const;
  type Antes = "failed, no frame" | "set aside behind its frame, then offline";
  type Muestra = "a page after the return" | "a live frame" | "nowhere";
  const casos = TIPOS.flatMap((tipo) =>
    (Object.keys(PRIMERA) as (keyof typeof PRIMERA)[]).flatMap((primera) =>
      [true, false].flatMap((guardada) =>
        (["failed, no frame", "set aside behind its frame, then offline"] as Antes[])
          .filter((antes) => guardada || antes === "failed, no frame")
          .flatMap((antes) =>
            (Object.keys(REINTENTO) as (keyof typeof REINTENTO)[])
              // Set aside, the copy shows nowhere to be retried: the table's own three ends are enough.
              .filter((r) => antes === "failed, no frame" || r === "refused offline" || r === "a 429" || r === "a 400")
              .flatMap((reintento) =>
                (guardada
                  ? (["a page after the return", "a live frame"] as Muestra[])
                  : (["nowhere"] as Muestra[])
                ).map((muestra) => ({ tipo, primera, guardada, antes, reintento, muestra })),
              ),
          ),
      ),
    ),
  );

  it.each(casos)(
    "$tipo: first post $primera (stored: $guardada), $antes, the Retry ends $reintento, the message shows in $muestra",
    async ({ tipo, primera, guardada, antes, reintento, muestra }) => {
      const id = tipo === "directo" ? "ana" : "1";
      if (primera === "the deadline") vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const m = await montar(tipo);
      await m.abrir();
      void m.enviar("hola");
      await vaciar();
      const m1 = guardada ? m.almacenar("m1", "hola", T(40)) : null;
      const error = PRIMERA[primera];
      if (error) await m.fallar(0, error);
      else {
        await vi.advanceTimersByTimeAsync(PLAZO_ENVIO_MS);
        await vaciar(10);
      }
      if (antes === "set aside behind its frame, then offline") {
        await m.marco(m1);
        expect(m.mensajes()).toEqual([{ id: "m1", texto: "hola" }]);
        m.conexion.detener("sin_conexion");
        await vaciar();
        // Delivered most likely: nothing says "not sent", and the chat opened offline shows no failed copy.
        expect(m.fallidos()).toEqual([]);
        m.caerPagina();
        await m.abrir();
        expect(m.mensajes()).toEqual([]);
      }
      await m.reintentar();
      const r = REINTENTO[reintento];
      if (m.posts.length > 1) {
        if (r) await m.fallar(1, r);
        else await m.guardar(1, "m2", "hola");
      }
      const otra = reintento === "saved" && m.posts.length > 1;

      if (antes === "set aside behind its frame, then offline") {
        if (muestra === "a live frame") m.caerPagina();
        await m.volver();
        if (muestra === "a live frame") await m.marco(m1);
        else await m.reconectar();
      } else if (muestra === "a page after the return") await m.reconectar();
      else if (muestra === "a live frame") await m.marco(m1);
      else await m.reconectar();

      const guardados = [...(guardada ? ["m1"] : []), ...(otra ? ["m2"] : [])];
      const queda = !guardada && !otra;
      // Both saved at one platform time: only the set of saved messages is compared.
      const vista = m.mensajes();
      expect(
        vista
          .filter((x) => x.id !== "tmp")
          .map((x) => x.id)
          .sort(),
      ).toEqual(guardados);
      expect(vista.filter((x) => x.id === "tmp").map((x) => x.error)).toEqual(queda ? [r?.message] : []);
      expect(m.fallidos()).toEqual(queda ? [id] : []);
      const antesDe = m.posts.length;
      await m.reintentarTodos();
      expect(m.posts.length - antesDe).toBe(queda ? 1 : 0);
    },
  );
});

describe.each(TIPOS)("chat %s: the first post's message shows while its Retry is out", (tipo) => {
  it.each([
    { muestra: "a live frame", fin: "a 429" },
    { muestra: "a live frame", fin: "saved" },
    { muestra: "a page", fin: "a 429" },
    { muestra: "a page", fin: "saved" },
  ] as const)("by $muestra, the Retry ends $fin", async ({ muestra, fin }) => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    await vaciar();
    const m1 = m.almacenar("m1", "hola", T(40));
    await m.fallar(0, new ErrorApi(504, "Gateway Timeout"));
    await m.reintentar();
    if (muestra === "a live frame") await m.marco(m1);
    else await m.reconectar();
    if (fin === "saved") await m.guardar(1, "m2", "hola");
    else await m.fallar(1, new ErrorApi(429, "Demasiados mensajes"));
    const vista = m.mensajes();
    expect(vista.filter((x) => x.id === "tmp")).toEqual([]);
    expect(vista.map((x) => x.id).sort()).toEqual(fin === "saved" ? ["m1", "m2"] : ["m1"]);
    expect(m.fallidos()).toEqual([]);
  });
});

describe.each(TIPOS)("chat %s: a Retry with a file, neither post answered", (tipo) => {
  // Each post uploads the file afresh: the message either post stored, with its own attachment, takes the copy.
  it.each(["the first post", "the Retry"])("the message %s stored takes the copy", async (cual) => {
    const m = await montar(tipo);
    await m.abrir();
    const subir = async (n: number) => {
      m.creados[n - 1].resolver({ id: `adj${n}`, subida: { url: `https://cdn.test/${n}`, contentType: "text/plain" } });
      await vaciar(10);
      m.subidas[n - 1].resolver();
      await vaciar(10);
    };
    void m.enviar("mirá", new File([new Uint8Array(100)], "notas.txt", { type: "text/plain" }));
    await subir(1);
    if (cual === "the first post") m.almacenar("m1", "mirá", T(40), "adj1");
    await m.fallar(0, new ErrorApi(504, "Gateway Timeout"));
    await m.reintentar();
    await subir(2);
    if (cual === "the Retry") m.almacenar("m1", "mirá", T(41), "adj2");
    await m.fallar(1, new ErrorApi(504, "Gateway Timeout"));
    await m.reconectar();
    expect(m.mensajes()).toEqual([{ id: "m1", texto: "mirá" }]);
    await m.reintentarTodos();
    expect(m.posts).toHaveLength(2);
  });
});

// A pending copy a same-text message of mine took (sent from another device, or its own) waits behind it for
// its answer, across going offline: a refusal shows it failed in its chat.
describe.each(TIPOS)("chat %s: a taken copy whose answer comes after going offline", (tipo) => {
  const id = tipo === "directo" ? "ana" : "1";
  it.each<{ respuesta: "a 400" | "a 504" | "saved"; cuando: "before the return" | "after the return" }>([
    { respuesta: "a 400", cuando: "before the return" },
    { respuesta: "a 400", cuando: "after the return" },
    { respuesta: "a 504", cuando: "before the return" },
    { respuesta: "a 504", cuando: "after the return" },
    { respuesta: "saved", cuando: "before the return" },
    { respuesta: "saved", cuando: "after the return" },
  ])("$respuesta $cuando", async ({ respuesta, cuando }) => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    await vaciar();
    const m9 = m.almacenar("m9", "hola", T(45));
    await m.marco(m9);
    expect(m.mensajes()).toEqual([{ id: "m9", texto: "hola" }]);
    m.conexion.detener("sin_conexion");
    await vaciar();
    const contestar = async () => {
      if (respuesta === "a 400") await m.fallar(0, new ErrorApi(400, "Mensaje inválido"));
      else if (respuesta === "a 504") await m.fallar(0, new ErrorApi(504, "Gateway Timeout"));
      else {
        m.posts[0].resolver(m9);
        await vaciar(10);
      }
    };
    if (cuando === "before the return") {
      await contestar();
      expect(m.fallidos()).toEqual(respuesta === "a 400" ? [id] : []);
    }
    await m.volver();
    if (cuando === "after the return") await contestar();
    const rechazada = respuesta === "a 400";
    expect(m.mensajes()).toEqual([
      { id: "m9", texto: "hola" },
      ...(rechazada ? [{ id: "tmp", texto: "hola", error: "Mensaje inválido" }] : []),
    ]);
    expect(m.fallidos()).toEqual(rechazada ? [id] : []);
    await m.reintentarTodos();
    expect(m.posts).toHaveLength(rechazada ? 2 : 1);
  });

  // Kept aside across going offline, a copy whose taker another copy's answer claims meanwhile is kept failed
  // for its chat: it was not delivered after all.
  it("a copy set aside whose taker is claimed while offline comes back failed, its row marked", async () => {
    const m = await montar(tipo);
    await m.abrir();
    void m.enviar("hola");
    await m.fallar(0, new ErrorApi(503, "No disponible"));
    void m.enviar("hola");
    await vaciar();
    const m2 = m.almacenar("m2", "hola", T(45));
    await m.reconectar();
    m.conexion.detener("sin_conexion");
    await vaciar();
    m.posts[1].resolver(m2);
    await vaciar(10);
    expect(m.fallidos()).toEqual([id]);
    await m.volver();
    expect(m.mensajes()).toEqual([
      { id: "m2", texto: "hola" },
      { id: "tmp", texto: "hola", error: "No disponible" },
    ]);
  });
});
