// The forum screens against a scripted forum service: filters and pages, stale answers, posting rules,
// the thread's bottom, replies that land elsewhere, and the post's actions.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiForos } from "../../../../src/comunidad/foros/apiForos";
import type { Foro, PaginaHilo, Publicacion } from "../../../../src/comunidad/foros/formasForos";
import { PantallaForo } from "../../../../src/comunidad/foros/PantallaForo";
import { PantallaHilo } from "../../../../src/comunidad/foros/PantallaHilo";
import { ErrorApi } from "../../../../src/cuenta/errorApi";
import { ajustesApp } from "../../../../src/nucleo/ajustesApp";
import { desmontar, mostrar, redibujar } from "../../montaje";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const pulsar = (prueba: string) => act(async () => $(prueba)!.click());
const esperar = () => act(async () => new Promise((r) => setTimeout(r, 0)));

function escribir(prueba: string, valor: string) {
  const campo = $(prueba) as HTMLInputElement | HTMLTextAreaElement;
  const proto = Object.getPrototypeOf(campo) as object;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(campo, valor);
  campo.dispatchEvent(new Event("input", { bubbles: true }));
}

/** A promise the test settles when it wants. */
function diferido<T>() {
  let resolver!: (v: T) => void;
  let rechazar!: (e: unknown) => void;
  const promesa = new Promise<T>((a, b) => {
    resolver = a;
    rechazar = b;
  });
  return { promesa, resolver, rechazar };
}

const FORO: Foro = {
  id: "velquora",
  nombre: "Foro",
  secciones: [
    { id: "anuncios", nombre: "Anuncios", soloAdmin: true },
    { id: "general", nombre: "General", nombreEn: "General", soloAdmin: false },
    { id: "ayuda", nombre: "Ayuda", nombreEn: "Help", soloAdmin: false },
  ],
  publicar: "si",
  puedoModerar: false,
};

const fila = (id: string) => ({
  id,
  titulo: `Hilo ${id}`,
  fijado: false,
  cerrado: false,
  seccion: "ayuda",
  autor: { usuario: "ana" },
  respuestas: 0,
  meSirve: 0,
});

function apiFalsa(cambios: Partial<ApiForos> = {}): ApiForos {
  return {
    lista: vi.fn(),
    foro: vi.fn(async () => FORO),
    hilos: vi.fn(async () => ({ hilos: [fila("h1")], paginas: 5 })),
    nuevoHilo: vi.fn(),
    hilo: vi.fn(),
    responder: vi.fn(),
    moderar: vi.fn(async () => undefined),
    editar: vi.fn(async () => undefined),
    meSirve: vi.fn(),
    reportar: vi.fn(),
    ...cambios,
  } as ApiForos;
}

const ir = { lista: vi.fn(), hilo: vi.fn(), foro: vi.fn() };
const ultimoFiltro = (api: ApiForos) => vi.mocked(api.hilos).mock.lastCall![1];

beforeEach(() => ajustesApp.update({ language: "es" }));
afterEach(desmontar);

