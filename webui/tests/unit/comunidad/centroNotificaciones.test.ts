import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Marco } from "../../../src/cuenta/conexionTiempoReal";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import { textosComunidad } from "../../../src/comunidad/comun/textosComunidad";
import {
  CLAVE_LOCALES,
  crearCentroNotificaciones,
  seguirUsuario,
  type EntradaNotificacion,
  type CentroNotificaciones,
} from "../../../src/comunidad/notificaciones/centroNotificaciones";
import { lineaDia, lugarDe, porDia, textoEntrada } from "../../../src/comunidad/notificaciones/vistaNotificaciones";
import { clienteFalso } from "../../clienteFalso";
import { vaciar } from "./falsos";

const AHORA = Date.parse("2026-06-10T12:00:00Z");

const entrada = (id: string, extra: Partial<EntradaNotificacion> = {}) => ({
  id,
  tipo: "mensaje",
  texto: "",
  datos: { de: "Ana", extracto: "hola" },
  cantidad: 1,
  leida: false,
  fecha: "2026-06-10T10:00:00.000Z",
  ...extra,
});

function almacenFalso(inicial: Record<string, unknown> = {}) {
  const datos = new Map(Object.entries(inicial).map(([k, v]) => [k, JSON.stringify(v)]));
  return {
    get: <T>(clave: string, pred: T): T => (datos.has(clave) ? (JSON.parse(datos.get(clave)!) as T) : pred),
    set: (clave: string, valor: unknown) => (datos.set(clave, JSON.stringify(valor)), true),
    leer: (clave: string) => JSON.parse(datos.get(clave) ?? "null") as unknown,
  };
}

function montar(
  o: {
    servidor?: unknown;
    almacen?: ReturnType<typeof almacenFalso>;
    tipos?: Record<string, boolean>;
    leyendo?: string[];
  } = {},
) {
  let usuario: string | null = "u1";
  let tipos = o.tipos ?? {};
  const oyentesAjustes = new Set<() => void>();
  let marcos: (m: Marco) => void = () => {};
  let servidor: unknown = o.servidor ?? { notificaciones: [] };
  const { clienteApi, llamadas } = clienteFalso(async (ruta) => {
    if (ruta === "/notificaciones") {
      const r = typeof servidor === "function" ? await (servidor as () => unknown)() : servidor;
      if (r instanceof Error) throw r;
      return r;
    }
    return {};
  });
  const almacen = o.almacen ?? almacenFalso();
  const alLogro = vi.fn();
  const centro = crearCentroNotificaciones({
    clienteApi,
    almacen,
    usuarioId: () => usuario,
    tipos: () => tipos,
    alCambiarAjustes: (f) => (oyentesAjustes.add(f), () => oyentesAjustes.delete(f)),
    escuchar: (f) => ((marcos = f), () => {}),
    alLogro,
    leyendo: (chat) => (o.leyendo ?? []).includes(chat),
    ahora: () => AHORA,
  });
  centro.iniciar();
  return {
    centro,
    almacen,
    alLogro,
    marco: (m: Marco) => marcos(m),
    ponerServidor: (v: unknown) => void (servidor = v),
    ponerUsuario: (u: string | null) => void (usuario = u),
    apagar(t: Record<string, boolean>) {
      tipos = t;
      for (const f of oyentesAjustes) f();
    },
    pedidos: () =>
      llamadas.mock.calls
        .filter(([r]) => r !== "/notificaciones")
        .map(([r, op]) => [`${op.method ?? "GET"} ${r}`, op.body === undefined ? undefined : JSON.parse(op.body)]),
    ids: () => centro.lista().map((e) => e.id),
  };
}

