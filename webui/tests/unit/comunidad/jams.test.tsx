import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../src/cuenta/clienteApi";
import { crearApiJams } from "../../../src/comunidad/jams/apiJams";
import { barraJugado, ordenarJams, textoPuesto, textoPuntaje } from "../../../src/comunidad/jams/cifrasJam";
import { Entrada } from "../../../src/comunidad/jams/Entrada";
import { revisarJam, revisarLista, type EntradaJam, type Jam } from "../../../src/comunidad/jams/formasJams";
import { PaginaJam } from "../../../src/comunidad/jams/PaginaJam";
import { fechasJam, objetivoCuenta, textoCuenta, ZONA_REFERENCIA } from "../../../src/comunidad/jams/tiempoJam";
import { textosJams } from "../../../src/comunidad/comun/textosJams";
import { clienteFalso } from "../../clienteFalso";
import { desmontar, mostrar, redibujar } from "../montaje";

const es = textosJams.es;
const en = textosJams.en;
const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const $$ = (prueba: string) => [...document.querySelectorAll<HTMLElement>(`[data-prueba="${prueba}"]`)];
const clic = (el: HTMLElement | null) => act(async () => el!.click());

afterEach(async () => {
  await desmontar();
  vi.useRealTimers();
});

const JAM_CRUDA = {
  slug: "invierno",
  nombre: "Jam de invierno",
  fase: "votacion",
  tema: "Bajo cero",
  inicio: "2026-12-01T15:00:00Z",
  finEntregas: "2026-12-04T15:00:00Z",
  inicioVotacion: "2026-12-05T15:00:00Z",
  finVotacion: "2026-12-12T15:00:00Z",
  terminos: { borrador: false, puntos: ["Uno"], puntosEn: [] },
  miEquipo: null,
  entradas: [
    {
      id: "e1",
      juego: {
        slug: "escarcha",
        nombre: "Escarcha",
        imagen: "http://cdn.example.com/a.png",
        plataformas: ["web", "otra"],
      },
      equipo: { nombre: "Hielo", miembros: ["ana", "beto"] },
      puntajes: {},
      votos: 3,
      puedoVotar: false,
      motivoNoVoto: "Jugá al menos 10 minutos",
      jugadoSegundos: 420,
    },
  ],
  resultados: false,
  ajustes: { antiguedadMinimaDias: 7, minutosMinimosVoto: 10 },
};

describe("the countdown and the dates", () => {
  it.each([
    [90_061, "1d 01:01:01"],
    [3_661, "1:01:01"],
    [59, "0:00:59"],
    [86_400, "1d 00:00:00"],
    [0, "0:00:00"],
    [-5, "0:00:00"],
  ])("%i seconds read %s", (s, texto) => expect(textoCuenta(s)).toBe(texto));

  it.each([
    ["proxima", "startsIn", "inicio"],
    ["entregas", "closesIn", "finEntregas"],
    ["espera", "votingStartsIn", "inicioVotacion"],
    ["votacion", "votingEndsIn", "finVotacion"],
    ["borrador", null, null],
    ["cerrada", null, null],
  ] as const)("in %s the countdown is %s", (fase, texto, campo) => {
    const jam = revisarJam({ ...JAM_CRUDA, fase });
    const objetivo = objetivoCuenta(jam);
    expect(objetivo?.texto ?? null).toBe(texto);
    if (campo) expect(objetivo?.hasta).toBe(Date.parse(jam[campo]!));
  });

  it("a player in the reference zone gets one column; elsewhere both, with the local form first", () => {
    const momentos = ["2026-12-01T15:00:00Z", "2026-12-04T15:00:00Z"];
    const aqui = fechasJam(momentos, false, ZONA_REFERENCIA);
    expect(aqui.dosZonas).toBe(false);
    expect(aqui.filas[0].referencia).toMatch(/1 dic 2026.*12:00/);
    const madrid = fechasJam(momentos, true, "Europe/Madrid");
    expect(madrid.dosZonas).toBe(true);
    expect(madrid.filas[0].local).toMatch(/Dec 1, 2026.*04:00 PM/);
    expect(madrid.filas[0].referencia).toMatch(/Dec 1, 2026.*12:00 PM/);
  });

  it("an unknown zone falls back to the reference form", () => {
    expect(fechasJam(["2026-12-01T15:00:00Z"], false, "Nowhere/Else").dosZonas).toBe(false);
  });
});