describe("the forum screen", () => {
  it.each([
    ["a section", () => pulsar("seccion-general"), { seccion: "general" }],
    ["a sort", () => pulsar("orden-populares"), { orden: "populares" }],
    [
      "a search",
      async () => {
        escribir("buscar-hilos", "  lanzador ");
        await act(async () => $("boton-buscar")!.click());
      },
      { q: "lanzador" },
    ],
  ])("choosing %s on page 3 asks page 1", async (_, elegir, cambio) => {
    const api = apiFalsa();
    await mostrar(<PantallaForo api={api} id="velquora" ir={ir} />);
    await pulsar("pagina-siguiente");
    await pulsar("pagina-siguiente");
    expect(ultimoFiltro(api)).toMatchObject({ pagina: 3 });
    await elegir();
    expect(ultimoFiltro(api)).toEqual({ orden: "recientes", seccion: "", q: "", ...cambio, pagina: 1 });
  });

  it("a single page has no pager; the empty texts follow the search", async () => {
    const api = apiFalsa({ hilos: vi.fn(async () => ({ hilos: [], paginas: 1 })) });
    await mostrar(<PantallaForo api={api} id="velquora" ir={ir} />);
    expect($("paginador")).toBeNull();
    expect($("hilos-vacio")!.textContent).toBe("Todavía no hay hilos acá. ¡Abrí el primero!");
    escribir("buscar-hilos", "nada");
    await pulsar("boton-buscar");
    expect($("hilos-vacio")!.textContent).toBe("No encontramos hilos con esa búsqueda.");
    expect($("consulta")!.textContent).toContain("“nada”");
    await pulsar("quitar-busqueda");
    expect(($("buscar-hilos") as HTMLInputElement).value).toBe("");
    expect(ultimoFiltro(api).q).toBe("");
  });

  it("an older filter's late answer never replaces the newer one, and a success clears the error", async () => {
    const pedidos: ReturnType<typeof diferido<{ hilos: ReturnType<typeof fila>[]; paginas: number }>>[] = [];
    const api = apiFalsa({
      hilos: vi.fn(() => {
        const d = diferido<{ hilos: ReturnType<typeof fila>[]; paginas: number }>();
        pedidos.push(d);
        return d.promesa;
      }),
    });
    await mostrar(<PantallaForo api={api} id="velquora" ir={ir} />);
    await act(async () => pedidos[0].rechazar(new Error("Sin conexión")));
    expect($("hilos-error")!.textContent).toBe("Sin conexión");
    await pulsar("seccion-ayuda");
    await pulsar("seccion-general");
    await act(async () => pedidos[2].resolver({ hilos: [fila("nuevo")], paginas: 1 }));
    await act(async () => pedidos[1].resolver({ hilos: [fila("viejo")], paginas: 1 }));
    expect($$('[data-prueba^="hilo-"]').map((e) => e.dataset.prueba)).toEqual(["hilo-nuevo"]);
    expect($("hilos-error")).toBeNull();
  });

  it.each([
    ["si", true, null],
    ["email_sin_verificar", false, "Para publicar, confirmá tu email (Ajustes → Cuenta)."],
    ["suspendido", false, "Tu cuenta está suspendida en la comunidad: podés leer, pero no publicar."],
    ["otro", false, null],
  ])("publicar %s: new-thread button %s, notice %j", async (publicar, boton, aviso) => {
    const api = apiFalsa({ foro: vi.fn(async () => ({ ...FORO, publicar })) });
    await mostrar(<PantallaForo api={api} id="velquora" ir={ir} />);
    expect($("abrir-nuevo-hilo") !== null).toBe(boton);
    expect($("aviso-publicar")?.textContent ?? null).toBe(aviso);
  });

  it("the new-thread form offers the sections the reader may use, and posts only a valid thread", async () => {
    const api = apiFalsa({ nuevoHilo: vi.fn(async () => "nuevo") });
    await mostrar(<PantallaForo api={api} id="velquora" ir={ir} />);
    await pulsar("seccion-ayuda");
    await pulsar("abrir-nuevo-hilo");
    const opciones = $$('[data-prueba="nuevo-seccion"] option').map((o) => (o as HTMLOptionElement).value);
    expect(opciones).toEqual(["general", "ayuda"]);
    expect(($("nuevo-seccion") as HTMLSelectElement).value).toBe("ayuda");
    expect(document.activeElement).toBe($("nuevo-titulo"));
    const publicar = $("nuevo-publicar") as HTMLButtonElement;
    for (const [titulo, texto, habilitado] of [
      ["ab", "hola", false],
      ["abc", " x ", false],
      ["abc", "xy", true],
    ] as const) {
      await act(async () => {
        escribir("nuevo-titulo", titulo);
        escribir("editor-texto", texto);
      });
      expect(publicar.disabled).toBe(!habilitado);
    }
    await pulsar("nuevo-publicar");
    expect(api.nuevoHilo).toHaveBeenCalledWith("velquora", { seccion: "ayuda", titulo: "abc", texto: "xy" });
    expect(ir.hilo).toHaveBeenCalledWith("nuevo");
  });

  it.each([
    ["the form is cancelled", () => pulsar("nuevo-cancelar"), true],
    ["the reader leaves the forum", () => redibujar(<p />), false],
  ])("a new thread's answer that comes after %s moves nobody", async (_, dejar, formaCerrada) => {
    const respuesta = diferido<string>();
    const api = apiFalsa({ nuevoHilo: vi.fn(() => respuesta.promesa) });
    ir.hilo.mockClear();
    await mostrar(<PantallaForo api={api} id="velquora" ir={ir} />);
    await pulsar("abrir-nuevo-hilo");
    await act(async () => {
      escribir("nuevo-titulo", "Un hilo");
      escribir("editor-texto", "Con texto");
    });
    await pulsar("nuevo-publicar");
    expect(($("nuevo-cancelar") as HTMLButtonElement).disabled).toBe(false);
    await dejar();
    await act(async () => respuesta.resolver("tarde"));
    expect(api.nuevoHilo).toHaveBeenCalledTimes(1);
    expect(ir.hilo).not.toHaveBeenCalled();
    expect($("nuevo-hilo")).toBeNull();
    expect($("abrir-nuevo-hilo") !== null).toBe(formaCerrada);
  });

  it("the search box is named by its hint", async () => {
    await mostrar(<PantallaForo api={apiFalsa()} id="velquora" ir={ir} />);
    expect($("buscar-hilos")!.getAttribute("aria-label")).toBe("Buscar en este foro…");
  });
});

