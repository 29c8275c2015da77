import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { textosChat } from "../../../src/comunidad/comun/textosChat";
import { clasePunto, type Amigo, type Presencia, type Relacion } from "../../../src/comunidad/comun/tiposChat";
import {
  ALTO_FILA,
  ALTO_TITULO,
  codigoVisible,
  conMovil,
  lineasLista,
  seccionesAmigos,
  textoPresencia,
  ventanaLista,
  type ListasRelacion,
} from "../../../src/comunidad/amigos/vistaAmigos";
import { FormularioAgregar } from "../../../src/comunidad/amigos/FormularioAgregar";
import { ErrorApi } from "../../../src/cuenta/errorApi";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { LineaPresencia, ListaAmigos } from "../../../src/comunidad/amigos/FilasAmigos";
import { ListaSolicitudes } from "../../../src/comunidad/amigos/ListasPersonas";
import { MenuAmigo } from "../../../src/comunidad/amigos/MenuAmigo";
import { direccionPerfil } from "../../../src/comunidad/amigos/TarjetaPrivacidad";
import { insignia } from "../../../src/comunidad/comun/insignia";
import { PuntoPresencia } from "../../../src/comunidad/comun/PuntoPresencia";
import { desmontar, mostrar, redibujar } from "../montaje";
import { vaciar } from "./falsos";

const pres = (estado: string, juego?: string, movil = false): Presencia => ({
  estado,
  juego: juego ? { slug: juego, nombre: juego.toUpperCase() } : null,
  movil,
});
const amigo = (usuario: string, presencia: Presencia, noLeidos = 0, extra: Partial<Amigo> = {}): Amigo => ({
  id: usuario.toLowerCase(),
  usuario,
  presencia,
  noLeidos,
  ...extra,
});

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];

afterEach(desmontar);

describe("how the friends list reads", () => {
  it("sections in order, each sorted by unread and then by name ignoring case and accents", () => {
    const lista = [
      amigo("zoe", pres("conectado")),
      amigo("Ángel", pres("conectado")),
      amigo("beto", pres("ausente"), 2),
      amigo("Carla", pres("conectado", "astro")),
      amigo("ana", pres("desconectado")),
      amigo("Álvaro", pres("desconectado")),
    ];
    expect(seccionesAmigos(lista).map((s) => [s.clave, s.amigos.map((a) => a.usuario)])).toEqual([
      ["playing", ["Carla"]],
      ["online", ["beto", "Ángel", "zoe"]],
      ["offline", ["Álvaro", "ana"]],
    ]);
    expect(seccionesAmigos([amigo("x", pres("desconectado"))]).map((s) => s.clave)).toEqual(["offline"]);
  });

  it.each([
    [pres("desconectado", "astro", true), "Desconectado", "off", false],
    [pres("conectado", "astro", true), "Jugando ASTRO", "jugando", true],
    [pres("ausente"), "Ausente", "ausente", false],
    [pres("en_llamada"), "Conectado", "en_llamada", false],
    [pres('x" onclick="y'), "Conectado", "conectado", false],
  ])("%j reads %s with the dot %s", async (p, texto, punto, movil) => {
    expect([textoPresencia(p, textosChat.es), clasePunto(p), conMovil(p)]).toEqual([texto, punto, movil]);
    // The chat windows and the strip draw the same line and dot as the list.
    await mostrar(
      <>
        <LineaPresencia p={p} />
        <PuntoPresencia presencia={p} />
      </>,
    );
    expect($("presencia")?.textContent).toBe(texto + (movil ? " 📱" : ""));
    expect($("punto-presencia")?.dataset.estado).toBe(punto);
  });

  describe("a long list draws only what is in view", () => {
    // 2 playing, then 300 online: titles at 0 and 2 rows + 30 px down.
    const lineas = lineasLista(
      seccionesAmigos([
        ...Array.from({ length: 2 }, (_, i) => amigo(`j${i}`, pres("conectado", "astro"))),
        ...Array.from({ length: 300 }, (_, i) => amigo(`c${String(i).padStart(3, "0")}`, pres("conectado"))),
      ]),
    );
    const total = 2 * ALTO_TITULO + 302 * ALTO_FILA;
    it.each([
      ["at the top", 0, 480, 0],
      ["scrolled down", 5_000, 480, 5_000 - 4 * ALTO_FILA],
      ["at the bottom", total - 480, 480, total - 480 - 4 * ALTO_FILA],
    ])("%s", (_caso, arriba, alto, desdeMin) => {
      const v = ventanaLista(lineas, arriba, alto);
      const dibujadas = lineas.slice(v.desde, v.hasta);
      const altoDibujado = dibujadas.reduce((s, l) => s + (l.tipo === "titulo" ? ALTO_TITULO : ALTO_FILA), 0);
      // What is drawn and the space standing in for the rest add up to the whole list.
      expect(v.antes + altoDibujado + v.despues).toBe(total);
      // The drawn lines cover the view.
      expect(v.antes).toBeLessThanOrEqual(arriba);
      expect(v.antes).toBeGreaterThanOrEqual(desdeMin - ALTO_FILA);
      expect(v.antes + altoDibujado).toBeGreaterThanOrEqual(Math.min(total, arriba + alto));
      expect(dibujadas.length).toBeLessThan(25);
    });
  });

  it.each([
    [0, "0"],
    [99, "99"],
    [100, "99+"],
  ])("badge %i", (n, texto) => expect(insignia(n)).toBe(texto));

  it("the code shows with a hyphen; the public profile's address encodes the name", () => {
    expect(codigoVisible("ABCD1234")).toBe("ABCD-1234");
    expect(direccionPerfil("https://w", "a b/c", true)).toBe("https://w/en/u/a%20b%2Fc");
    expect(direccionPerfil("https://w", "ana", false)).toBe("https://w/u/ana");
  });
});

