import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { crearCapturasLocales } from "../../../src/capturas/capturasLocales";
import { DetalleMedio, vecinos } from "../../../src/capturas/DetalleMedio";
import { medioDe, paginaGaleriaDe, type MedioComunidad, type PaginaGaleria } from "../../../src/capturas/formasGaleria";
import { GaleriaMedios, type OperacionesGaleria } from "../../../src/capturas/galeriaMedios";
import { ErrorApi } from "../../../src/cuenta/errorApi";
import { CODIGO_RESPUESTA_INVALIDA } from "../../../src/cuenta/formas";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { clienteFalso } from "../../clienteFalso";
import { crearShellFalso } from "../../shellFalso";
import { desmontar, mostrar, redibujar } from "../montaje";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const texto = (prueba: string) => $(prueba)?.textContent ?? null;

function escribir(campo: HTMLInputElement, valor: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  set.call(campo, valor);
  campo.dispatchEvent(new Event("input", { bubbles: true }));
}

const medio = (id: string, extra: Partial<MedioComunidad> = {}): MedioComunidad => ({
  id,
  tipo: "captura",
  titulo: "",
  miniatura: `https://cdn.example/${id}-mini.webp`,
  archivo: `https://cdn.example/${id}.webp`,
  autor: { usuario: "nadia" },
  meGusta: 0,
  yoMeGusta: false,
  comentarios: 0,
  comentariosLista: [],
  mio: false,
  ...extra,
});

/** A promise the test settles when it wants, to play answers in any order. */
function pendiente<T>() {
  let resolver!: (v: T) => void;
  let rechazar!: (e: unknown) => void;
  const promesa = new Promise<T>((si, no) => {
    resolver = si;
    rechazar = no;
  });
  return { promesa, resolver, rechazar };
}

function operaciones(extra: Partial<OperacionesGaleria> = {}): OperacionesGaleria {
  return {
    galeria: vi.fn(async () => ({ medios: [], paginas: 1 })),
    detalle: vi.fn(async (id: string) => medio(id)),
    meGusta: vi.fn(async () => ({ meGusta: 1, yoMeGusta: true })),
    comentar: vi.fn(async () => {}),
    borrarComentario: vi.fn(async () => {}),
    reportar: vi.fn(async () => {}),
    reportarComentario: vi.fn(async () => {}),
    borrarSubido: vi.fn(async () => {}),
    ...extra,
  };
}

/** Gallery operations whose page requests wait, in order, for the test to answer them. */
function paginasPendientes() {
  const pedidos: ReturnType<typeof pendiente<PaginaGaleria>>[] = [];
  const capturas = operaciones({
    galeria: vi.fn(() => {
      const p = pendiente<PaginaGaleria>();
      pedidos.push(p);
      return p.promesa;
    }),
  });
  return { pedidos, capturas };
}

beforeEach(() => ajustesApp.update({ language: "es" }));
afterEach(desmontar);

