import { describe, expect, it, vi } from "vitest";
import {
  crearAdelantoPortada,
  seguirEntradaPortada,
  VIGENCIA_ADELANTO_MS,
} from "../../../../src/comunidad/noticias/adelantoPortada";
import type { ApiNoticias } from "../../../../src/comunidad/noticias/apiNoticias";
import type { Nota } from "../../../../src/comunidad/noticias/formasNoticias";
import { crearNavegacion, LUGAR_NOTICIAS } from "../../../../src/nucleo/navegacion";

const nota = (id: string) => ({ id }) as Nota;

function montar() {
  let reloj = 0;
  let n = 0;
  const lista = vi.fn(() => {
    const id = `lista-${++n}`;
    return id === "lista-fallida" ? Promise.reject(new Error("x")) : Promise.resolve([nota(id)]);
  });
  const adelanto = crearAdelantoPortada({ lista } as unknown as ApiNoticias, () => reloj);
  const ids = async () => (await adelanto.api.lista()).map((x) => x.id);
  return { adelanto, lista, ids, pasar: (ms: number) => (reloj += ms) };
}

describe("the front page's list asked ahead", () => {
  it("is taken once by the next front page, which then asks anew", async () => {
    const { adelanto, lista, ids } = montar();
    adelanto.adelantar();
    adelanto.adelantar();
    expect(lista).toHaveBeenCalledOnce();
    expect(await ids()).toEqual(["lista-1"]);
    expect(await ids()).toEqual(["lista-2"]);
  });

  it("left untaken past its time is dropped, so the front page asks afresh", async () => {
    const { adelanto, ids, pasar } = montar();
    adelanto.adelantar();
    pasar(VIGENCIA_ADELANTO_MS + 1);
    expect(await ids()).toEqual(["lista-2"]);
  });

  it("asked again once the one waiting went stale", async () => {
    const { adelanto, lista, ids, pasar } = montar();
    adelanto.adelantar();
    pasar(VIGENCIA_ADELANTO_MS + 1);
    adelanto.adelantar();
    expect(lista).toHaveBeenCalledTimes(2);
    expect(await ids()).toEqual(["lista-2"]);
  });

  it("a failure nobody takes is not left unhandled", async () => {
    const lista = vi.fn(() => Promise.reject(new Error("sin red")));
    const adelanto = crearAdelantoPortada({ lista } as unknown as ApiNoticias);
    const noManejadas = vi.fn();
    process.on("unhandledRejection", noManejadas);
    adelanto.adelantar();
    await new Promise((r) => setTimeout(r, 0));
    process.off("unhandledRejection", noManejadas);
    expect(noManejadas).not.toHaveBeenCalled();
  });

  it.each([
    ["the page's own question answers", () => Promise.resolve([nota("propia")]), "propia"],
    ["the page's own failure is the one told", () => Promise.reject(new Error("propia")), "propia"],
  ])("a head start that failed is asked again: %s", async (_, propia, esperado) => {
    const lista = vi.fn<() => Promise<Nota[]>>(() => Promise.reject(new Error("adelanto")));
    const adelanto = crearAdelantoPortada({ lista } as unknown as ApiNoticias);
    adelanto.adelantar();
    lista.mockImplementationOnce(propia);
    const r = await adelanto.api.lista().then(
      (l) => l[0].id,
      (e: Error) => e.message,
    );
    expect(r).toBe(esperado);
    expect(lista).toHaveBeenCalledTimes(2);
  });
});

describe("entering the front page", () => {
  it.each([
    ["from the library", (nav: ReturnType<typeof crearNavegacion>) => nav.seccion("comunidad"), 1],
    ["at a sign-in", (nav: ReturnType<typeof crearNavegacion>) => nav.reiniciar(LUGAR_NOTICIAS), 1],
    [
      "from another tab",
      (nav: ReturnType<typeof crearNavegacion>) => (nav.pestana("foros"), nav.pestana("noticias")),
      1,
    ],
    [
      "back from the forums",
      (nav: ReturnType<typeof crearNavegacion>) => (nav.seccion("comunidad"), nav.pestana("foros"), nav.atras()),
      2,
    ],
    ["to another section", (nav: ReturnType<typeof crearNavegacion>) => nav.seccion("tienda"), 0],
    ["to an article", (nav: ReturnType<typeof crearNavegacion>) => nav.abrirNoticia("n1"), 0],
  ])("%s: asked ahead as often as the front page came into view", (_, ir, veces) => {
    const nav = crearNavegacion();
    const adelantar = vi.fn();
    seguirEntradaPortada(nav, adelantar);
    ir(nav);
    expect(adelantar).toHaveBeenCalledTimes(veces);
  });

  it("closing an article or a profile keeps the page and its list: nothing is asked", () => {
    const nav = crearNavegacion();
    nav.seccion("comunidad");
    nav.abrirNoticia("n1");
    const adelantar = vi.fn();
    seguirEntradaPortada(nav, adelantar);
    nav.cerrarNoticia();
    nav.abrirPerfil("u1");
    nav.cerrarPerfil();
    expect(adelantar).not.toHaveBeenCalled();
  });
});

describe("the front page's kept list", () => {
  it("is the last list given, kept through a failure, and gone with the session with any answer still coming", async () => {
    let responder: (l: Nota[]) => void = () => {};
    const respuestas: (() => Promise<Nota[]>)[] = [
      () => Promise.resolve([nota("a")]),
      () => Promise.reject(new Error("sin red")),
      () => new Promise<Nota[]>((listo) => (responder = listo)),
      () => Promise.resolve([nota("c")]),
    ];
    const lista = vi.fn(() => respuestas.shift()!());
    const adelanto = crearAdelantoPortada({ lista } as unknown as ApiNoticias);
    const ids = () => adelanto.ultima()?.map((n) => n.id) ?? null;
    expect(ids()).toBeNull();
    await adelanto.api.lista();
    expect(ids()).toEqual(["a"]);
    await expect(adelanto.api.lista()).rejects.toThrow("sin red");
    expect(ids()).toEqual(["a"]);
    // Asked before the sign-out, answered after it.
    const enCamino = adelanto.api.lista();
    adelanto.olvidar();
    responder([nota("b")]);
    expect((await enCamino).map((n) => n.id)).toEqual(["b"]);
    expect(ids()).toBeNull();
    await adelanto.api.lista();
    expect(ids()).toEqual(["c"]);
  });

  it("a list asked ahead before a sign-out is dropped: the next front page asks anew and keeps that", async () => {
    const { adelanto, ids } = montar();
    adelanto.adelantar();
    adelanto.olvidar();
    expect(await ids()).toEqual(["lista-2"]);
    expect(adelanto.ultima()?.map((n) => n.id)).toEqual(["lista-2"]);
  });
});