describe("the numbers of a jam", () => {
  it.each([
    [3.456, false, "3,46"],
    [3.456, true, "3.46"],
    [4, false, "4,00"],
    [null, false, "—"],
    [undefined, true, "—"],
  ])("score %s (English %s) reads %s", (v, ingles, texto) => expect(textoPuntaje(v, ingles)).toBe(texto));

  it.each([
    [420, 10, 70, "7 / 10 min"],
    [900, 10, 100, "15 / 10 min"],
    [59, 10, (59 / 600) * 100, "0 / 10 min"],
  ])("%i s played of %i min fill %s %%", (s, min, porcentaje, texto) =>
    expect(barraJugado(s, min)).toEqual({ porcentaje, texto }),
  );

  it.each([
    [1, es, "1.º puesto"],
    [2, en, "#2"],
    [11, es, "11.º puesto"],
  ])("place %i reads as written", (n, t, texto) => expect(textoPuesto(n, t)).toBe(texto));

  it("running jams come first, then closed and draft ones, each group in the server's order", () => {
    const jams = revisarLista({
      jams: ["cerrada", "votacion", "borrador", "proxima", "entregas"].map((fase, i) => ({
        slug: `j${i}`,
        nombre: fase,
        fase,
      })),
    });
    expect(ordenarJams(jams).map((j) => j.nombre)).toEqual(["votacion", "proxima", "entregas", "cerrada", "borrador"]);
  });
});

describe("the answers as the page takes them", () => {
  it("a list or a jam without what the page needs is the invalid-answer error", () => {
    for (const malo of [null, [], { jams: "x" }]) expect(() => revisarLista(malo)).toThrow(ErrorApi);
    for (const malo of [null, { nombre: "x" }, { slug: "..", nombre: "x" }])
      expect(() => revisarJam(malo)).toThrow(ErrorApi);
  });

  it("entries without an id or game are dropped; images only from safe addresses; odd scores dropped", () => {
    const jam = revisarJam({
      ...JAM_CRUDA,
      entradas: [
        JAM_CRUDA.entradas[0],
        { ...JAM_CRUDA.entradas[0], id: "e2", juego: { slug: "b", imagen: "https://cdn.example.com/b.png" } },
        { ...JAM_CRUDA.entradas[0], id: "" },
        { ...JAM_CRUDA.entradas[0], id: "e4", juego: null },
        { ...JAM_CRUDA.entradas[0], id: "e5", miVoto: { diversion: 9 } },
      ],
    });
    expect(jam.entradas.map((e) => e.id)).toEqual(["e1", "e2", "e5"]);
    expect(jam.entradas.map((e) => e.juego.imagen)).toEqual([undefined, "https://cdn.example.com/b.png", undefined]);
    expect(jam.entradas[2].miVoto).toBeUndefined();
  });
});

describe("the jams' requests", () => {
  const VOTO = { diversion: 4, arte: 3, sonido: 5, tema: 2, general: 4 };

  it("slugs and entry ids are encoded; the vote goes whole as the body", async () => {
    const { clienteApi, llamadas } = clienteFalso((ruta) => (ruta === "/jams" ? { jams: [] } : JAM_CRUDA));
    const api = crearApiJams(clienteApi, () => "incompleto");
    await api.lista();
    await api.detalle("a/../b?x#y");
    await api.votar("a b", "e/1", { ...VOTO, extra: 1 } as typeof VOTO);
    expect(llamadas.mock.calls.map(([ruta, o]) => [ruta, o.method ?? "GET", o.body])).toEqual([
      ["/jams", "GET", undefined],
      ["/jams/a%2F..%2Fb%3Fx%23y", "GET", undefined],
      ["/jams/a%20b/entradas/e%2F1/voto", "PUT", JSON.stringify(VOTO)],
    ]);
  });

  it.each([
    { ...VOTO, general: 0 },
    { ...VOTO, general: 6 },
    { ...VOTO, arte: 2.5 },
    { ...VOTO, sonido: "5" },
    { diversion: 4, arte: 3, sonido: 5, tema: 2 },
  ])("a vote out of range never leaves the page: %j", async (voto) => {
    const { clienteApi, llamadas } = clienteFalso(() => undefined);
    const api = crearApiJams(clienteApi, () => "incompleto");
    await expect(api.votar("j", "e", voto as typeof VOTO)).rejects.toThrow("incompleto");
    expect(llamadas).not.toHaveBeenCalled();
  });
});

