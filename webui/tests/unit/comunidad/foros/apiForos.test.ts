// The forum operations: each request as the platform reads it, and every answer checked before use.
import { describe, expect, it, vi } from "vitest";
import { crearApiForos } from "../../../../src/comunidad/foros/apiForos";
import { CODIGO_RESPUESTA_INVALIDA } from "../../../../src/cuenta/formas";
import { clienteFalso } from "../../../clienteFalso";

const RARO = "a/../b?x#y";
const CODIFICADO = encodeURIComponent(RARO);

const HILO = {
  hilo: { id: "h1", titulo: "T", foro: { id: "velquora", nombre: "V", secciones: [] }, seccion: "general" },
  publicaciones: [],
  paginas: 2,
};

function respuestas(ruta: string) {
  if (ruta.startsWith("/hilos/") && !ruta.includes("/respuestas")) return HILO;
  if (ruta.endsWith("/respuestas")) return { pagina: 4 };
  if (ruta.endsWith("/me-sirve")) return { meSirve: 3, yoMeSirve: true };
  if (ruta.endsWith("/reportar")) return { message: "Gracias" };
  if (ruta.endsWith("/hilos") || ruta.includes("/hilos?")) return { hilos: [], paginas: 1, id: "nuevo" };
  if (ruta === "/foros") return { foros: [] };
  return { id: "velquora", nombre: "V", secciones: [] };
}

describe("forum requests", () => {
  const { clienteApi, llamadas } = clienteFalso(respuestas);
  const api = crearApiForos({ clienteApi });

  it.each([
    ["lista", () => api.lista(), "/foros", undefined, undefined],
    ["foro", () => api.foro(RARO), `/foros/${CODIFICADO}`, undefined, undefined],
    [
      "hilos without section or search",
      () => api.hilos(RARO, { orden: "recientes", pagina: 3, seccion: "", q: "" }),
      `/foros/${CODIFICADO}/hilos?orden=recientes&pagina=3`,
      undefined,
      undefined,
    ],
    [
      "hilos with both",
      () => api.hilos("velquora", { orden: "sin_respuesta", pagina: 1, seccion: "ayuda", q: "a&b c" }),
      "/foros/velquora/hilos?orden=sin_respuesta&pagina=1&seccion=ayuda&q=a%26b+c",
      undefined,
      undefined,
    ],
    [
      "nuevoHilo",
      () => api.nuevoHilo(RARO, { seccion: "general", titulo: " T ", texto: "x " }),
      `/foros/${CODIFICADO}/hilos`,
      "POST",
      { seccion: "general", titulo: " T ", texto: "x " },
    ],
    ["hilo", () => api.hilo(RARO), `/hilos/${CODIFICADO}?pagina=1`, undefined, undefined],
    ["hilo, page 5", () => api.hilo("h1", 5), "/hilos/h1?pagina=5", undefined, undefined],
    ["responder", () => api.responder(RARO, " hola "), `/hilos/${CODIFICADO}/respuestas`, "POST", { texto: " hola " }],
    [
      "responder quoting",
      () => api.responder("h1", "hola", RARO),
      "/hilos/h1/respuestas",
      "POST",
      { texto: "hola", citaId: RARO },
    ],
    ["moderar pin", () => api.moderar(RARO, { fijado: true }), `/hilos/${CODIFICADO}`, "PATCH", { fijado: true }],
    ["moderar close", () => api.moderar("h1", { cerrado: false }), "/hilos/h1", "PATCH", { cerrado: false }],
    ["editar", () => api.editar(RARO, "nuevo"), `/publicaciones/${CODIFICADO}`, "PATCH", { texto: "nuevo" }],
    ["meSirve on", () => api.meSirve(RARO, true), `/publicaciones/${CODIFICADO}/me-sirve`, "PUT", undefined],
    ["meSirve off", () => api.meSirve("p1", false), "/publicaciones/p1/me-sirve", "DELETE", undefined],
    [
      "reportar",
      () => api.reportar(RARO, " spam "),
      `/publicaciones/${CODIFICADO}/reportar`,
      "POST",
      { motivo: " spam " },
    ],
  ])("%s", async (_, hacer, ruta, metodo, cuerpo) => {
    llamadas.mockClear();
    await hacer();
    expect(llamadas).toHaveBeenCalledTimes(1);
    const [camino, opciones] = llamadas.mock.calls[0];
    expect(camino).toBe(ruta);
    expect(opciones?.method).toBe(metodo);
    expect(opciones?.body === undefined ? undefined : JSON.parse(opciones.body)).toEqual(cuerpo);
  });

  it.each([".", "..", ""])("refuses the id %j before asking", async (id) => {
    llamadas.mockClear();
    await expect(api.hilo(id)).rejects.toMatchObject({ code: CODIGO_RESPUESTA_INVALIDA });
    await expect(api.reportar(id, "spam")).rejects.toMatchObject({ code: CODIGO_RESPUESTA_INVALIDA });
    expect(llamadas).not.toHaveBeenCalled();
  });

  it("answers come back as the screens read them", async () => {
    await expect(api.responder("h1", "hola")).resolves.toBe(4);
    await expect(api.meSirve("p1", true)).resolves.toEqual({ meGusta: 3, yoMeGusta: true });
    await expect(api.reportar("p1", "spam")).resolves.toBe("Gracias");
    await expect(api.nuevoHilo("velquora", { seccion: "g", titulo: "abc", texto: "xy" })).resolves.toBe("nuevo");
  });
});