describe("friend rows and menu", () => {
  it.each([
    ["es", textosChat.es.unsentMark],
    ["en", textosChat.en.unsentMark],
  ] as const)("a friend whose chat holds a message not sent carries a named mark (%s)", async (idioma, nombre) => {
    act(() => ajustesApp.update({ language: idioma }));
    try {
      await mostrar(
        <ListaAmigos
          amigos={[amigo("Ana", pres("conectado"), 2), amigo("Beto", pres("conectado"))]}
          noEnviados={["ana"]}
          abrirMenu={() => {}}
        />,
      );
      const marca = $("amigo-ana")?.querySelector('[data-prueba="no-enviado"]');
      expect(marca?.getAttribute("aria-label")).toBe(nombre);
      expect(marca?.getAttribute("role")).toBe("img");
      // Beside the unread number, in the same badge.
      expect(marca?.className).toBe(
        $("amigo-ana")?.querySelector('[data-prueba="no-leidos"]')?.className + " no-enviado",
      );
      expect($("amigo-beto")?.querySelector('[data-prueba="no-enviado"]')).toBeNull();
    } finally {
      act(() => ajustesApp.update({ language: "es" }));
    }
  });

  it("a row opens the chat on click and on Enter, the menu on a right click; offline rows are marked", async () => {
    const abrirChat = vi.fn();
    const abrirMenu = vi.fn();
    await mostrar(
      <ListaAmigos
        amigos={[amigo("Ana", pres("conectado"), 3), amigo("Beto", pres("desconectado"))]}
        abrirChat={abrirChat}
        abrirMenu={abrirMenu}
      />,
    );
    expect($("amigo-ana")?.querySelector('[data-prueba="no-leidos"]')?.textContent).toBe("3");
    expect($("amigo-beto")?.classList.contains("off")).toBe(true);
    await act(async () => $("amigo-ana")?.click());
    await act(async () =>
      $("amigo-beto")?.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })),
    );
    await act(async () =>
      $("amigo-ana")?.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 6 })),
    );
    expect(abrirChat.mock.calls).toEqual([["ana"], ["beto"]]);
    expect(abrirMenu).toHaveBeenCalledWith(expect.objectContaining({ id: "ana" }), 5, 6);
  });

  async function menu(o: { mensajeId?: string; propia?: boolean; silenciado?: boolean } = {}) {
    const store = {
      eliminarAmigo: vi.fn(async () => {}),
      bloquear: vi.fn(async () => {}),
      reportar: vi.fn(async () => "Gracias"),
    };
    const silencio = { silenciado: () => o.silenciado ?? false, alternarSilencio: vi.fn() };
    const cerrar = vi.fn();
    const a = amigo("Ana", pres("conectado"), 0, o.propia ? { avatar: { propia: true } } : {});
    await mostrar(
      <MenuAmigo amigo={a} x={0} y={0} mensajeId={o.mensajeId} cerrar={cerrar} store={store} silencio={silencio} />,
    );
    const entradas = () => $$('[data-prueba="menu-contextual"] [role="menuitem"]').map((b) => b.textContent);
    return { store, silencio, cerrar, entradas };
  }

  it.each([
    [{}, ["✓ Avisarme cuando se conecte", "Eliminar amigo", "Bloquear", "Reportar"]],
    [{ silenciado: true }, ["Avisarme cuando se conecte", "Eliminar amigo", "Bloquear", "Reportar"]],
    [
      { mensajeId: "m1", propia: true },
      ["Reportar este mensaje", "Eliminar amigo", "Bloquear", "Reportar", "Reportar foto de perfil"],
    ],
  ])("entries for %j", async (o, entradas) => {
    const m = await menu(o);
    expect(m.entradas()).toEqual(entradas);
  });

  it("reporting a message: send waits for three characters and takes the trimmed reason and the message id", async () => {
    const m = await menu({ mensajeId: "m1" });
    await act(async () => $("menu-reportar-mensaje")?.click());
    const enviar = () => $("mandar-reporte") as HTMLButtonElement;
    expect(enviar().disabled).toBe(true);
    const campo = $("motivo-reporte") as HTMLTextAreaElement;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(campo, "  ab ");
      campo.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(enviar().disabled).toBe(true);
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(campo, "  spam \n");
      campo.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => enviar().click());
    expect(m.store.reportar).toHaveBeenCalledWith("ana", "spam", "m1", false);
    expect($("reporte-hecho")?.textContent).toBe("Gracias");
  });

  it("a failed removal keeps the dialog open with the error; the dialog cannot close while it runs", async () => {
    const m = await menu();
    let fallar: (e: Error) => void = () => {};
    m.store.eliminarAmigo.mockImplementation(() => new Promise((_, r) => (fallar = r)));
    await act(async () => $("menu-eliminar")?.click());
    expect($("dialogo-titulo")?.textContent).toBe("¿Eliminar a Ana de tus amigos?");
    await act(async () => $("confirmar-si")?.click());
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect($("dialogo")).not.toBeNull();
    await act(async () => fallar(new Error("No se pudo")));
    expect($("error-confirmar")?.textContent).toBe("No se pudo");
    expect(m.cerrar).not.toHaveBeenCalled();
  });
});