const jamDe = (cambios: Record<string, unknown> = {}): Jam => revisarJam({ ...JAM_CRUDA, ...cambios });

function dibujarEntrada(entrada: Partial<EntradaJam>, votar = vi.fn(async () => {}), jam = jamDe(), ingles = false) {
  const completa = { ...jam.entradas[0], ...entrada };
  const t = ingles ? textosJams.en : es;
  return mostrar(<Entrada t={t} ingles={ingles} jam={jam} entrada={completa} abrirJuego={() => {}} votar={votar} />);
}

describe("an entry card", () => {
  it("a reader short of play time sees the server's reason and a bar at 70 %", async () => {
    await dibujarEntrada({});
    expect($("jam-motivo")!.textContent).toContain("Jugá al menos 10 minutos");
    expect($("jam-barra")!.textContent).toContain("7 / 10 min");
    expect(($("jam-barra")!.querySelector(".jm-jugado-lleno") as HTMLElement).style.width).toBe("70%");
    expect($("jam-votar")).toBeNull();
  });

  it("a reason that is not about play time gets no bar", async () => {
    await dibujarEntrada({ motivoNoVoto: "Es tu entrada." });
    expect($("jam-barra")).toBeNull();
  });

  it.each([
    [
      "the play-time reason in the page's own words",
      undefined,
      "Play this entry for at least 10 minutes to vote for it.",
    ],
    ["any other reason as the server wrote it", "Es tu entrada.", "Es tu entrada."],
  ])("in English, %s", async (_, motivoNoVoto, esperado) => {
    await dibujarEntrada(motivoNoVoto ? { motivoNoVoto } : {}, undefined, undefined, true);
    expect($("jam-motivo")!.querySelector("p")!.textContent).toBe(esperado);
  });

  it("save stays disabled until all five categories have a score; the vote then goes whole", async () => {
    const votar = vi.fn(async () => {});
    await dibujarEntrada({ puedoVotar: true, motivoNoVoto: undefined }, votar);
    await clic($("jam-votar"));
    const guardar = () => $("jam-guardar") as HTMLButtonElement;
    for (const [c, n] of [
      ["diversion", 4],
      ["arte", 3],
      ["sonido", 5],
      ["tema", 2],
    ] as const) {
      await clic($(`estrella-${c}-${n}`));
    }
    expect(guardar().disabled).toBe(true);
    expect($("estrella-arte-3")!.getAttribute("aria-checked")).toBe("true");
    expect($$("voto-arte")[0].querySelectorAll(".jm-estrella.on")).toHaveLength(3);
    await clic($("estrella-general-1"));
    expect(guardar().disabled).toBe(false);
    await clic(guardar());
    expect(votar).toHaveBeenCalledWith("e1", { diversion: 4, arte: 3, sonido: 5, tema: 2, general: 1 });
    expect($("jam-formulario")).toBeNull();
  });

  it("a failed vote keeps the form open with the message, and it can be sent again", async () => {
    const votar = vi.fn().mockRejectedValueOnce(new ErrorApi(403, "No podés votar.")).mockResolvedValueOnce(undefined);
    const miVoto = { diversion: 1, arte: 2, sonido: 3, tema: 4, general: 5 };
    await dibujarEntrada({ puedoVotar: true, motivoNoVoto: undefined, miVoto }, votar);
    expect($("jam-mi-voto")!.textContent).toBe("Tu voto: Diversión 1 · Arte 2 · Sonido 3 · Tema 4 · General 5");
    expect($("jam-votar")!.textContent).toBe(es.changeVote);
    await clic($("jam-votar"));
    await clic($("jam-guardar"));
    expect($("jam-voto-error")!.textContent).toBe("No podés votar.");
    expect(($("jam-guardar") as HTMLButtonElement).disabled).toBe(false);
    await clic($("jam-guardar"));
    expect(votar).toHaveBeenCalledTimes(2);
    expect($("jam-formulario")).toBeNull();
  });

  it("the picture, or the entry's name in its place when there is none or it does not load", async () => {
    const juego = jamDe().entradas[0].juego;
    await dibujarEntrada({ juego: { ...juego, imagen: undefined } });
    expect([$("jam-imagen")!.querySelector("img"), $("jam-sin-imagen")!.textContent]).toEqual([null, juego.nombre]);
    await desmontar();
    await dibujarEntrada({ juego: { ...juego, imagen: "https://cdn.example.com/a.png" } });
    const imagen = $("jam-imagen")!.querySelector("img")!;
    expect([imagen.getAttribute("src"), $("jam-sin-imagen")]).toEqual(["https://cdn.example.com/a.png", null]);
    await act(async () => imagen.dispatchEvent(new Event("error")));
    expect([$("jam-imagen")!.querySelector("img"), $("jam-sin-imagen")!.textContent]).toEqual([null, juego.nombre]);
  });

  it("results show each average, the overall row marked, and the place with its medal", async () => {
    const jam = jamDe({ fase: "cerrada", resultados: true });
    await dibujarEntrada({ puesto: 2, puntajes: { diversion: 3.456, arte: null, general: 4 } }, vi.fn(), jam);
    expect($("jam-puesto")!.textContent).toBe("🥈 2.º puesto");
    const filas = [...$("jam-puntajes")!.querySelectorAll("div")].map((d) => d.textContent);
    expect(filas).toEqual(["Diversión3,46", "Arte—", "Sonido—", "Tema—", "General4,00", "Votos3"]);
    expect($("jam-puntajes")!.querySelector(".jm-general")!.textContent).toBe("General4,00");
    expect($("jam-jugar")!.textContent).toBe(es.viewInStore);
  });
});