describe("notification centre", () => {
  it("listo loads the server's entries; a failed load keeps them; a malformed entry is left out", async () => {
    const m = montar({
      servidor: {
        notificaciones: [
          entrada("s1"),
          { id: "malo", tipo: "mensaje" },
          entrada("s2", { fecha: "2026-06-10T11:00:00Z" }),
        ],
      },
    });
    m.marco({ tipo: "listo" });
    await vaciar();
    expect(m.ids()).toEqual(["s2", "s1"]);
    m.ponerServidor(new ErrorApi(500, "caído", {}));
    m.marco({ tipo: "listo" });
    await vaciar();
    expect(m.ids()).toEqual(["s2", "s1"]);
  });

  it("an entry that arrives while a load is on its way stays when the load answers without it", async () => {
    let soltar: (v: unknown) => void = () => {};
    const m = montar({ servidor: () => new Promise((r) => (soltar = r)) });
    m.marco({ tipo: "listo" });
    m.marco({ tipo: "notificacion", notificacion: entrada("nueva", { fecha: "2026-06-10T11:30:00Z" }) });
    soltar({ notificaciones: [entrada("vieja")] });
    await vaciar();
    expect(m.ids()).toEqual(["nueva", "vieja"]);
  });

  it.each([
    ["one deleted", (c: CentroNotificaciones) => c.borrar("b"), ["a"], []],
    ["one read", (c: CentroNotificaciones) => c.marcarLeidas(["b"]), ["a", "b"], ["b"]],
    ["all read", (c: CentroNotificaciones) => c.marcarLeidas(), ["a", "b"], ["a", "b"]],
  ])("%s while a load is on its way stays so when the load answers", async (_caso, hacer, ids, leidas) => {
    let soltar: (v: unknown) => void = () => {};
    const m = montar({ servidor: { notificaciones: [entrada("a"), entrada("b")] } });
    m.marco({ tipo: "listo" });
    await vaciar();
    m.ponerServidor(() => new Promise((r) => (soltar = r)));
    m.marco({ tipo: "listo" });
    hacer(m.centro);
    soltar({ notificaciones: [entrada("a"), entrada("b")] });
    await vaciar();
    expect(m.ids()).toEqual(ids);
    expect(
      m.centro
        .lista()
        .filter((e) => e.leida)
        .map((e) => e.id),
    ).toEqual(leidas);
  });

  it.each([
    ["no id", { tipo: "mensaje", fecha: "2026-06-10T10:00:00Z" }],
    ["no date", { id: "x", tipo: "mensaje" }],
    ["an unreadable date", { id: "x", tipo: "mensaje", fecha: "ayer" }],
    ["a numeric type", { id: "x", tipo: 4, fecha: "2026-06-10T10:00:00Z" }],
    ["not an object", "hola"],
  ])("a notification frame with %s is dropped", (_caso, notificacion) => {
    const m = montar();
    m.marco({ tipo: "notificacion", notificacion });
    expect(m.centro.lista()).toEqual([]);
  });

  it.each([
    ["an unread single achievement shows its toast", { leida: false, cantidad: 1 }, 1],
    ["a read one does not", { leida: true, cantidad: 1 }, 0],
    ["a gathered one does not", { leida: false, cantidad: 2 }, 0],
  ])("%s", (_caso, extra, veces) => {
    const m = montar();
    m.marco({ tipo: "notificacion", notificacion: entrada("l", { tipo: "logro", datos: { nombre: "N" }, ...extra }) });
    expect(m.alLogro).toHaveBeenCalledTimes(veces);
    expect(m.ids()).toEqual(["l"]);
  });

  it("a received entry replaces one with its id and goes first", () => {
    const m = montar();
    m.centro.recibir(entrada("a", { fecha: "2026-06-10T09:00:00Z" }) as EntradaNotificacion);
    m.centro.recibir(entrada("a", { fecha: "2026-06-10T11:00:00Z", cantidad: 3 }) as EntradaNotificacion);
    expect(m.centro.lista()).toEqual([expect.objectContaining({ id: "a", cantidad: 3 })]);
  });

  it("local entries: once per key, after server entries of the same time, per user, gone at sign-out", () => {
    const m = montar();
    m.centro.agregarLocal("launcher", "", { version: "2.0" }, "launcher:2.0");
    m.centro.agregarLocal("launcher", "", { version: "2.0" }, "launcher:2.0");
    m.centro.recibir(entrada("s", { fecha: new Date(AHORA).toISOString() }) as EntradaNotificacion);
    expect(m.ids()).toEqual(["s", "local:launcher:2.0"]);

    m.ponerUsuario("u2");
    m.centro.reconstruir();
    expect(m.ids()).toEqual(["s"]);
    m.centro.agregarLocal("avatar", "", { nombre: "Gato" }, "avatar:7");
    m.centro.alCerrarSesion("u2");
    expect(m.ids()).toEqual([]);
    m.ponerUsuario("u1");
    m.centro.reconstruir();
    expect(m.ids()).toEqual(["local:launcher:2.0"]);
    expect((m.almacen.leer(CLAVE_LOCALES) as { usuario: string }[]).map((e) => e.usuario)).toEqual(["u1"]);
  });

  it("without a signed-in user nothing local is added; stored entries without an owner are never shown", () => {
    const almacen = almacenFalso({ [CLAVE_LOCALES]: [{ ...entrada("local:viejo"), local: true }] });
    const m = montar({ almacen });
    expect(m.ids()).toEqual([]);
    m.ponerUsuario(null);
    m.centro.agregarLocal("launcher", "", {}, "k");
    expect(m.ids()).toEqual([]);
  });

  it("saving keeps the last 30 days and at most 100 entries, newest first", () => {
    const viejas = Array.from({ length: 120 }, (_, i) => ({
      ...entrada(`local:${i}`),
      local: true,
      usuario: "u1",
      fecha: new Date(AHORA - (i + 1) * 3_600_000).toISOString(),
    }));
    viejas.push({
      ...entrada("local:caduca"),
      local: true,
      usuario: "u1",
      fecha: new Date(AHORA - 31 * 86_400_000).toISOString(),
    });
    const m = montar({ almacen: almacenFalso({ [CLAVE_LOCALES]: viejas }) });
    m.centro.agregarLocal("launcher", "", {}, "nueva");
    const guardadas = m.almacen.leer(CLAVE_LOCALES) as { id: string }[];
    expect(guardadas).toHaveLength(100);
    expect([guardadas[0].id, guardadas[99].id]).toEqual(["local:nueva", "local:98"]);
  });

  it("marking all read posts only when a server entry was unread; marking some sends their server ids", async () => {
    const m = montar({ servidor: { notificaciones: [entrada("s1", { leida: true }), entrada("s2")] } });
    m.marco({ tipo: "listo" });
    await vaciar();
    m.centro.agregarLocal("launcher", "", {}, "k");
    m.centro.marcarLeidas();
    expect(m.centro.lista().every((e) => e.leida)).toBe(true);
    m.centro.marcarLeidas();
    m.centro.marcarLeidas(["local:k"]);
    m.centro.marcarLeidas(["s1", "local:k"]);
    expect(m.pedidos()).toEqual([
      ["POST /notificaciones/leer", {}],
      ["POST /notificaciones/leer", { ids: ["s1"] }],
    ]);
    expect((m.almacen.leer(CLAVE_LOCALES) as { leida: boolean }[])[0].leida).toBe(true);
  });

  // Chats are read in their windows (leerChat) or are being read when an entry about them arrives (frame).
  it.each([
    ["the friend's chat read in its window", "leerChat", ["beto"], ["d1"]],
    ["the group's chat read in its window", "leerChat", ["g:g1"], ["g1"]],
    ["another friend's chat read", "leerChat", ["carla"], []],
    ["entries arriving while their chat is read", "marco", ["beto"], ["d1"]],
    ["entries arriving while the group is read", "marco", ["g:g1"], ["g1"]],
    ["entries arriving with every chat closed", "marco", [], []],
  ] as const)("%s", async (_caso, como, chats, leidas) => {
    const entradas = [
      entrada("d1", { datos: { de: "Beto", deId: "beto", extracto: "hola" } }),
      entrada("g1", { tipo: "mensaje_grupo", texto: "Grupo: hola", datos: { grupoId: "g1" } }),
      entrada("viejo", { leida: true, datos: { de: "Beto", deId: "beto" } }),
      entrada("otra", { tipo: "solicitud", datos: { de: "Beto", deId: "beto" } }),
    ] as EntradaNotificacion[];
    const m = montar({ leyendo: como === "marco" ? [...chats] : [] });
    for (const e of entradas) {
      if (como === "marco") m.marco({ tipo: "notificacion", notificacion: e });
      else m.centro.recibir(e);
    }
    if (como === "leerChat") for (const chat of chats) m.centro.leerChat(chat);
    await vaciar();
    const noLeidas = m.centro
      .lista()
      .filter((e) => !e.leida)
      .map((e) => e.id);
    expect(noLeidas.sort()).toEqual(["d1", "g1", "otra"].filter((id) => !(leidas as readonly string[]).includes(id)));
    expect(m.pedidos()).toEqual(leidas.length === 0 ? [] : [["POST /notificaciones/leer", { ids: [...leidas] }]]);
  });

  it("deleting: a server entry asks the platform with its id encoded, a local one does not", async () => {
    const m = montar({ servidor: { notificaciones: [entrada("a/b")] } });
    m.marco({ tipo: "listo" });
    await vaciar();
    m.centro.agregarLocal("launcher", "", {}, "k");
    m.centro.borrar("a/b");
    m.centro.borrar("local:k");
    expect(m.ids()).toEqual([]);
    expect(m.pedidos()).toEqual([["DELETE /notificaciones/a%2Fb", undefined]]);
  });

  it("a category switched off hides its entries and lowers the count at once", () => {
    const m = montar();
    m.centro.recibir(entrada("m") as EntradaNotificacion);
    m.centro.recibir(entrada("f", { tipo: "foro_respuesta" }) as EntradaNotificacion);
    m.centro.recibir(entrada("x", { tipo: "desconocido" }) as EntradaNotificacion);
    const noLeidas = () => m.centro.lista().filter((e) => !e.leida).length;
    expect(noLeidas()).toBe(3);
    m.apagar({ comunidad: false, desconocido: false });
    expect([m.ids(), noLeidas()]).toEqual([["m"], 1]);
  });

  it("the stop forgets the server entries, so the next user never sees them", () => {
    const m = montar();
    m.centro.recibir(entrada("m") as EntradaNotificacion);
    m.marco({ tipo: "__detener" });
    expect(m.ids()).toEqual([]);
  });
});