const post = (id: string, extra: Partial<Publicacion> = {}): Publicacion => ({
  id,
  inicial: false,
  autor: { usuario: "beto" },
  editado: false,
  oculta: false,
  texto: `Texto ${id}`,
  cita: null,
  meSirve: 0,
  yoMeSirve: false,
  editable: false,
  ...extra,
});

const pagina = (hilo: Partial<PaginaHilo["hilo"]> = {}, publicaciones = [post("p1")], paginas = 5): PaginaHilo => ({
  hilo: {
    id: "h1",
    titulo: "Un hilo",
    foro: { id: "velquora", nombre: "Foro", secciones: FORO.secciones },
    seccion: "ayuda",
    fijado: false,
    cerrado: false,
    puedoModerar: false,
    puedoResponder: true,
    respuestas: 1,
    meSirve: 0,
    ...hilo,
  },
  publicaciones,
  paginas,
});

async function escribirYEnviar(texto: string) {
  escribir("editor-texto", texto);
  await esperar();
  await pulsar("enviar-respuesta");
}

const paginasPedidas = (api: ApiForos) =>
  (api.hilo as ReturnType<typeof vi.fn>).mock.calls.map((c: unknown[]) => c[1] as number);

describe("the thread screen", () => {
  it.each([
    ["landing on page 4 while page 2 is shown moves there", 4, [1, 2, 4]],
    ["landing on the page shown reloads it", 2, [1, 2, 2]],
  ])("a reply %s", async (_, destino, pedidas) => {
    const api = apiFalsa({ hilo: vi.fn(async () => pagina()), responder: vi.fn(async () => destino) });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await pulsar("pagina-siguiente");
    await pulsar("citar");
    expect($("citando")!.textContent).toContain("beto");
    escribir("editor-texto", "Mi respuesta");
    await pulsar("enviar-respuesta");
    expect(api.responder).toHaveBeenCalledWith("h1", "Mi respuesta", "p1");
    expect(paginasPedidas(api)).toEqual(pedidas);
    expect(($("editor-texto") as HTMLTextAreaElement).value).toBe("");
    expect($("citando")).toBeNull();
  });

  it("after each reply the box is back to writing, empty, whatever mode it was posted from", async () => {
    const api = apiFalsa({ hilo: vi.fn(async () => pagina()), responder: vi.fn(async () => 1) });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    for (const texto of ["Primera respuesta", "Segunda respuesta"]) {
      escribir("editor-texto", texto);
      await esperar();
      await pulsar("editor-vista");
      expect(document.querySelector('[data-prueba="caja-respuesta"] [data-prueba="prosa"]')!.textContent).toBe(
        `${texto}\n`,
      );
      await pulsar("enviar-respuesta");
      expect(api.responder).toHaveBeenLastCalledWith("h1", texto, undefined);
      expect([($("editor-texto") as HTMLTextAreaElement | null)?.value, $("editor-sin-texto")]).toEqual(["", null]);
      expect($("editor-escribir")!.getAttribute("aria-pressed")).toBe("true");
    }
  });

  it.each([
    ["the reader's by id", false, { id: "u-ana", usuario: "ana" }, { id: "u-ana", usuario: "otro_nombre" }],
    [
      "another account's by id, though named alike",
      true,
      { id: "u-ana", usuario: "ana" },
      { id: "u-2", usuario: "ana" },
    ],
    ["the reader's by name, no id given", false, { id: "u-ana", usuario: "ana" }, { usuario: "ana" }],
    ["another name's, no id given", true, { id: "u-ana", usuario: "ana" }, { usuario: "beto" }],
    ["any, with nobody signed in", true, undefined, { usuario: "ana" }],
  ])("a post that is %s offers a report: %s", async (_, reporte, lector, autor) => {
    const api = apiFalsa({ hilo: vi.fn(async () => pagina({}, [post("p1", { autor })])) });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} lector={lector} />);
    expect($("reportar") !== null).toBe(reporte);
    expect($("me-sirve")).not.toBeNull();
  });

  it.each([
    ["a removed thread", new ErrorApi(404, "No encontrado"), "Ese hilo ya no existe."],
    ["another failure", new ErrorApi(500, "El servidor falló"), "El servidor falló"],
  ])("%s shows a back button and its text", async (_, error, texto) => {
    const api = apiFalsa({ hilo: vi.fn(async () => Promise.reject(error)) });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    expect($("hilo-error")!.textContent).toBe(texto);
    expect($("volver-lista")).not.toBeNull();
  });

  it.each([
    [true, false, true, "cerrado"],
    [true, false, false, "cerrado"],
    [true, true, true, "caja"],
    [true, true, false, "aviso"],
    [false, false, true, "caja"],
    [false, false, false, "aviso"],
  ])("closed %s, moderator %s, may reply %s → %s", async (cerrado, puedoModerar, puedoResponder, fondo) => {
    const api = apiFalsa({
      hilo: vi.fn(async () => pagina({ cerrado, puedoModerar, puedoResponder })),
      foro: vi.fn(async () => ({ ...FORO, publicar: "suspendido" })),
    });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await esperar();
    const visto = $("caja-respuesta") ? "caja" : $("hilo-cerrado") ? "cerrado" : $("aviso-publicar") ? "aviso" : "nada";
    expect(visto).toBe(fondo);
    // The forum is asked only where its posting notice can be shown.
    expect(api.foro).toHaveBeenCalledTimes(fondo === "aviso" ? 1 : 0);
    expect(($("me-sirve") as HTMLButtonElement).disabled).toBe(!(puedoResponder || cerrado));
  });

  it("a moderator's double click on Pin sends it once", async () => {
    let soltar: () => void = () => {};
    const api = apiFalsa({
      hilo: vi.fn(async () => pagina({ puedoModerar: true })),
      moderar: vi.fn(() => new Promise<void>((r) => (soltar = r))),
    });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await act(async () => {
      $("moderar-fijar")!.click();
      $("moderar-fijar")!.click();
    });
    expect(api.moderar).toHaveBeenCalledTimes(1);
    await act(async () => soltar());
    expect(($("moderar-fijar") as HTMLButtonElement).disabled).toBe(false);
  });

  it("moderators pin and close with the opposite value, then the page reloads", async () => {
    const api = apiFalsa({ hilo: vi.fn(async () => pagina({ puedoModerar: true, fijado: true })) });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    expect($("moderar-fijar")!.textContent).toBe("Desfijar");
    await pulsar("moderar-fijar");
    await pulsar("moderar-cerrar");
    expect((api.moderar as ReturnType<typeof vi.fn>).mock.calls).toEqual([
      ["h1", { fijado: false }],
      ["h1", { cerrado: true }],
    ]);
    expect(paginasPedidas(api)).toEqual([1, 1, 1]);
  });

  it("a deleted author, a hidden post and a quote of a hidden post", async () => {
    const api = apiFalsa({
      hilo: vi.fn(async () =>
        pagina({}, [
          post("p1", { autor: null }),
          post("p2", { oculta: true }),
          post("p3", { cita: { autor: null, extracto: null }, autor: { usuario: "vel", rol: "admin" } }),
        ]),
      ),
    });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    const [p1, p2, p3] = $$('[data-prueba^="publicacion-p"]');
    expect(p1.querySelector(".fo-eliminado")!.textContent).toBe("Cuenta eliminada");
    expect(p1.querySelector('[data-prueba="reportar"]')).toBeNull();
    expect(p2.textContent).toContain("Esta publicación fue ocultada por la moderación.");
    expect(p2.querySelector('[data-prueba="me-sirve"]')).toBeNull();
    expect(p3.querySelector('[data-prueba="cita"]')!.textContent).toBe(
      "Cuenta eliminada escribió:(publicación ocultada)",
    );
    expect(p3.querySelector(".fo-rol.admin")!.textContent).toBe("Velquora");
    expect(p3.querySelector('[data-prueba="reportar"]')).not.toBeNull();
  });

  it.each([
    ["es", "Gracias, lo revisamos."],
    ["en", "Thanks: the Velquora team will review the post."],
  ])("a report in %s thanks with %j", async (idioma, gracias) => {
    ajustesApp.update({ language: idioma });
    const api = apiFalsa({ hilo: vi.fn(async () => pagina()), reportar: vi.fn(async () => "Gracias, lo revisamos.") });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await pulsar("reportar");
    const enviar = $("enviar-reporte") as HTMLButtonElement;
    escribir("motivo-reporte", "  ab  ");
    await esperar();
    expect(enviar.disabled).toBe(true);
    escribir("motivo-reporte", " spam ");
    await esperar();
    await pulsar("enviar-reporte");
    expect(api.reportar).toHaveBeenCalledWith("p1", " spam ");
    expect($("fila-reporte")).toBeNull();
    expect($("reporte-gracias")!.textContent).toBe(gracias);
  });

  it("a helpful mark sends the opposite and shows the answer's counts; a failure shows under the post", async () => {
    const meSirve = vi
      .fn()
      .mockResolvedValueOnce({ meGusta: 4, yoMeGusta: true })
      .mockRejectedValueOnce(new Error("No se pudo"));
    const api = apiFalsa({ hilo: vi.fn(async () => pagina({}, [post("p1", { meSirve: 3 })])), meSirve });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await pulsar("me-sirve");
    expect(meSirve).toHaveBeenLastCalledWith("p1", true);
    expect($("me-sirve-cuenta")!.textContent).toBe("4");
    expect($("me-sirve")!.classList.contains("on")).toBe(true);
    await pulsar("me-sirve");
    expect(meSirve).toHaveBeenLastCalledWith("p1", false);
    expect($("publicacion-error")!.textContent).toBe("No se pudo");
  });

  it("an existing post over the limit opens for editing with a red counter and cannot be saved", async () => {
    const largo = "x".repeat(10_050);
    const api = apiFalsa({ hilo: vi.fn(async () => pagina({}, [post("p1", { editable: true, texto: largo })])) });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await pulsar("editar");
    const contadores = $$('[data-prueba="editor-contador"]');
    expect(contadores[0].textContent).toBe("10050/10000");
    expect(contadores[0].classList.contains("fo-excedido")).toBe(true);
    expect(($("edicion-guardar") as HTMLButtonElement).disabled).toBe(true);
    escribir(`editor-texto`, "Arreglado");
    await esperar();
    await pulsar("edicion-guardar");
    expect(api.editar).toHaveBeenCalledWith("p1", "Arreglado");
    expect(paginasPedidas(api)).toEqual([1, 1]);
  });

  it.each([
    ["going to the next page", () => pulsar("pagina-siguiente"), [1, 2]],
    [
      "going there and back",
      async (llegar: () => Promise<void>) => {
        await pulsar("pagina-siguiente");
        await llegar();
        await pulsar("pagina-anterior");
      },
      [1, 2, 1],
    ],
  ])("the reply being written and its quote survive %s", async (_, cambiar, pedidas) => {
    // After the first, pages answer when the test says: meanwhile the screen shows it is loading.
    const esperando: (() => void)[] = [];
    const api = apiFalsa({
      hilo: vi.fn(async () => {
        if (vi.mocked(api.hilo).mock.calls.length > 1) await new Promise<void>((r) => esperando.push(r));
        return pagina();
      }),
    });
    const llegar = () => act(async () => esperando.splice(0).forEach((r) => r()));
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await pulsar("citar");
    escribir("editor-texto", "A medio escribir");
    await esperar();
    await cambiar(llegar);
    expect($("caja-respuesta")).toBeNull();
    await llegar();
    expect(paginasPedidas(api)).toEqual(pedidas);
    expect(($("editor-texto") as HTMLTextAreaElement).value).toBe("A medio escribir");
    expect($("citando")!.textContent).toContain("beto");
  });

  it.each([
    ["lands on the page moved to meanwhile: that page reloads", 2, [1, 2, 2]],
    ["lands on the page it was sent from: the screen goes back there", 1, [1, 2, 1]],
  ])("a reply whose answer comes after a page change %s", async (_, destino, pedidas) => {
    const respuesta = diferido<number>();
    const api = apiFalsa({ hilo: vi.fn(async () => pagina()), responder: vi.fn(() => respuesta.promesa) });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    escribir("editor-texto", "Mi respuesta");
    await esperar();
    await pulsar("enviar-respuesta");
    await pulsar("pagina-siguiente");
    // Still sending on the new page: a second click cannot send it twice.
    expect(($("enviar-respuesta") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => respuesta.resolver(destino));
    expect(api.responder).toHaveBeenCalledTimes(1);
    expect(paginasPedidas(api)).toEqual(pedidas);
    expect($("pagina-actual")!.textContent).toBe(`${destino} / 5`);
    expect(($("editor-texto") as HTMLTextAreaElement).value).toBe("");
  });

  it.each([
    ["a reply", {}, () => escribirYEnviar("Mi respuesta"), "Respuesta rechazada", true],
    ["a moderation", { puedoModerar: true }, () => pulsar("moderar-fijar"), "Sin permiso", true],
    [
      "a moderation then a reply",
      { puedoModerar: true },
      async () => {
        await pulsar("moderar-cerrar");
        await escribirYEnviar("Mi respuesta");
      },
      "Respuesta rechazada",
      true,
    ],
    [
      "a moderation without the reply box",
      { puedoModerar: true, puedoResponder: false },
      () => pulsar("moderar-cerrar"),
      "Sin permiso",
      false,
    ],
  ])("%s failing shows in the reply's one error line", async (_, hilo, intentar, texto, enLaCaja) => {
    const api = apiFalsa({
      hilo: vi.fn(async () => pagina(hilo)),
      responder: vi.fn(async () => Promise.reject(new Error("Respuesta rechazada"))),
      moderar: vi.fn(async () => Promise.reject(new Error("Sin permiso"))),
    });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await intentar();
    const lineas = $$('[data-prueba="respuesta-error"]');
    expect(lineas.map((l) => l.textContent)).toEqual([texto]);
    expect(lineas[0].closest('[data-prueba="caja-respuesta"]') !== null).toBe(enLaCaja);
  });

  it("a moderation that works clears the reply's failure", async () => {
    const api = apiFalsa({
      hilo: vi.fn(async () => pagina({ puedoModerar: true })),
      responder: vi.fn(async () => Promise.reject(new Error("Respuesta rechazada"))),
    });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    await escribirYEnviar("Mi respuesta");
    expect($("respuesta-error")!.textContent).toBe("Respuesta rechazada");
    await pulsar("moderar-fijar");
    expect($("respuesta-error")).toBeNull();
    expect(($("editor-texto") as HTMLTextAreaElement).value).toBe("Mi respuesta");
  });

  it.each([
    ["a moderation", () => pulsar("moderar-fijar")],
    [
      "a saved edit",
      async () => {
        await pulsar("editar");
        await pulsar("edicion-guardar");
      },
    ],
    ["a reply on the page shown", () => escribirYEnviar("Otra respuesta")],
  ])("relative times read against each load: after %s, the same post is 10 minutes older", async (_, recargar) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      const inicio = Date.parse("2026-12-15T12:00:00Z");
      vi.setSystemTime(inicio);
      const creado = new Date(inicio - 30_000).toISOString();
      const api = apiFalsa({
        hilo: vi.fn(async () => pagina({ puedoModerar: true }, [post("p1", { creado, editable: true })])),
        responder: vi.fn(async () => 1),
      });
      await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
      expect($("fecha-publicacion")!.textContent).toBe("recién");
      vi.setSystemTime(inicio + 10 * 60_000);
      await recargar();
      expect(paginasPedidas(api)).toEqual([1, 1]);
      expect($("fecha-publicacion")!.textContent).toBe("hace 10 min");
    } finally {
      vi.useRealTimers();
    }
  });

  it("the report reason and the editor are named; the editor's tabs say which is on", async () => {
    const api = apiFalsa({ hilo: vi.fn(async () => pagina()) });
    await mostrar(<PantallaHilo api={api} id="h1" ir={ir} />);
    const pulsados = () => [$("editor-escribir"), $("editor-vista")].map((b) => b!.getAttribute("aria-pressed"));
    expect($("editor-texto")!.getAttribute("aria-label")).toBe("Escribir");
    expect(pulsados()).toEqual(["true", "false"]);
    await pulsar("editor-vista");
    expect(pulsados()).toEqual(["false", "true"]);
    await pulsar("reportar");
    expect($("motivo-reporte")!.getAttribute("aria-label")).toBe("¿Qué pasa con esta publicación?");
  });
});