describe("the jam page's clock", () => {
  it("when the target passes it reloads once, 1,500 ms later, and never again for the same target", async () => {
    vi.useFakeTimers({
      now: Date.parse("2026-12-12T14:59:58Z"),
      toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"],
    });
    const detalle = vi.fn(async () => revisarJam(JAM_CRUDA));
    const api = { lista: vi.fn(), detalle, votar: vi.fn() };
    await mostrar(
      <PaginaJam
        t={es}
        ingles={false}
        api={api}
        slug="invierno"
        volver={() => {}}
        abrirJuego={() => {}}
        abrirPortal={async () => {}}
      />,
    );
    expect($("jam-cuenta")!.textContent).toBe(`${es.votingEndsIn} 0:00:02`);
    await act(async () => vi.advanceTimersByTime(2_000));
    expect($("jam-cuenta")!.textContent).toBe(`${es.votingEndsIn} 0:00:00`);
    expect(detalle).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1_499));
    expect(detalle).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(detalle).toHaveBeenCalledTimes(2);
    // The server still answers the old phase: the page stays at zero instead of asking in a loop.
    await act(async () => vi.advanceTimersByTime(60_000));
    expect(detalle).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a reload that fails replaces the page with its error and stops the clock; the next load clears it", async () => {
    vi.useFakeTimers({
      now: Date.parse("2026-12-12T14:59:58Z"),
      toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"],
    });
    const detalle = vi
      .fn()
      .mockResolvedValueOnce(revisarJam(JAM_CRUDA))
      .mockRejectedValueOnce(new ErrorApi(500, "Falló."))
      .mockResolvedValue(revisarJam({ ...JAM_CRUDA, slug: "verano", nombre: "Jam de verano", fase: "cerrada" }));
    const api = { lista: vi.fn(), detalle, votar: vi.fn() };
    const props = { t: es, ingles: false, api, volver: () => {}, abrirJuego: () => {}, abrirPortal: async () => {} };
    await mostrar(<PaginaJam {...props} slug="invierno" />);
    expect($("jam-cuenta")).not.toBeNull();
    // The countdown reaches zero, and the reload 1.5 s later fails.
    await act(async () => vi.advanceTimersByTime(3_500));
    expect(detalle).toHaveBeenCalledTimes(2);
    expect($("jam-estado")!.textContent).toBe("Falló.");
    expect($("jam-cuenta")).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
    // The same page, now for another jam: its load takes the error away; a finished jam shows no clock.
    await redibujar(<PaginaJam {...props} slug="verano" />);
    expect(detalle).toHaveBeenLastCalledWith("verano");
    expect($("jam-estado")).toBeNull();
    expect($("jam-pagina")!.querySelector("h2")!.textContent).toBe("Jam de verano");
    expect($("jam-cuenta")).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});