describe("the gallery operations", () => {
  const MALO = "a/../b?x#y";
  const CODIFICADO = encodeURIComponent(MALO);

  function tienda(respuesta: unknown = {}) {
    const c = clienteFalso(() => respuesta);
    const { puente } = crearShellFalso({});
    return { capturas: crearCapturasLocales({ puente, clienteApi: c.clienteApi }), llamadas: c.llamadas };
  }

  it.each<[string, (c: ReturnType<typeof crearCapturasLocales>) => Promise<unknown>, string, object]>([
    [
      "comentar",
      (c) => c.comentar(MALO, " hola "),
      `/medios/${CODIFICADO}/comentarios`,
      { method: "POST", body: '{"texto":" hola "}' },
    ],
    ["borrarComentario", (c) => c.borrarComentario(MALO), `/medios/comentarios/${CODIFICADO}`, { method: "DELETE" }],
    [
      "reportar",
      (c) => c.reportar(MALO, " spam "),
      `/medios/${CODIFICADO}/reportar`,
      { method: "POST", body: '{"motivo":" spam "}' },
    ],
    [
      "reportarComentario",
      (c) => c.reportarComentario(MALO, "feo"),
      `/medios/comentarios/${CODIFICADO}/reportar`,
      { method: "POST", body: '{"motivo":"feo"}' },
    ],
    ["borrarSubido", (c) => c.borrarSubido(MALO), `/medios/${CODIFICADO}`, { method: "DELETE" }],
  ])("%s asks the platform its route", async (_caso, hacer, ruta, opciones) => {
    const { capturas, llamadas } = tienda();
    await hacer(capturas);
    expect(llamadas).toHaveBeenCalledWith(ruta, opciones);
  });

  it.each([
    [true, "PUT"],
    [false, "DELETE"],
  ])("a like set to %s is a %s and its answer is read", async (si, metodo) => {
    const { capturas, llamadas } = tienda({ meGusta: 3, yoMeGusta: si });
    expect(await capturas.meGusta("m1", si)).toEqual({ meGusta: 3, yoMeGusta: si });
    expect(llamadas).toHaveBeenCalledWith("/medios/m1/me-gusta", { method: metodo });
  });

  it("a page asks for the game, type, order and page number", async () => {
    const { capturas, llamadas } = tienda({ medios: [{ id: "m1", tipo: "clip" }], paginas: 2 });
    const pagina = await capturas.galeria("forja & brasas", "clip", "populares", 2);
    expect(llamadas).toHaveBeenCalledWith("/medios?juego=forja+%26+brasas&tipo=clip&orden=populares&pagina=2", {});
    expect(pagina.medios.map((m) => m.id)).toEqual(["m1"]);
  });

  it.each<[string, () => unknown]>([
    ["a page without its number of pages", () => paginaGaleriaDe({ medios: [] })],
    ["a page whose media are no list", () => paginaGaleriaDe({ medios: {}, paginas: 1 })],
    ["a detail without an id", () => medioDe({ tipo: "captura" })],
    ["a detail of an unknown type", () => medioDe({ id: "m1", tipo: "audio" })],
    ["a detail whose id would move along the path", () => medioDe({ id: "..", tipo: "captura" })],
  ])("%s is the invalid-answer error", (_caso, leer) => {
    expect(leer).toThrow(ErrorApi);
    try {
      leer();
    } catch (e) {
      expect((e as ErrorApi).code ?? (e as ErrorApi).data.error).toBe(CODIGO_RESPUESTA_INVALIDA);
    }
  });

  it("keeps only picture addresses that are https or on the loopback", () => {
    const m = medioDe({
      id: "m1",
      tipo: "captura",
      miniatura: "http://cdn.example/a.webp",
      archivo: "javascript:alert(1)",
      autor: { usuario: "nadia", avatar: { url64: "http://127.0.0.1:9/a.webp" } },
      comentariosLista: [{ id: "c1", autor: null, texto: "x", oculto: false, puedoBorrar: false }, { texto: "sin id" }],
    });
    expect(m.miniatura).toBeUndefined();
    expect(m.archivo).toBeUndefined();
    expect(m.autor).toEqual({ usuario: "nadia", avatar: "http://127.0.0.1:9/a.webp" });
    expect(m.comentariosLista.map((c) => [c.id, c.autor])).toEqual([["c1", null]]);
  });
});

describe("neighbours in a page", () => {
  it.each<[string, string[], string, string | undefined, string | undefined]>([
    ["first", ["a", "b", "c"], "a", undefined, "b"],
    ["middle", ["a", "b", "c"], "b", "a", "c"],
    ["last", ["a", "b", "c"], "c", "b", undefined],
    ["alone", ["a"], "a", undefined, undefined],
    ["not in the page", ["a", "b"], "z", undefined, undefined],
  ])("%s", (_caso, ids, id, anterior, siguiente) => {
    expect(vecinos(ids, id)).toEqual({ anterior, siguiente });
  });
});