describe("sign-out", () => {
  it("the user before leaves when the session ends or another user signs in; a renewal changes nothing", () => {
    let usuario: string | null = "u1";
    const oyentes: (() => void)[] = [];
    const hechos: string[] = [];
    seguirUsuario(
      { usuarioId: () => usuario, alCambiar: (o) => (oyentes.push(o), () => {}) },
      { salio: (u) => hechos.push(`salió ${u}`), cambio: () => hechos.push("cambio") },
    );
    const pasa = (u: string | null) => {
      usuario = u;
      for (const o of oyentes) o();
    };
    pasa("u1");
    pasa(null);
    pasa("u2");
    pasa("u3");
    expect(hechos).toEqual(["salió u1", "cambio", "cambio", "salió u2", "cambio"]);
  });
});

describe("entry texts and places", () => {
  const t = textosComunidad.es;
  const e = (tipo: string, datos: Record<string, unknown> = {}, cantidad = 1) =>
    ({ ...entrada("x"), tipo, datos, cantidad, texto: "del servidor" }) as EntradaNotificacion;
  it.each([
    [e("launcher", { version: "2.1" }), "Velquora 2.1 está disponible"],
    [e("mensaje", { de: "Ana" }), "Ana: "],
    [e("mensaje", { de: "Ana" }, 3), "3 mensajes de Ana"],
    [e("foro_respuesta", { de: "Ana", titulo: "T" }), "Ana respondió en «T»"],
    [e("medio_megusta", { tipoMedio: "clip" }, 4), "A 4 personas les gustó tu clip"],
    [e("medio_comentario", { de: "Ana" }), "Ana comentó tu captura"],
    [e("mencion", { de: "Ana" }), "Ana te mencionó"],
    [e("mencion", { de: "Ana", titulo: "T" }), "Ana te mencionó en «T»"],
    [e("envio", { juego: "J", evento: "aprobado" }), "J: tu envío fue aprobado"],
    [e("envio", { juego: "J", evento: "otro" }), "J: del servidor"],
    [e("grupo"), "del servidor"],
  ])("%#: %s", (entradaPrueba, texto) => expect(textoEntrada(entradaPrueba, t, false)).toBe(texto));

  it("English uses the English title of a news comment when there is one", () => {
    const n = e("noticia_comentario", { de: "Ana", titulo: "Hola", tituloEn: "Hello" });
    expect([textoEntrada(n, textosComunidad.en, true), textoEntrada(n, t, false)]).toEqual([
      "Ana commented on “Hello”",
      "Ana comentó «Hola»",
    ]);
  });

  it.each([
    [e("mensaje_grupo", { grupoId: "7" }), { a: "chat", usuario: "g:7" }],
    [e("mensaje", { deId: "u9" }), { a: "chat", usuario: "u9" }],
    [e("mensaje", {}), null],
    [e("grupo", {}), null],
    [e("mencion", { noticiaId: "n1" }), { a: "noticia", id: "n1" }],
    [e("mencion", {}), { a: "capturas" }],
    [e("logro", { slug: "astro" }), { a: "biblioteca", juego: "astro" }],
    [e("envio_nuevo", { envioId: "a/b" }), { a: "externo", url: "https://sitio/portal/admin#/envio/a%2Fb" }],
    [e("desconocido"), null],
  ])("%#: place", (entradaPrueba, lugar) => expect(lugarDe(entradaPrueba, "https://sitio")).toEqual(lugar));
});