describe("add-friend form", () => {
  afterEach(() => ajustesApp.update({ language: "es" }));
  const SIN_LISTAS = { amigos: [], enviadas: [], recibidas: [] };
  const conBeto = { id: "b", usuario: { id: "b", usuario: "beto", nivel: 1 } };
  const buscarBeto = async (relacion: Relacion, listas: ListasRelacion) => {
    const store = {
      buscar: vi.fn(async () => ({ id: "b", usuario: "beto", relacion, aceptaSolicitudes: true })),
      solicitar: vi.fn(async () => "Le mandaste una solicitud."),
    };
    await mostrar(<FormularioAgregar store={store} listas={listas} />);
    const campo = $("buscar-amigo") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(campo, "beto");
      campo.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => campo.form?.requestSubmit());
    await act(vaciar);
    return store;
  };
  const lectura = () => $("resultado-estado")?.textContent ?? `[${$("mandar-solicitud")?.textContent}]`;

  // The lists are reloaded on every change of the friends; the search answered once.
  it.each<[string, Relacion, Partial<ListasRelacion>, string]>([
    [
      "a request sent, then accepted by the other",
      "enviada",
      { amigos: [amigo("b", pres("conectado"))] },
      "Ya son amigos",
    ],
    ["a request sent from another window", "ninguna", { enviadas: [conBeto] }, "Solicitud enviada"],
    ["a request received meanwhile", "ninguna", { recibidas: [conBeto] }, "[Aceptar]"],
    ["nothing in the lists: the search's answer", "ninguna", {}, "[Mandar solicitud]"],
    ["nothing in the lists, found as a friend", "amigo", {}, "Ya son amigos"],
  ])("%s (the search said %s)", async (_, relacion, listas, esperado) => {
    await buscarBeto(relacion, { ...SIN_LISTAS, ...listas });
    expect(lectura()).toBe(esperado);
  });

  it("a sent request turns into a friend in the same result once the other accepts it", async () => {
    const store = await buscarBeto("ninguna", SIN_LISTAS);
    await act(async () => $("mandar-solicitud")?.click());
    expect(store.solicitar).toHaveBeenCalledWith("b");
    await redibujar(<FormularioAgregar store={store} listas={{ ...SIN_LISTAS, enviadas: [conBeto] }} />);
    expect(lectura()).toBe("Solicitud enviada");
    await redibujar(
      <FormularioAgregar store={store} listas={{ ...SIN_LISTAS, amigos: [amigo("b", pres("conectado"))] }} />,
    );
    expect(lectura()).toBe("Ya son amigos");
  });

  const NADIE = { es: textosChat.es.noOneFound, en: textosChat.en.noOneFound };
  it.each([
    ["es", "the stand-in's code", NADIE.es, new ErrorApi(404, "No encontramos a nadie.", { error: "sin_usuario" })],
    ["en", "another platform's code", NADIE.en, new ErrorApi(404, "Kein Benutzer.", { error: "not_found" })],
    ["en", "no code at all", NADIE.en, new ErrorApi(404, "Nadie.")],
    ["en", "a failure that is not a 404", "Falla interna.", new ErrorApi(500, "Falla interna.", { error: "x" })],
  ])("in %s, a search refused with %s shows %j, and the next search clears it", async (idioma, _, texto, fallo) => {
    ajustesApp.update({ language: idioma as "es" | "en" });
    const store = {
      buscar: vi
        .fn()
        .mockRejectedValueOnce(fallo)
        .mockResolvedValueOnce({ id: "b", usuario: "beto", relacion: "ninguna", aceptaSolicitudes: true }),
      solicitar: vi.fn(),
    };
    await mostrar(<FormularioAgregar store={store} listas={SIN_LISTAS} />);
    const campo = $("buscar-amigo") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(campo, "beto");
      campo.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => campo.form?.requestSubmit());
    expect($("error-busqueda")?.textContent).toBe(texto);
    await act(async () => campo.form?.requestSubmit());
    expect([
      $("error-busqueda"),
      document.querySelector('[data-prueba="resultado-busqueda"] strong')?.textContent,
    ]).toEqual([null, "beto"]);
  });

  it("only the latest search fills the result; a sent request marks it sent and shows the platform's answer", async () => {
    const respuestas: ((v: unknown) => void)[] = [];
    const store = {
      buscar: vi.fn(() => new Promise<never>((r) => respuestas.push(r as (v: unknown) => void))),
      solicitar: vi.fn(async () => "Le mandaste una solicitud."),
    };
    await mostrar(<FormularioAgregar store={store} listas={SIN_LISTAS} />);
    const campo = $("buscar-amigo") as HTMLInputElement;
    const escribir = async (v: string) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(campo, v);
        campo.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await escribir("ab ");
    expect(($("buscar") as HTMLButtonElement).disabled).toBe(true);
    await escribir("vieja");
    await act(async () => campo.form?.requestSubmit());
    await escribir("nueva");
    await act(async () => campo.form?.requestSubmit());
    expect(store.buscar).toHaveBeenCalledTimes(2);
    respuestas[1]({ id: "n", usuario: "nueva", relacion: "recibida", aceptaSolicitudes: true });
    await act(vaciar);
    respuestas[0]({ id: "v", usuario: "vieja", relacion: "ninguna", aceptaSolicitudes: true });
    await act(vaciar);
    expect($("resultado-busqueda")?.textContent).toContain("nueva");
    expect($("mandar-solicitud")?.textContent).toBe("Aceptar");
    await act(async () => $("mandar-solicitud")?.click());
    expect(store.solicitar).toHaveBeenCalledWith("n");
    expect([$("resultado-estado")?.textContent, $("pista-solicitud")?.textContent]).toEqual([
      "Solicitud enviada",
      "Le mandaste una solicitud.",
    ]);
  });
});