describe("the detail", () => {
  async function detalle(registro: MedioComunidad, ids = ["a", "b", "c"], extra: Partial<OperacionesGaleria> = {}) {
    const capturas = operaciones({ detalle: vi.fn(async () => registro), ...extra });
    const abrir = vi.fn();
    const cerrar = vi.fn();
    const abrirEnlace = vi.fn();
    await mostrar(
      <DetalleMedio
        id={registro.id}
        ids={ids}
        abrir={abrir}
        cerrar={cerrar}
        capturas={capturas}
        abrirEnlace={abrirEnlace}
      />,
    );
    return { capturas, abrir, cerrar, abrirEnlace };
  }
  const tecla = (key: string, destino: EventTarget = window) =>
    act(async () => destino.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));

  it("the arrow keys open the neighbours; on the last card the right one does nothing", async () => {
    const { abrir } = await detalle(medio("c"));
    await tecla("ArrowRight");
    expect(abrir).not.toHaveBeenCalled();
    expect($("detalle-siguiente")).toBeNull();
    await tecla("ArrowLeft");
    expect(abrir).toHaveBeenCalledWith("b");
  });

  it("arrows typed in a text field stay in the field", async () => {
    const { abrir } = await detalle(medio("b"));
    await tecla("ArrowLeft", $("nuevo-comentario")!);
    await tecla("ArrowRight", $("nuevo-comentario")!);
    expect(abrir).not.toHaveBeenCalled();
    await act(async () =>
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", altKey: true, bubbles: true })),
    );
    expect(abrir).not.toHaveBeenCalled();
  });

  it("a report waits for three characters once trimmed and is sent as typed", async () => {
    const { capturas } = await detalle(medio("a"));
    await act(async () => $("reportar-medio")!.click());
    const enviar = () => $("enviar-reporte") as HTMLButtonElement;
    const campo = $("motivo") as HTMLInputElement;
    expect(document.activeElement).toBe(campo);
    // Both fields are named for assistive technology, not only by their placeholder.
    expect([campo.getAttribute("aria-label"), $("nuevo-comentario")!.getAttribute("aria-label")]).toEqual([
      "¿Qué pasa con esto?",
      "Escribí un comentario…",
    ]);
    for (const corto of ["", "   ", "  ab  ", "ab"]) {
      await act(async () => escribir(campo, corto));
      expect(enviar().disabled, JSON.stringify(corto)).toBe(true);
    }
    await act(async () => escribir(campo, "  abc  "));
    expect(enviar().disabled).toBe(false);
    await act(async () => enviar().click());
    expect(capturas.reportar).toHaveBeenCalledWith("a", "  abc  ");
    expect($("caja-reporte")).toBeNull();
    expect(texto("detalle-mensaje")).toBe("Gracias: el equipo de Velquora lo va a revisar.");
  });

  it("a comment's report goes to that comment", async () => {
    const registro = medio("a", {
      comentarios: 1,
      comentariosLista: [{ id: "c1", autor: { usuario: "tomi" }, texto: "hola", oculto: false, puedoBorrar: false }],
    });
    const { capturas } = await detalle(registro);
    await act(async () => $("reportar-comentario")!.click());
    await act(async () => escribir($("motivo") as HTMLInputElement, "insulto"));
    await act(async () => $("enviar-reporte")!.click());
    expect(capturas.reportarComentario).toHaveBeenCalledWith("c1", "insulto");
    expect(capturas.reportar).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<MedioComunidad>, boolean, boolean, boolean]>([
    ["someone else's", { mio: false }, false, true, false],
    ["the user's own", { mio: true }, true, false, true],
  ])(
    "on %s media the like, the report and the removal follow who uploaded it",
    async (_caso, extra, sinLike, reporte, quitar) => {
      await detalle(medio("a", extra));
      expect(($("me-gusta") as HTMLButtonElement).disabled).toBe(sinLike);
      expect($("reportar-medio") !== null).toBe(reporte);
      expect($("quitar-subido") !== null).toBe(quitar);
    },
  );

  it("a like sends the opposite and takes the answer's numbers", async () => {
    const { capturas } = await detalle(medio("a", { meGusta: 4, yoMeGusta: true }), ["a"], {
      meGusta: vi.fn(async () => ({ meGusta: 3, yoMeGusta: false })),
    });
    expect(texto("cuantos-me-gusta")).toBe("4");
    await act(async () => $("me-gusta")!.click());
    expect(capturas.meGusta).toHaveBeenCalledWith("a", false);
    expect(texto("cuantos-me-gusta")).toBe("3");
    expect($("me-gusta")?.getAttribute("aria-pressed")).toBe("false");
  });

  it("removing the user's own media closes the dialog; a failure keeps it with the message", async () => {
    const fallo = vi.fn(async () => Promise.reject(new ErrorApi(500, "No se pudo quitar.")));
    const uno = await detalle(medio("a", { mio: true }), ["a"], { borrarSubido: fallo });
    await act(async () => $("quitar-subido")!.click());
    expect(uno.cerrar).not.toHaveBeenCalled();
    expect(texto("detalle-mensaje")).toBe("No se pudo quitar.");
    await desmontar();
    const dos = await detalle(medio("a", { mio: true }), ["a"]);
    await act(async () => $("quitar-subido")!.click());
    expect(dos.capturas.borrarSubido).toHaveBeenCalledWith("a");
    expect(dos.cerrar).toHaveBeenCalled();
  });

  it("comments: a deleted author has no report, a hidden one shows only the notice, a deletable one a trash", async () => {
    await detalle(
      medio("a", {
        comentarios: 3,
        comentariosLista: [
          { id: "c1", autor: null, texto: "viejo", oculto: false, puedoBorrar: false },
          { id: "c2", autor: { usuario: "tomi" }, texto: "feo", oculto: true, puedoBorrar: true },
          { id: "c3", autor: { usuario: "yo" }, texto: "mío", oculto: false, puedoBorrar: true },
        ],
      }),
    );
    const fila = (id: string) => $(`comentario-${id}`)!;
    const tiene = (id: string, prueba: string) => fila(id).querySelector(`[data-prueba="${prueba}"]`) !== null;
    expect(fila("c1").textContent).toContain("Cuenta eliminada");
    expect(tiene("c1", "reportar-comentario")).toBe(false);
    expect(fila("c2").textContent).toContain("Comentario quitado por la moderación.");
    expect(fila("c2").textContent).not.toContain("feo");
    expect([tiene("c2", "reportar-comentario"), tiene("c2", "borrar-comentario")]).toEqual([false, false]);
    expect([tiene("c3", "reportar-comentario"), tiene("c3", "borrar-comentario")]).toEqual([false, true]);
  });

  it("a comment is sent as typed, the field cleared and the record asked again", async () => {
    const { capturas } = await detalle(medio("a"));
    const enviar = () => $("enviar-comentario") as HTMLButtonElement;
    const campo = $("nuevo-comentario") as HTMLInputElement;
    await act(async () => escribir(campo, "   "));
    expect(enviar().disabled).toBe(true);
    await act(async () => escribir(campo, " buenísimo "));
    await act(async () => campo.form!.requestSubmit());
    expect(capturas.comentar).toHaveBeenCalledWith("a", " buenísimo ");
    expect(campo.value).toBe("");
    expect(capturas.detalle).toHaveBeenCalledTimes(2);
  });

  it("full size opens the file through the link opener; the title falls back to the type", async () => {
    const { abrirEnlace } = await detalle(medio("a", { tipo: "clip" }));
    expect(texto("dialogo-titulo")).toBe("Clip");
    await act(async () => $("tamano-completo")!.click());
    expect(abrirEnlace).toHaveBeenCalledWith("https://cdn.example/a.webp");
  });
});