describe("the unread count after a thread load", () => {
  it("is asked after each load without being waited for, and its failure leaves the thread alone", async () => {
    const { clienteApi } = clienteFalso(() => HILO);
    const contar = vi.fn(() => new Promise<never>(() => undefined));
    const api = crearApiForos({ clienteApi, contar });
    await expect(api.hilo("h1")).resolves.toMatchObject({ hilo: { id: "h1" }, paginas: 2 });
    await vi.waitFor(() => expect(contar).toHaveBeenCalledTimes(1));

    const fallido = crearApiForos({ clienteApi, contar: () => Promise.reject(new Error("sin red")) });
    await expect(fallido.hilo("h1", 2)).resolves.toMatchObject({ paginas: 2 });
    const roto = crearApiForos({
      clienteApi,
      contar: () => {
        throw new Error("roto");
      },
    });
    await expect(roto.hilo("h1")).resolves.toMatchObject({ paginas: 2 });
  });

  it("is not asked when the load fails", async () => {
    const { clienteApi } = clienteFalso(() => {
      throw new Error("404");
    });
    const contar = vi.fn();
    await expect(crearApiForos({ clienteApi, contar }).hilo("h1")).rejects.toThrow("404");
    await Promise.resolve();
    expect(contar).not.toHaveBeenCalled();
  });
});

describe("answers the page cannot use", () => {
  const con = (respuesta: unknown) => crearApiForos({ clienteApi: clienteFalso(() => respuesta).clienteApi });
  const invalida = { code: CODIGO_RESPUESTA_INVALIDA };

  it.each([
    ["a list without foros", (a: ReturnType<typeof con>) => a.lista(), { nada: [] }],
    ["a forum without id", (a: ReturnType<typeof con>) => a.foro("x"), { nombre: "x" }],
    ["a forum with id ..", (a: ReturnType<typeof con>) => a.foro("x"), { id: ".." }],
    [
      "threads not a list",
      (a: ReturnType<typeof con>) => a.hilos("x", { orden: "recientes", pagina: 1, seccion: "", q: "" }),
      { hilos: {} },
    ],
    ["a thread page without hilo", (a: ReturnType<typeof con>) => a.hilo("x"), { publicaciones: [] }],
    [
      "a thread without its forum",
      (a: ReturnType<typeof con>) => a.hilo("x"),
      { hilo: { id: "h" }, publicaciones: [] },
    ],
    ["a reply without its page", (a: ReturnType<typeof con>) => a.responder("x", "hola"), { pagina: "2" }],
    ["a reply on page 0", (a: ReturnType<typeof con>) => a.responder("x", "hola"), { pagina: 0 }],
    [
      "a new thread without id",
      (a: ReturnType<typeof con>) => a.nuevoHilo("x", { seccion: "", titulo: "", texto: "" }),
      {},
    ],
    ["a helpful mark without counts", (a: ReturnType<typeof con>) => a.meSirve("x", true), { meSirve: 1 }],
  ])("%s is the invalid-answer error", async (_, hacer, respuesta) => {
    await expect(hacer(con(respuesta))).rejects.toMatchObject(invalida);
  });

  it("entries without an id are dropped, deleted authors are null, only safe pictures are kept", async () => {
    const lista = await con({
      foros: [
        { id: "velquora", nombre: "V", portada: "http://cdn.example/p.png", hilos: "3" },
        { nombre: "sin id" },
        { id: "g", nombre: "G", nombreEn: "", portada: "https://cdn.example/g.png", ultimaActividad: "nunca" },
      ],
    }).lista();
    expect(lista).toEqual([
      { id: "velquora", nombre: "V", hilos: 0 },
      { id: "g", nombre: "G", portada: "https://cdn.example/g.png", hilos: 0 },
    ]);

    const pagina = await con({
      hilo: { ...HILO.hilo, puedoResponder: "true" },
      publicaciones: [
        { id: "p1", autor: null, texto: 5, editableHasta: "2026-01-01T00:00:00Z" },
        {
          id: "p2",
          autor: { usuario: "ana", rol: "dev", avatar: { url64: "javascript:alert(1)", url: "https://x.test/a.png" } },
        },
        { id: "p3", autor: { rol: "admin" }, cita: { autor: null, extracto: null } },
        { texto: "sin id" },
      ],
      paginas: -4,
    }).hilo("h1");
    expect(pagina.paginas).toBe(1);
    expect(pagina.hilo.puedoResponder).toBe(false);
    expect(pagina.publicaciones.map((p) => [p.id, p.autor, p.texto, p.editable, p.cita])).toEqual([
      ["p1", null, "", true, null],
      ["p2", { usuario: "ana", rol: "dev", avatar: { url: "https://x.test/a.png" } }, "", false, null],
      ["p3", null, "", false, { autor: null, extracto: null }],
    ]);
  });
});