describe("friend requests", () => {
  const solicitud = (id: string, usuario: string, nivel = 1) => ({ id, usuario: { id: `u-${id}`, usuario, nivel } });
  const nuevoStore = () => ({ responder: vi.fn(async () => {}), cancelar: vi.fn(async () => {}) });
  const filas = () =>
    $$(".fila-solicitud").map((f) => [
      f.dataset.prueba,
      f.querySelector("strong")?.textContent,
      f.querySelector(".tenue")?.textContent,
      [...f.querySelectorAll("button")].map((b) => `${b.dataset.prueba}${b.disabled ? " (off)" : ""}`),
    ]);

  it.each([
    [
      "both groups",
      true,
      [solicitud("r1", "Ana", 7)],
      [solicitud("e1", "Beto")],
      ["Recibidas (1)", "Enviadas (1)"],
      [
        ["recibida-r1", "Ana", "Nivel 7", ["aceptar-solicitud", "rechazar-solicitud"]],
        ["enviada-e1", "Beto", "Solicitud enviada", ["cancelar-solicitud"]],
      ],
    ],
    [
      "received only, without the right to accept",
      false,
      [solicitud("r1", "Ana", 2), solicitud("r2", "Caro", 3)],
      [],
      ["Recibidas (2)"],
      [
        ["recibida-r1", "Ana", "Nivel 2", ["aceptar-solicitud (off)", "rechazar-solicitud"]],
        ["recibida-r2", "Caro", "Nivel 3", ["aceptar-solicitud (off)", "rechazar-solicitud"]],
      ],
    ],
    [
      "sent only",
      true,
      [],
      [solicitud("e1", "Beto")],
      ["Enviadas (1)"],
      [["enviada-e1", "Beto", "Solicitud enviada", ["cancelar-solicitud"]]],
    ],
  ])("%s", async (_, puede, recibidas, enviadas, titulos, esperadas) => {
    await mostrar(<ListaSolicitudes recibidas={recibidas} enviadas={enviadas} puede={puede} store={nuevoStore()} />);
    expect($$(".seccion-amigos").map((h) => h.textContent)).toEqual(titulos);
    expect(filas()).toEqual(esperadas);
    expect($("sin-solicitudes")).toBeNull();
  });

  it("each button answers for its own row", async () => {
    const store = nuevoStore();
    await mostrar(
      <ListaSolicitudes
        recibidas={[solicitud("r1", "Ana"), solicitud("r2", "Caro")]}
        enviadas={[solicitud("e1", "Beto")]}
        puede
        store={store}
      />,
    );
    const en = (fila: string, boton: string) => $(fila)!.querySelector<HTMLButtonElement>(`[data-prueba="${boton}"]`)!;
    await act(async () => en("recibida-r2", "aceptar-solicitud").click());
    await act(async () => en("recibida-r1", "rechazar-solicitud").click());
    await act(async () => en("enviada-e1", "cancelar-solicitud").click());
    expect(store.responder.mock.calls).toEqual([
      ["r2", true],
      ["r1", false],
    ]);
    expect(store.cancelar.mock.calls).toEqual([["e1"]]);
  });

  it("no requests at all reads as such", async () => {
    await mostrar(<ListaSolicitudes recibidas={[]} enviadas={[]} puede store={nuevoStore()} />);
    expect([$("sin-solicitudes")?.textContent, $$(".fila-solicitud").length]).toEqual(["No hay solicitudes.", 0]);
  });
});