describe("day lines", () => {
  const zona = process.env.TZ;
  beforeEach(() => {
    process.env.TZ = "America/New_York";
    // The cases below mean something only in a zone that changes its clocks.
    expect(new Date("2026-06-10T12:00:00Z").getTimezoneOffset()).toBe(240);
  });
  afterEach(() => {
    process.env.TZ = zona;
  });
  const t = textosComunidad.es;

  it.each([
    // Just after midnight on the day after the spring change: 24 h back is still two days ago.
    ["after a 23-hour day", "2026-03-09T00:30:00-04:00", "2026-03-08T10:00:00-04:00", "Ayer"],
    ["after a 25-hour day", "2026-11-02T23:30:00-05:00", "2026-11-01T00:10:00-04:00", "Ayer"],
    ["today", "2026-06-10T23:59:00-04:00", "2026-06-10T00:00:00-04:00", "Hoy"],
    ["the day before yesterday", "2026-06-10T08:00:00-04:00", "2026-06-08T23:59:00-04:00", "lunes, 8 de junio"],
  ])("%s", (_caso, ahora, momento, linea) => {
    expect(lineaDia(momento, Date.parse(ahora), t, false)).toBe(linea);
  });

  it("the list is cut into days in its own order", () => {
    const ahora = Date.parse("2026-06-10T12:00:00-04:00");
    const grupos = porDia(
      [
        { fecha: "2026-06-10T09:00:00-04:00" },
        { fecha: "2026-06-10T01:00:00-04:00" },
        { fecha: "2026-06-09T09:00:00-04:00" },
      ],
      ahora,
      t,
      false,
    );
    expect(grupos.map((g) => [g.dia, g.entradas.length])).toEqual([
      ["Hoy", 2],
      ["Ayer", 1],
    ]);
  });
});
