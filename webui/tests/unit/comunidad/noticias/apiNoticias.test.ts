import { describe, expect, it } from "vitest";
import { crearApiNoticias } from "../../../../src/comunidad/noticias/apiNoticias";
import { CODIGO_RESPUESTA_INVALIDA } from "../../../../src/cuenta/formas";
import { clienteFalso } from "../../../clienteFalso";

const RARO = "a/../b?x#y";
const RARO_CODIFICADO = encodeURIComponent(RARO);

const cruda = (o: Record<string, unknown> = {}) => ({
  id: "n1",
  titulo: "Título",
  texto: "Uno",
  juego: { slug: "sendero-helado", nombre: "Sendero Helado", banner: "https://cdn.test/b.webp" },
  lanzamiento: false,
  etiqueta: "anuncio",
  fecha: "2026-03-04T15:00:00.000Z",
  meGusta: 2,
  comentarios: 1,
  ...o,
});

function api(respuesta: unknown = null) {
  const f = clienteFalso(() => respuesta);
  return { ...f, api: crearApiNoticias(f.clienteApi) };
}

const codigo = (p: Promise<unknown>) =>
  p.then(
    () => "resuelta",
    (e: { code?: string }) => e.code,
  );

describe("news operations", () => {
  it.each([
    ["lista", (a: ReturnType<typeof crearApiNoticias>) => a.lista(), "/noticias?limite=60", "GET", undefined, []],
    [
      "una",
      (a: ReturnType<typeof crearApiNoticias>) => a.una(RARO),
      `/noticias/${RARO_CODIFICADO}`,
      "GET",
      undefined,
      cruda(),
    ],
    [
      "comunidad",
      (a: ReturnType<typeof crearApiNoticias>) => a.comunidad(RARO),
      `/noticias/${RARO_CODIFICADO}/comunidad`,
      "GET",
      undefined,
      { meGusta: 0, yoMeGusta: false, comentarios: 0, lista: [] },
    ],
    [
      "like on",
      (a: ReturnType<typeof crearApiNoticias>) => a.meGusta(RARO, true),
      `/noticias/${RARO_CODIFICADO}/me-gusta`,
      "PUT",
      undefined,
      { meGusta: 1, yoMeGusta: true },
    ],
    [
      "like off",
      (a: ReturnType<typeof crearApiNoticias>) => a.meGusta(RARO, false),
      `/noticias/${RARO_CODIFICADO}/me-gusta`,
      "DELETE",
      undefined,
      { meGusta: 0, yoMeGusta: false },
    ],
    [
      "comentar",
      (a: ReturnType<typeof crearApiNoticias>) => a.comentar(RARO, "  hola @ana "),
      `/noticias/${RARO_CODIFICADO}/comentarios`,
      "POST",
      { texto: "  hola @ana " },
      undefined,
    ],
    [
      "borrarComentario",
      (a: ReturnType<typeof crearApiNoticias>) => a.borrarComentario(RARO),
      `/noticias/comentarios/${RARO_CODIFICADO}`,
      "DELETE",
      undefined,
      undefined,
    ],
    [
      "reportarComentario",
      (a: ReturnType<typeof crearApiNoticias>) => a.reportarComentario(RARO, " spam "),
      `/noticias/comentarios/${RARO_CODIFICADO}/reportar`,
      "POST",
      { motivo: " spam " },
      undefined,
    ],
  ] as const)("%s", async (_, hacer, ruta, metodo, cuerpo, respuesta) => {
    const { api: a, llamadas } = api(respuesta);
    await hacer(a);
    expect(llamadas).toHaveBeenCalledTimes(1);
    const [r, opciones] = llamadas.mock.calls[0];
    expect(r).toBe(ruta);
    expect(opciones.method ?? "GET").toBe(metodo);
    expect(opciones.body === undefined ? undefined : JSON.parse(opciones.body)).toEqual(cuerpo);
  });

  it.each(["", ".", ".."])("refuses the id %j before any request", async (id) => {
    const { api: a, llamadas } = api(cruda());
    expect(await codigo(a.una(id))).toBe(CODIGO_RESPUESTA_INVALIDA);
    expect(await codigo(a.borrarComentario(id))).toBe(CODIGO_RESPUESTA_INVALIDA);
    expect(await codigo(a.reportarComentario(id, "spam"))).toBe(CODIGO_RESPUESTA_INVALIDA);
    expect(await codigo(a.comentar(id, "hola"))).toBe(CODIGO_RESPUESTA_INVALIDA);
    expect(llamadas).not.toHaveBeenCalled();
  });
});