describe("an action's late answer after the arrows moved to the next media", () => {
  const ajeno = { id: "c1", autor: { usuario: "tomi" }, texto: "feo", oculto: false, puedoBorrar: false };
  const propio = { id: "c2", autor: { usuario: "yo" }, texto: "mío", oculto: false, puedoBorrar: true };
  type Accion = keyof Omit<OperacionesGaleria, "galeria" | "detalle">;
  // Each case starts one action on media "a" and leaves its answer pending.
  const casos: [string, Accion, Partial<MedioComunidad>, () => Promise<void>][] = [
    [
      "a comment",
      "comentar",
      {},
      async () => {
        await act(async () => escribir($("nuevo-comentario") as HTMLInputElement, "para a"));
        await act(async () => $("enviar-comentario")!.click());
      },
    ],
    [
      "a report of the media",
      "reportar",
      {},
      async () => {
        await act(async () => $("reportar-medio")!.click());
        await act(async () => escribir($("motivo") as HTMLInputElement, "spam de a"));
        await act(async () => $("enviar-reporte")!.click());
      },
    ],
    [
      "a comment's report",
      "reportarComentario",
      { comentariosLista: [ajeno] },
      async () => {
        await act(async () => $("reportar-comentario")!.click());
        await act(async () => escribir($("motivo") as HTMLInputElement, "insulto"));
        await act(async () => $("enviar-reporte")!.click());
      },
    ],
    ["a like", "meGusta", {}, () => act(async () => $("me-gusta")!.click())],
    [
      "a comment's deletion",
      "borrarComentario",
      { comentariosLista: [propio] },
      () => act(async () => $("borrar-comentario")!.click()),
    ],
    [
      "the removal of the user's own media",
      "borrarSubido",
      { mio: true },
      () => act(async () => $("quitar-subido")!.click()),
    ],
  ];

  it.each(
    casos.flatMap(([caso, ...resto]) => [
      [`${caso} answered`, ...resto, true] as const,
      [`${caso} failed`, ...resto, false] as const,
    ]),
  )("%s leaves the next media as the user left it", async (_caso, accion, deA, empezar, responde) => {
    const enVuelo = pendiente<unknown>();
    const capturas = operaciones({
      detalle: vi.fn(async (id: string) => (id === "a" ? medio("a", deA) : medio("b", { meGusta: 2 }))),
      [accion]: vi.fn(() => enVuelo.promesa),
    });
    const cerrar = vi.fn();
    const detalle = (id: string) => (
      <DetalleMedio
        id={id}
        ids={["a", "b"]}
        abrir={() => {}}
        cerrar={cerrar}
        capturas={capturas}
        abrirEnlace={() => {}}
      />
    );
    await mostrar(detalle("a"));
    await empezar();
    expect(capturas[accion]).toHaveBeenCalled();
    await redibujar(detalle("b"));
    // On "b" the user starts a comment and a report of their own before "a" answers.
    await act(async () => escribir($("nuevo-comentario") as HTMLInputElement, "para b"));
    await act(async () => $("reportar-medio")!.click());
    await act(async () => escribir($("motivo") as HTMLInputElement, "motivo b"));
    await act(async () =>
      responde ? enVuelo.resolver({ meGusta: 9, yoMeGusta: true }) : enVuelo.rechazar(new ErrorApi(500, "Falló a.")),
    );

    expect($("detalle-medio")?.dataset.medio).toBe("b");
    expect(($("nuevo-comentario") as HTMLInputElement).value).toBe("para b");
    expect(($("motivo") as HTMLInputElement | null)?.value).toBe("motivo b");
    expect($("detalle-mensaje")).toBeNull();
    expect(texto("cuantos-me-gusta")).toBe("2");
    expect(($("enviar-comentario") as HTMLButtonElement).disabled).toBe(false);
    expect(($("me-gusta") as HTMLButtonElement).disabled).toBe(false);
    expect(cerrar).not.toHaveBeenCalled();
    expect(vi.mocked(capturas.detalle).mock.calls).toEqual([["a"], ["b"]]);
  });

  it("an answer that comes back to the same media, now open again, is still dropped", async () => {
    const enVuelo = pendiente<void>();
    const capturas = operaciones({ comentar: vi.fn(() => enVuelo.promesa) });
    const detalle = (id: string) => (
      <DetalleMedio
        id={id}
        ids={["a", "b"]}
        abrir={() => {}}
        cerrar={() => {}}
        capturas={capturas}
        abrirEnlace={() => {}}
      />
    );
    await mostrar(detalle("a"));
    await act(async () => escribir($("nuevo-comentario") as HTMLInputElement, "primero"));
    await act(async () => $("enviar-comentario")!.click());
    await redibujar(detalle("b"));
    await redibujar(detalle("a"));
    await act(async () => escribir($("nuevo-comentario") as HTMLInputElement, "segundo"));
    await act(async () => enVuelo.resolver());
    expect(($("nuevo-comentario") as HTMLInputElement).value).toBe("segundo");
    expect(($("enviar-comentario") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the gallery", () => {
  const pagina = (ids: string[], paginas = 3): PaginaGaleria => ({ medios: ids.map((id) => medio(id)), paginas });

  it("changing the order returns to page 1 and shows loading until the new page arrives", async () => {
    const { pedidos, capturas } = paginasPendientes();
    await mostrar(<GaleriaMedios juego="sendero" tipo="captura" capturas={capturas} abrirEnlace={() => {}} />);
    await act(async () => pedidos[0].resolver(pagina(["a"])));
    await act(async () => $("pagina-siguiente")!.click());
    await act(async () => pedidos[1].resolver(pagina(["b"])));
    expect(texto("pagina-actual")).toBe("2 / 3");
    await act(async () => $("orden-populares")!.click());
    expect(capturas.galeria).toHaveBeenLastCalledWith("sendero", "captura", "populares", 1);
    expect($("galeria-cargando")).not.toBeNull();
    expect($("medio-b")).toBeNull();
    await act(async () => pedidos[2].resolver(pagina(["p"])));
    expect(texto("pagina-actual")).toBe("1 / 3");
    expect($("medio-p")).not.toBeNull();
  });

  it("back to an order whose page was shown, that old page does not stand in while the new one loads", async () => {
    const { pedidos, capturas } = paginasPendientes();
    await mostrar(<GaleriaMedios juego="sendero" tipo="captura" capturas={capturas} abrirEnlace={() => {}} />);
    await act(async () => pedidos[0].resolver(pagina(["a"])));
    await act(async () => $("orden-populares")!.click());
    await act(async () => $("orden-recientes")!.click());
    expect($("galeria-cargando")).not.toBeNull();
    expect($("medio-a")).toBeNull();
    await act(async () => pedidos[2].resolver(pagina(["a2"])));
    expect($("medio-a2")).not.toBeNull();
  });

  it("the order tabs follow the arrows, Home and End, moving focus and choice; Alt with an arrow is left alone", async () => {
    const capturas = operaciones();
    await mostrar(<GaleriaMedios juego="sendero" tipo="captura" capturas={capturas} abrirEnlace={() => {}} />);
    const elegida = () => document.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute("data-prueba");
    const tecla = (key: string, altKey = false) =>
      act(async () => {
        (document.activeElement as HTMLElement).dispatchEvent(
          new KeyboardEvent("keydown", { key, altKey, bubbles: true }),
        );
      });
    $("orden-recientes")!.focus();
    expect([$("orden-recientes")!.tabIndex, $("orden-populares")!.tabIndex]).toEqual([0, -1]);
    const pasos: [string, boolean, string][] = [
      ["ArrowRight", false, "orden-populares"],
      ["ArrowRight", false, "orden-recientes"],
      ["ArrowLeft", false, "orden-populares"],
      ["Home", false, "orden-recientes"],
      ["End", false, "orden-populares"],
      ["ArrowLeft", true, "orden-populares"],
    ];
    for (const [key, alt, destino] of pasos) {
      await tecla(key, alt);
      expect([elegida(), document.activeElement?.getAttribute("data-prueba")], `${key} ${alt}`).toEqual([
        destino,
        destino,
      ]);
    }
    expect(capturas.galeria).toHaveBeenLastCalledWith("sendero", "captura", "populares", 1);
    expect([$("orden-recientes")!.tabIndex, $("orden-populares")!.tabIndex]).toEqual([-1, 0]);
  });

  it("an answer for a page already left is dropped", async () => {
    const { pedidos, capturas } = paginasPendientes();
    await mostrar(<GaleriaMedios juego="sendero" tipo="clip" capturas={capturas} abrirEnlace={() => {}} />);
    await act(async () => pedidos[0].resolver(pagina(["a"])));
    await act(async () => $("pagina-siguiente")!.click());
    // Page 2 of the recent ones is still on its way when the order changes.
    await act(async () => $("orden-populares")!.click());
    await act(async () => pedidos[2].resolver(pagina(["popular"])));
    await act(async () => pedidos[1].resolver(pagina(["reciente-2"])));
    expect(texto("pagina-actual")).toBe("1 / 3");
    expect($("medio-popular")).not.toBeNull();
    expect($("medio-reciente-2")).toBeNull();
    expect(($("pagina-anterior") as HTMLButtonElement).disabled).toBe(true);
  });

  it("an error stays above the list until a later page loads", async () => {
    let fallar = true;
    const capturas = operaciones({
      galeria: vi.fn(async () =>
        fallar ? Promise.reject(new ErrorApi(503, "La comunidad está apagada.")) : pagina([]),
      ),
    });
    await mostrar(<GaleriaMedios juego="sendero" tipo="captura" capturas={capturas} abrirEnlace={() => {}} />);
    expect(texto("galeria-error")).toBe("La comunidad está apagada.");
    expect($("galeria-cargando")).not.toBeNull();
    fallar = false;
    await act(async () => $("orden-populares")!.click());
    expect($("galeria-error")).toBeNull();
    expect(texto("galeria-vacia")).toBe("Todavía no hay nada acá.");
  });

  it("one page shows no pager; the detail gets the page's ids and its closing reloads the page", async () => {
    const { pedidos, capturas } = paginasPendientes();
    await mostrar(<GaleriaMedios juego="sendero" tipo="captura" capturas={capturas} abrirEnlace={() => {}} />);
    await act(async () => pedidos[0].resolver(pagina(["a", "b"], 1)));
    expect($("galeria-paginas")).toBeNull();
    await act(async () => $("medio-b")!.click());
    expect(capturas.detalle).toHaveBeenCalledWith("b");
    expect($("detalle-anterior")).not.toBeNull();
    expect($("detalle-siguiente")).toBeNull();
    await act(async () => $("cerrar-detalle")!.click());
    expect($("detalle-medio")).toBeNull();
    expect(capturas.galeria).toHaveBeenCalledTimes(2);
    // The shown page stands while the reload is on its way, then gives way to its answer.
    expect($("galeria-cargando")).toBeNull();
    expect($("medio-a")).not.toBeNull();
    await act(async () => pedidos[1].resolver(pagina(["a", "b", "nuevo"], 1)));
    expect($("medio-nuevo")).not.toBeNull();
    // A page change after that still shows loading, not the page left.
    await act(async () => $("orden-populares")!.click());
    expect($("galeria-cargando")).not.toBeNull();
    expect($("medio-a")).toBeNull();
  });
});
