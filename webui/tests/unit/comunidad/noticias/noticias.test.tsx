import { Activity, act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiNoticias } from "../../../../src/comunidad/noticias/apiNoticias";
import type { FichaJuego } from "../../../../src/comunidad/noticias/Articulo";
import type { ComunidadNota, Nota } from "../../../../src/comunidad/noticias/formasNoticias";
import { Noticias } from "../../../../src/comunidad/noticias/Noticias";
import type { PerfilComunidad } from "../../../../src/comunidad/comun/tiposChat";
import type { ComentarioPublico } from "../../../../src/cuenta/publico";
import { ErrorApi } from "../../../../src/cuenta/errorApi";
import { ajustesApp } from "../../../../src/nucleo/ajustesApp";
import { desmontar, mostrar, redibujar } from "../../montaje";

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const pulsar = (el: HTMLElement | null) =>
  act(async () => {
    el!.click();
  });
const esperar = () => act(async () => {});

async function escribir(el: HTMLElement | null, texto: string) {
  const fijar = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    fijar.call(el, texto);
    el!.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function diferida<T>() {
  let resolver!: (v: T) => void;
  let rechazar!: (e: unknown) => void;
  const promesa = new Promise<T>((r, f) => {
    resolver = r;
    rechazar = f;
  });
  return { promesa, resolver, rechazar };
}

const nota = (id: string, o: Partial<Nota> = {}): Nota => ({
  id,
  titulo: `Titular ${id}`,
  texto: `Entrada de ${id}\nsigue.\n\nSegundo párrafo.`,
  juego: { slug: "sendero-helado", nombre: "Sendero Helado" },
  lanzamiento: false,
  etiqueta: "anuncio",
  fecha: "2026-03-04T15:00:00.000Z",
  meGusta: 0,
  comentarios: 0,
  ...o,
});

const comentario = (id: string, o: Partial<ComentarioPublico> = {}): ComentarioPublico => ({
  id,
  autor: { id: `u-${id}`, usuario: `autor-${id}` },
  creado: new Date(Date.now() - 5 * 60_000).toISOString(),
  oculto: false,
  mio: false,
  puedoBorrar: false,
  texto: `texto ${id}`,
  ...o,
});

const comunidad = (o: Partial<ComunidadNota> = {}): ComunidadNota => ({
  meGusta: 0,
  yoMeGusta: false,
  comentarios: 0,
  lista: [],
  ...o,
});

const yo = (o: Partial<PerfilComunidad> = {}): PerfilComunidad => ({
  id: "yo",
  usuario: "lectora",
  codigoAmigo: "ABCD1234",
  emailVerificado: true,
  advertencias: 0,
  llamadas: false,
  pantalla: false,
  privacidad: { solicitudes: "todos", mostrarJugando: true, perfilPublico: true },
  ...o,
});

function apiFalsa(o: Partial<Record<keyof ApiNoticias, unknown>> = {}) {
  return {
    lista: vi.fn(async () => [] as Nota[]),
    una: vi.fn(async (id: string) => nota(id)),
    comunidad: vi.fn(async () => comunidad()),
    meGusta: vi.fn(async (_: string, on: boolean) => ({ meGusta: on ? 1 : 0, yoMeGusta: on })),
    comentar: vi.fn(async () => {}),
    borrarComentario: vi.fn(async () => {}),
    reportarComentario: vi.fn(async () => {}),
    ...o,
  } as unknown as { [K in keyof ApiNoticias]: ApiNoticias[K] & ReturnType<typeof vi.fn> };
}

interface Opciones {
  api: ReturnType<typeof apiFalsa>;
  noticia?: string | null;
  lector?: PerfilComunidad | null;
  ficha?: (slug: string) => FichaJuego | undefined;
  abrirPerfil?: (id: string) => void;
  guardada?: Nota[] | null;
}

/** The tab with its article place kept here, as the navigation would. */
async function montar({
  api,
  noticia = null,
  lector = yo(),
  ficha = () => undefined,
  abrirPerfil = () => {},
  guardada,
}: Opciones) {
  let ir!: (id: string | null) => void;
  function Tab() {
    const [abierta, setAbierta] = useState<string | null>(noticia);
    ir = setAbierta;
    return (
      <Noticias
        api={api}
        guardada={guardada}
        noticia={abierta}
        abrir={setAbierta}
        cerrar={() => setAbierta(null)}
        yo={lector}
        amigos={[{ id: "ana", usuario: "ana" }]}
        ficha={ficha}
        abrirPerfil={abrirPerfil}
      />
    );
  }
  await mostrar(<Tab />);
  return { ir: (id: string | null) => act(async () => ir(id)) };
}

beforeEach(() => ajustesApp.update({ language: "es" }));
afterEach(desmontar);

describe("the front page", () => {
  it("draws the session's last list at once, then the one the platform answers", async () => {
    let responder: (l: Nota[]) => void = () => {};
    const api = apiFalsa({ lista: vi.fn(() => new Promise<Nota[]>((listo) => (responder = listo))) });
    await montar({ api, guardada: [nota("a"), nota("b")] });
    const ids = () => $$(".dr-nota").map((b) => b.dataset.prueba);
    expect(ids()).toEqual(["nota-a", "nota-b"]);
    await act(async () => responder([nota("c")]));
    expect(ids()).toEqual(["nota-c"]);
  });

  it("lays out four stories as a lead, two beside it and one under More news, each named for reading", async () => {
    const api = apiFalsa({ lista: vi.fn(async () => ["a", "b", "c", "d"].map((id) => nota(id))) });
    await montar({ api });
    expect($$(".dr-nota").map((b) => b.className)).toEqual([
      "dr-nota principal",
      "dr-nota costado",
      "dr-nota costado",
      "dr-nota columna",
    ]);
    expect($("noticias-frente")!.classList.contains("sola")).toBe(false);
    expect($("noticias-mas")!.textContent).toBe("Más noticias");
    expect($("nota-a")!.getAttribute("aria-label")).toBe("Leer nota: Titular a");
    // The standfirst is the first paragraph on one line; the stories beside the lead have none.
    expect($("nota-a")!.querySelector(".dr-entradilla")!.textContent).toBe("Entrada de a sigue.");
    expect($("nota-b")!.querySelector(".dr-entradilla")).toBeNull();
    expect($("nota-d")!.querySelector(".dr-entradilla")).not.toBeNull();
    expect(api.lista).toHaveBeenCalledOnce();
  });

  it("a page hidden and shown again by the frame keeps its list and article without asking again", async () => {
    const api = apiFalsa({ lista: vi.fn(async () => [nota("a")]) });
    const pagina = (modo: "visible" | "hidden", noticia: string | null) => (
      <Activity mode={modo}>
        <Noticias
          api={api}
          noticia={noticia}
          abrir={() => {}}
          cerrar={() => {}}
          yo={yo()}
          amigos={[]}
          ficha={() => undefined}
          abrirPerfil={() => {}}
        />
      </Activity>
    );
    await mostrar(pagina("visible", null));
    await redibujar(pagina("visible", "vieja"));
    for (const modo of ["hidden", "visible", "hidden", "visible"] as const) await redibujar(pagina(modo, "vieja"));
    expect($("noticia-titular")!.textContent).toBe("Titular vieja");
    expect([api.lista.mock.calls.length, api.una.mock.calls.length, api.comunidad.mock.calls.length]).toEqual([
      1, 1, 1,
    ]);
  });

  it("a single story stands alone, without the More news heading", async () => {
    await montar({ api: apiFalsa({ lista: vi.fn(async () => [nota("a")]) }) });
    expect($("noticias-frente")!.className).toBe("dr-frente sola");
    expect($("noticias-mas")).toBeNull();
  });

  it("draws the stories below in batches as the reader nears their end; a section change starts again", async () => {
    // The engine's observer, driven by hand: each one made, what it watches, and whether it was let go.
    const observadores: { avisar(enVista: boolean): void; mira: Element[]; margen?: string; suelto: boolean }[] = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        o: (typeof observadores)[number];
        constructor(llamar: (e: { isIntersecting: boolean }[]) => void, opciones?: IntersectionObserverInit) {
          this.o = {
            avisar: (enVista) => llamar([{ isIntersecting: enVista }]),
            mira: [],
            margen: opciones?.rootMargin,
            suelto: false,
          };
          observadores.push(this.o);
        }
        observe(e: Element) {
          this.o.mira.push(e);
        }
        disconnect() {
          this.o.suelto = true;
        }
      },
    );
    try {
      const notas = Array.from({ length: 40 }, (_, i) => nota(`n${i}`, i % 2 ? { juego: null } : {}));
      await montar({ api: apiFalsa({ lista: vi.fn(async () => notas) }) });
      const debajo = () => $$(".dr-mas .dr-nota").map((b) => b.dataset.prueba);
      const vivo = () => {
        const activos = observadores.filter((o) => !o.suelto);
        expect(activos.length).toBeLessThanOrEqual(1);
        return activos[0];
      };
      // Three stories make the front page; the other 37 wait below it, 12 at a time.
      expect(debajo()).toEqual(notas.slice(3, 15).map((n) => `nota-${n.id}`));
      expect(vivo()!.mira).toEqual([$("noticias-mas-final")]);
      expect(vivo()!.margen).toBe("600px 0px");
      await act(async () => vivo()!.avisar(false));
      expect(debajo()).toHaveLength(12);
      for (const cuantas of [24, 36, 37]) {
        await act(async () => vivo()!.avisar(true));
        expect(debajo()).toHaveLength(cuantas);
      }
      expect(debajo()[36]).toBe("nota-n39");
      // All drawn: no end to watch any more.
      expect($("noticias-mas-final")).toBeNull();
      expect(vivo()).toBeUndefined();

      // The platform's own 20: three in front, 12 of the other 17 below.
      await pulsar($("seccion-velquora"));
      expect(debajo()).toHaveLength(12);
      expect(vivo()!.mira).toEqual([$("noticias-mas-final")]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("the section bar filters in the server's order, marks the chosen section and says when one is empty", async () => {
    const api = apiFalsa({
      lista: vi.fn(async () => [
        nota("lanzamiento", { lanzamiento: true, etiqueta: "actualizacion" }),
        nota("parche", { etiqueta: "actualizacion" }),
        nota("plataforma", { juego: null, etiqueta: "evento" }),
        nota("otro-parche", { etiqueta: "actualizacion" }),
      ]),
    });
    await montar({ api });
    const ids = () => $$(".dr-nota").map((b) => b.dataset.prueba);
    const casos: [string, string[]][] = [
      ["lanzamientos", ["nota-lanzamiento"]],
      ["actualizaciones", ["nota-parche", "nota-otro-parche"]],
      ["velquora", ["nota-plataforma"]],
      ["todas", ["nota-lanzamiento", "nota-parche", "nota-plataforma", "nota-otro-parche"]],
    ];
    for (const [seccion, esperadas] of casos) {
      await pulsar($(`seccion-${seccion}`));
      expect(ids()).toEqual(esperadas);
      expect($$(".dr-secciones button.on").map((b) => b.dataset.prueba)).toEqual([`seccion-${seccion}`]);
      expect($(`seccion-${seccion}`)!.getAttribute("aria-pressed")).toBe("true");
    }
    expect($("nota-lanzamiento")!.querySelector(".dr-volanta")!.textContent).toBe("NUEVO · Sendero Helado");
    expect($("nota-lanzamiento")!.querySelector(".dr-volanta")!.classList.contains("nuevo")).toBe(true);
    expect($("nota-plataforma")!.querySelector(".dr-volanta")!.textContent).toBe("EVENTO · Velquora");

    const soloJuegos = apiFalsa({ lista: vi.fn(async () => [nota("x")]) });
    await desmontar();
    await montar({ api: soloJuegos });
    await pulsar($("seccion-velquora"));
    expect($("noticias-vacia")!.textContent).toBe("Todavía no hay noticias en esta sección.");
  });

  it("a failed load shows the error and Retry; a late answer of the first load never replaces the retry's", async () => {
    const primera = diferida<Nota[]>();
    const segunda = diferida<Nota[]>();
    const lista = vi.fn().mockReturnValueOnce(primera.promesa).mockReturnValueOnce(segunda.promesa);
    await montar({ api: apiFalsa({ lista }) });
    expect($("noticias-cargando")!.textContent).toBe("Cargando…");
    await act(async () => primera.rechazar(new ErrorApi(500, "Se cayó el servidor")));
    expect($("noticias-error")!.textContent).toBe("Se cayó el servidor");
    await pulsar($("noticias-reintentar"));
    expect($("noticias-error")).toBeNull();
    expect($("noticias-cargando")).not.toBeNull();
    await act(async () => segunda.resolver([nota("a")]));
    expect($$(".dr-nota").length).toBe(1);
    expect(lista).toHaveBeenCalledTimes(2);
  });

  it("a picture is drawn twice, only from an address the page may load, and one that does not load gives way to the mark", async () => {
    const api = apiFalsa({
      lista: vi.fn(async () => [
        nota("a", {
          imagen: "http://cdn.test/a.png",
          juego: { slug: "s", nombre: "S", banner: "https://cdn.test/b.webp" },
        }),
        nota("b", { imagen: "http://cdn.test/b.png", juego: null }),
      ]),
    });
    await montar({ api });
    const imagenes = [...$("nota-a")!.querySelectorAll("img")];
    expect(
      imagenes.map((i) => [i.className, i.getAttribute("src"), i.getAttribute("loading"), i.getAttribute("draggable")]),
    ).toEqual([
      ["dr-foto-fondo", "https://cdn.test/b.webp", "lazy", "false"],
      ["dr-foto-img", "https://cdn.test/b.webp", "lazy", "false"],
    ]);
    expect(imagenes[0].getAttribute("aria-hidden")).toBe("true");
    expect($("nota-b")!.querySelector("img")).toBeNull();
    expect($("nota-b")!.querySelector("[data-prueba=nota-sin-foto] svg")!.getAttribute("width")).toBe("30");
    await act(async () => imagenes[0].dispatchEvent(new Event("error")));
    expect($("nota-a")!.querySelector("img")).toBeNull();
    expect($("nota-a")!.querySelector("[data-prueba=nota-sin-foto] svg")!.getAttribute("width")).toBe("48");
  });

  it.each([
    // [case, the picture's own size, the frame's box, whether its blurred copy is drawn]
    ["of the frame's shape hides its copy whole", [960, 540], [640, 360], false],
    ["of that shape to a thousandth, at any size", [1366, 768], [640, 360], false],
    ["wider than the frame leaves bands above and below", [1920, 620], [640, 360], true],
    ["taller than the frame leaves bands at its sides", [600, 900], [640, 360], true],
    ["of a size not known keeps its copy", [0, 0], [640, 360], true],
    ["in a frame not laid out keeps its copy", [960, 540], [0, 0], true],
  ] as const)("a picture %s once loaded; a new picture starts without it", async (_, [an, al], [w, h], copia) => {
    // The session's last list first, then the platform's, with another picture for the same story.
    const fresca = diferida<Nota[]>();
    const api = apiFalsa({ lista: vi.fn(() => fresca.promesa) });
    await montar({ api, guardada: [nota("a", { imagen: "https://cdn.test/a.webp" })] });
    const marco = () => $("nota-a")!.querySelector<HTMLElement>(".dr-foto")!;
    const cargar = () =>
      act(async () => {
        const img = marco().querySelector<HTMLImageElement>(".dr-foto-img")!;
        for (const [k, v] of Object.entries({ naturalWidth: an, naturalHeight: al, clientWidth: w, clientHeight: h }))
          Object.defineProperty(img, k, { value: v, configurable: true });
        img.dispatchEvent(new Event("load"));
      });
    // Nothing is drawn behind a picture that has not come.
    expect(marco().className).toBe("dr-foto");
    await cargar();
    expect(marco().classList.contains("con-bandas")).toBe(copia);
    // The new picture is not taken for the one measured.
    await act(async () => fresca.resolver([nota("a", { imagen: "https://cdn.test/otra.webp" })]));
    expect(marco().querySelector("img")!.getAttribute("src")).toBe("https://cdn.test/otra.webp");
    expect(marco().className).toBe("dr-foto");
  });
});

describe("the article", () => {
  it("takes a listed story from the list, signs it with the catalogue's studio, and opens the store page", async () => {
    const abrirFicha = vi.fn();
    const api = apiFalsa({ lista: vi.fn(async () => [nota("a", { imagen: "https://cdn.test/a.webp" })]) });
    const { ir } = await montar({
      api,
      ficha: (slug) => (slug === "sendero-helado" ? { estudio: "Estudio Frío", abrir: abrirFicha } : undefined),
    });
    await ir("a");
    expect(api.una).not.toHaveBeenCalled();
    expect(api.comunidad).toHaveBeenCalledWith("a");
    expect($("noticia-titular")!.textContent).toBe("Titular a");
    expect($("noticia-firma")!.textContent).toBe("Por el equipo de Estudio Frío · miércoles, 4 de marzo de 2026");
    expect($$("[data-prueba=noticia-cuerpo] p").map((p) => [p.className, p.textContent])).toEqual([
      ["capitular", "Entrada de a\nsigue."],
      ["", "Segundo párrafo."],
    ]);
    const foto = [...$("noticia")!.querySelectorAll("figure img")];
    expect(foto.map((i) => [i.className, i.getAttribute("src"), i.getAttribute("loading")])).toEqual([
      ["dr-foto-fondo", "https://cdn.test/a.webp", null],
      ["dr-foto-img", "https://cdn.test/a.webp", null],
    ]);
    await pulsar($("noticia-ficha"));
    expect(abrirFicha).toHaveBeenCalledOnce();
  });

  it.each([
    [
      "a game outside the catalogue is signed with its name and has no store link",
      nota("z"),
      "Por el equipo de Sendero Helado",
    ],
    ["a platform story is signed by the company", nota("z", { juego: null }), "Por Velquora Games"],
  ])("%s", async (_, n, firma) => {
    const api = apiFalsa({ una: vi.fn(async () => n) });
    await montar({ api, noticia: "z" });
    await esperar();
    expect($("noticia-firma")!.textContent!.split(" · ")[0]).toBe(firma);
    expect($("noticia-ficha")).toBeNull();
  });

  it("a story beyond the list is fetched alone; one that cannot be had shows only Back and the notice", async () => {
    const api = apiFalsa({
      lista: vi.fn(async () => [nota("a")]),
      una: vi.fn(async (id: string) => {
        if (id === "vieja") return nota("vieja", { titulo: "Una vieja" });
        throw new ErrorApi(404, "No existe");
      }),
    });
    const { ir } = await montar({ api, noticia: "vieja" });
    await esperar();
    expect(api.una).toHaveBeenCalledWith("vieja");
    expect($("noticia-titular")!.textContent).toBe("Una vieja");
    await ir("borrada");
    await esperar();
    expect($("noticia-no-disponible")!.textContent).toBe("Esta noticia ya no está disponible.");
    expect($("noticia-titular")).toBeNull();
    expect($$("[data-prueba=noticia] button").map((b) => b.dataset.prueba)).toEqual(["noticia-volver"]);
    await pulsar($("noticia-volver"));
    expect($("noticias-portada")).not.toBeNull();
    expect(api.lista).toHaveBeenCalledOnce();
  });

  it.each([
    ["unconfirmed e-mail", yo({ emailVerificado: false }), "Confirmá tu email para reaccionar y comentar."],
    ["suspended", yo({ suspension: { motivo: "spam" } }), "Tu cuenta está suspendida en la comunidad."],
    ["unknown reader", null, "Confirmá tu email para reaccionar y comentar."],
  ])("a reader who may not react (%s): like disabled with the reason, no comment box", async (_, lector, motivo) => {
    const api = apiFalsa({ comunidad: vi.fn(async () => comunidad({ lista: [comentario("c1")] })) });
    await montar({ api, noticia: "a", lector });
    await esperar();
    const boton = $("noticia-megusta") as HTMLButtonElement;
    expect([boton.disabled, boton.title]).toEqual([true, motivo]);
    expect($("campo-mencion")).toBeNull();
    expect($("comentar-no-puede")!.textContent).toBe(motivo);
    expect($("comentario-reportar")).toBeNull();
  });

  it("like waits for the community data, sends the opposite once, and the front page takes the new counts", async () => {
    const datos = diferida<ComunidadNota>();
    const like = diferida<{ meGusta: number; yoMeGusta: boolean }>();
    const api = apiFalsa({
      lista: vi.fn(async () => [nota("a", { meGusta: 4, comentarios: 1 })]),
      comunidad: vi.fn(() => datos.promesa),
      meGusta: vi.fn(() => like.promesa),
    });
    const { ir } = await montar({ api });
    await ir("a");
    const boton = () => $("noticia-megusta") as HTMLButtonElement;
    expect(boton().disabled).toBe(true);
    await act(async () => datos.resolver(comunidad({ meGusta: 4, yoMeGusta: false, comentarios: 2 })));
    expect(boton().disabled).toBe(false);
    expect(boton().querySelector("b")!.textContent).toBe("4");
    await pulsar(boton());
    await pulsar(boton());
    expect(api.meGusta.mock.calls).toEqual([["a", true]]);
    await act(async () => like.resolver({ meGusta: 5, yoMeGusta: true }));
    expect(boton().className).toBe("dr-megusta on");
    expect(boton().getAttribute("aria-pressed")).toBe("true");
    expect(boton().querySelector("b")!.textContent).toBe("5");
    await pulsar($("noticia-volver"));
    expect($("nota-a")!.querySelector("[data-prueba=nota-megusta]")!.textContent!.trim()).toBe("5");
    expect($("nota-a")!.querySelector("[data-prueba=nota-comentarios]")!.textContent!.trim()).toBe("2");
  });

  it("a failed like shows its message in the status line and keeps the counts; a later like clears it", async () => {
    let fallar = true;
    const api = apiFalsa({
      comunidad: vi.fn(async () => comunidad({ meGusta: 0 })),
      meGusta: vi.fn(async () => {
        if (fallar) throw new ErrorApi(0, "Sin conexión");
        return { meGusta: 1, yoMeGusta: true };
      }),
    });
    await montar({ api, noticia: "a" });
    await esperar();
    await pulsar($("noticia-megusta"));
    expect($("comentarios-estado")!.className).toBe("dr-estado error");
    expect($("comentarios-estado")!.textContent).toBe("Sin conexión");
    expect($("noticia-megusta")!.querySelector("b")).toBeNull();
    fallar = false;
    await pulsar($("noticia-megusta"));
    expect($("noticia-megusta")!.querySelector("b")!.textContent).toBe("1");
    expect($("comentarios-estado")).toBeNull();
  });
});

describe("comments", () => {
  it("sends the text as typed, clears the field and reloads; a blank text cannot be sent; a failure shows red", async () => {
    const comentar = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new ErrorApi(429, "Más despacio"));
    const api = apiFalsa({ comentar });
    await montar({ api, noticia: "a" });
    await esperar();
    const campo = $("campo-mencion-texto");
    const boton = () => $("comentar") as HTMLButtonElement;
    await escribir(campo, "   ");
    expect(boton().disabled).toBe(true);
    await escribir(campo, "  hola @ana ");
    expect(boton().disabled).toBe(false);
    await pulsar(boton());
    expect(comentar).toHaveBeenCalledWith("a", "  hola @ana ");
    expect((campo as HTMLInputElement).value).toBe("");
    expect(api.comunidad).toHaveBeenCalledTimes(2);
    await escribir(campo, "otra vez");
    await pulsar(boton());
    expect($("comentarios-estado")!.className).toBe("dr-estado error");
    expect($("comentarios-estado")!.textContent).toBe("Más despacio");
    expect((campo as HTMLInputElement).value).toBe("otra vez");
  });

  it("an older reload answering last never replaces the newer one", async () => {
    const primera = diferida<ComunidadNota>();
    const segunda = diferida<ComunidadNota>();
    const api = apiFalsa({
      comunidad: vi.fn().mockReturnValueOnce(primera.promesa).mockReturnValueOnce(segunda.promesa),
    });
    await montar({ api, noticia: "a" });
    await escribir($("campo-mencion-texto"), "hola");
    await pulsar($("comentar"));
    await act(async () => segunda.resolver(comunidad({ comentarios: 1, lista: [comentario("nuevo")] })));
    await act(async () => primera.resolver(comunidad()));
    expect($("comentario-nuevo")).not.toBeNull();
    expect($("noticia-comentarios")!.querySelector("h3")!.textContent).toBe("Comentarios (1)");
  });

  it("a like answered while a comment's reload is on its way stays over that reload's answer", async () => {
    const recarga = diferida<ComunidadNota>();
    const api = apiFalsa({
      comunidad: vi
        .fn()
        .mockResolvedValueOnce(comunidad({ meGusta: 4, yoMeGusta: false }))
        .mockReturnValueOnce(recarga.promesa),
    });
    await montar({ api, noticia: "a" });
    await esperar();
    await escribir($("campo-mencion-texto"), "hola");
    await pulsar($("comentar"));
    await pulsar($("noticia-megusta"));
    await act(async () =>
      recarga.resolver(comunidad({ meGusta: 4, yoMeGusta: false, comentarios: 1, lista: [comentario("nuevo")] })),
    );
    expect($("noticia-megusta")!.getAttribute("aria-pressed")).toBe("true");
    expect($("comentario-nuevo")).not.toBeNull();
    await pulsar($("noticia-megusta"));
    expect(api.meGusta.mock.calls).toEqual([
      ["a", true],
      ["a", false],
    ]);
  });

  it("shows each comment's author, badge, time and the one action it allows", async () => {
    const abrirPerfil = vi.fn();
    const api = apiFalsa({
      comunidad: vi.fn(async () =>
        comunidad({
          comentarios: 5,
          lista: [
            comentario("mio", { mio: true, puedoBorrar: true, autor: { id: "yo", usuario: "lectora", rol: "admin" } }),
            comentario("moderable", { puedoBorrar: true, autor: { id: "u2", usuario: "dev1", rol: "dev" } }),
            comentario("ajeno", { texto: "hola @ana y @beto" }),
            comentario("quitado", { oculto: true, puedoBorrar: true }),
            comentario("huerfano", { autor: null }),
          ],
        }),
      ),
    });
    await montar({ api, noticia: "a", abrirPerfil });
    await esperar();
    const fila = (id: string) => $(`comentario-${id}`)!;
    const acciones = (id: string) =>
      [
        ...fila(id).querySelectorAll<HTMLElement>("[data-prueba=comentario-borrar], [data-prueba=comentario-reportar]"),
      ].map((b) => `${b.dataset.prueba}:${b.title || b.textContent}`);
    expect(acciones("mio")).toEqual(["comentario-borrar:Borrar"]);
    expect(acciones("moderable")).toEqual(["comentario-borrar:Ocultar (moderación)"]);
    expect(acciones("ajeno")).toEqual(["comentario-reportar:Reportar"]);
    expect(acciones("quitado")).toEqual([]);
    expect(acciones("huerfano")).toEqual([]);
    expect(fila("mio").querySelector(".fo-rol.admin")!.textContent).toBe("Velquora");
    expect(fila("moderable").querySelector(".fo-rol.dev")!.textContent).toBe("Desarrollador");
    expect(fila("quitado").querySelector(".dr-quitado")!.textContent).toBe("Comentario quitado por la moderación.");
    expect(fila("quitado").textContent).not.toContain("texto quitado");
    expect(fila("huerfano").querySelector("[data-prueba=comentario-autor]")!.textContent).toBe("Cuenta eliminada");
    expect([...fila("ajeno").querySelectorAll(".mencion")].map((m) => m.textContent)).toEqual(["@ana", "@beto"]);
    expect(fila("ajeno").querySelector(".dr-hora")!.textContent).toBe("hace 5 min");
    await pulsar(fila("ajeno").querySelector("[data-prueba=comentario-autor]"));
    expect(abrirPerfil).toHaveBeenCalledWith("u-ajeno");
  });

  it("delete and hide remove the comment once and reload; a failure is shown", async () => {
    const borrar = diferida<void>();
    const api = apiFalsa({
      comunidad: vi.fn(async () => comunidad({ lista: [comentario("mio", { mio: true, puedoBorrar: true })] })),
      borrarComentario: vi.fn(() => borrar.promesa),
    });
    await montar({ api, noticia: "a" });
    await esperar();
    await pulsar($("comentario-borrar"));
    await pulsar($("comentario-borrar"));
    expect(api.borrarComentario.mock.calls).toEqual([["mio"]]);
    await act(async () => borrar.rechazar(new ErrorApi(403, "No podés")));
    expect($("comentarios-estado")!.textContent).toBe("No podés");
    expect(api.comunidad).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["ab", false],
    ["  ab  ", false],
    ["abc", true],
    [" a b ", true],
  ])("the report reason %j enables sending: %s", async (motivo, habilitado) => {
    const api = apiFalsa({ comunidad: vi.fn(async () => comunidad({ lista: [comentario("ajeno")] })) });
    await montar({ api, noticia: "a" });
    await esperar();
    await pulsar($("comentario-reportar"));
    expect(document.activeElement).toBe($("reporte-motivo"));
    expect($("reporte-motivo")!.getAttribute("maxlength")).toBe("500");
    expect([$("reporte-motivo"), $("campo-mencion-texto")].map((c) => c!.getAttribute("aria-label"))).toEqual([
      "¿Qué pasa con este comentario?",
      "Escribí un comentario…",
    ]);
    await escribir($("reporte-motivo"), motivo);
    const enviar = $("reporte-enviar") as HTMLButtonElement;
    expect(enviar.disabled).toBe(!habilitado);
    await pulsar(enviar);
    expect(api.reportarComentario.mock.calls).toEqual(habilitado ? [["ajeno", motivo]] : []);
    if (habilitado) {
      expect($("reporte-fila")).toBeNull();
      expect($("comentarios-estado")!.className).toBe("dr-estado ok");
      expect($("comentarios-estado")!.textContent).toBe("Gracias: el equipo de Velquora lo va a revisar.");
    }
  });

  it("a story's body and a comment are plain text: markup in them makes no element", async () => {
    const marcado = '<img src=x onerror="alert(1)"> [x](javascript:alert(1)) **negrita**';
    const api = apiFalsa({
      una: vi.fn(async () => nota("a", { texto: `${marcado}\n\nfin` })),
      comunidad: vi.fn(async () => comunidad({ lista: [comentario("c", { texto: marcado })] })),
    });
    await montar({ api, noticia: "a" });
    await esperar();
    for (const zona of ["noticia-cuerpo", "comentario-c"]) {
      expect($(zona)!.querySelectorAll("img, a, strong, [onerror]").length).toBe(0);
      expect($(zona)!.textContent).toContain(marcado);
    }
  });

  it("speaks English when the settings say so", async () => {
    ajustesApp.update({ language: "en" });
    const api = apiFalsa({
      una: vi.fn(async () => nota("a", { juego: null, tituloEn: "Headline", textoEn: "Body" })),
      comunidad: vi.fn(async () => comunidad()),
    });
    await montar({ api, noticia: "a" });
    await esperar();
    expect($("noticia-titular")!.textContent).toBe("Headline");
    expect($("noticia-firma")!.textContent).toBe("By Velquora Games · Wednesday, March 4, 2026");
    expect($("sin-comentarios")!.textContent).toBe("No comments yet. Be the first!");
    expect($("noticia-volver")!.textContent!.trim()).toBe("News");
  });
});