describe("answer shapes", () => {
  it("keeps the server's order, leaves out entries without id or headline, and takes a wrapped list", async () => {
    const crudas = [cruda({ id: "b" }), cruda({ id: "" }), cruda({ id: "c", titulo: 5 }), "x", cruda({ id: "a" })];
    for (const respuesta of [crudas, { noticias: crudas }]) {
      const notas = await api(respuesta).api.lista();
      expect(notas.map((n) => n.id)).toEqual(["b", "a"]);
    }
  });

  it("gives neutral values to fields of the wrong kind", async () => {
    const n = await api(
      cruda({
        juego: { nombre: "sin slug" },
        lanzamiento: "true",
        meGusta: "9",
        fecha: "ayer",
        tituloEn: "",
        imagen: 3,
      }),
    ).api.una("n1");
    expect(n).toEqual({
      id: "n1",
      titulo: "Título",
      texto: "Uno",
      juego: null,
      lanzamiento: false,
      etiqueta: "anuncio",
      meGusta: 0,
      comentarios: 1,
    });
  });

  it.each([
    ["a list answer that is no list", (a: ReturnType<typeof crearApiNoticias>) => a.lista(), { noticias: "x" }],
    ["a story without headline", (a: ReturnType<typeof crearApiNoticias>) => a.una("n1"), { id: "n1" }],
    ["community data without its list", (a: ReturnType<typeof crearApiNoticias>) => a.comunidad("n1"), { meGusta: 1 }],
    [
      "a like answer without its flag",
      (a: ReturnType<typeof crearApiNoticias>) => a.meGusta("n1", true),
      { meGusta: 1 },
    ],
  ])("%s is the invalid-answer error", async (_, hacer, respuesta) => {
    expect(await codigo(hacer(api(respuesta).api))).toBe(CODIGO_RESPUESTA_INVALIDA);
  });

  it("checks comments: deleted authors, pictures the page may load, hidden flags", async () => {
    const c = await api({
      meGusta: 3,
      yoMeGusta: true,
      comentarios: 4,
      lista: [
        {
          id: "c1",
          autor: {
            id: "u1",
            usuario: "ana",
            rol: "dev",
            avatar: { url: "http://cdn.test/a.png", url64: "https://cdn.test/a64.png" },
          },
          creado: "2026-03-04T15:00:00.000Z",
          oculto: false,
          mio: true,
          puedoBorrar: true,
          texto: "hola @beto",
        },
        { id: "c2", autor: null, oculto: true, puedoBorrar: false, texto: "" },
        { autor: null, texto: "sin id" },
      ],
    }).api.comunidad("n1");
    expect(c).toEqual({
      meGusta: 3,
      yoMeGusta: true,
      comentarios: 4,
      lista: [
        {
          id: "c1",
          autor: { id: "u1", usuario: "ana", rol: "dev", avatar: { url64: "https://cdn.test/a64.png" } },
          creado: "2026-03-04T15:00:00.000Z",
          oculto: false,
          mio: true,
          puedoBorrar: true,
          texto: "hola @beto",
        },
        { id: "c2", autor: null, oculto: true, mio: false, puedoBorrar: false, texto: "" },
      ],
    });
  });
});
