import { afterEach, describe, expect, it, vi } from "vitest";
import {
  crearEventoNavidad,
  derivar,
  INACTIVO,
  pedirNavidad,
  proximosDias,
  REEVALUAR_MS,
  REFETCH_MS,
  regaloDeHoy,
  type EstadoNavidad,
} from "../../../src/navidad/eventoNavidad";
import { HeroNavidad } from "../../../src/navidad/HeroNavidad";
import { desmontar, mostrar } from "../montaje";

const utc = (texto: string) => Date.parse(`${texto}Z`);
const juego = (slug: string | undefined, extra: Record<string, unknown> = {}) => ({
  slug,
  titulo: `T ${slug}`,
  ...extra,
});
const EVENTO = {
  activo: true,
  desde: "2026-12-01T03:00:00Z",
  hasta: "2027-01-07T03:00:00Z",
  calendario: [
    { dia: 5, abierto: true, juego: juego("cinco", { genero: "Aventura", plataformas: ["web", 3] }) },
    { dia: 4, abierto: true, juego: juego("cuatro") },
    { dia: 6, abierto: false, juego: juego("seis") },
    { dia: 25, abierto: true, juego: juego("veinticinco") },
    { dia: 2.5, abierto: true, juego: juego("medio") },
    { dia: 7, abierto: "true", juego: juego("siete") },
    { dia: 8, abierto: true, juego: juego(undefined) },
    { dia: 9, abierto: true, juego: { slug: "nueve" } },
    "no",
  ],
};

afterEach(async () => {
  await desmontar();
  vi.useRealTimers();
});

describe("the event's state at a moment", () => {
  it.each([
    ["the text true", { ...EVENTO, activo: "true" }, "2026-12-10T12:00:00", false, 0],
    ["no object", "activo", "2026-12-10T12:00:00", false, 0],
    ["an unreadable start", { ...EVENTO, desde: "mañana" }, "2026-12-10T12:00:00", false, 0],
    ["a start given as a number", { ...EVENTO, desde: 0 }, "2026-12-10T12:00:00", false, 0],
    ["before the window", EVENTO, "2026-12-01T02:59:59", false, 0],
    ["at the window's start", EVENTO, "2026-12-01T03:00:00", true, 1],
    ["at the window's end", EVENTO, "2027-01-07T03:00:00", false, 0],
    ["02:59 UTC on 5 December", EVENTO, "2026-12-05T02:59:00", true, 4],
    ["03:00 UTC on 5 December", EVENTO, "2026-12-05T03:00:00", true, 5],
    ["26 December", EVENTO, "2026-12-26T12:00:00", true, 24],
    ["January of the next year", EVENTO, "2027-01-03T12:00:00", true, 24],
    ["1 January before 03:00 UTC, still 31 December", EVENTO, "2027-01-01T02:00:00", true, 24],
    [
      "late November in a window that starts then",
      { ...EVENTO, desde: "2026-11-27T03:00:00Z" },
      "2026-11-29T12:00:00",
      true,
      0,
    ],
  ])("%s", (_, crudo, ahora, activo, hoy) => {
    const e = derivar(crudo, utc(ahora));
    expect([e.activo, e.hoy]).toEqual([activo, hoy]);
    if (!activo) expect(e).toEqual(INACTIVO);
  });

  it("the year is the start's, three hours back; the calendar keeps whole days 1 to 24, sorted", () => {
    const e = derivar({ ...EVENTO, desde: "2027-01-01T02:00:00Z" }, utc("2027-01-02T00:00:00"));
    expect(e.anio).toBe(2026);
    const { calendario } = derivar(EVENTO, utc("2026-12-10T12:00:00"));
    expect(calendario.map((d) => d.dia)).toEqual([4, 5, 6, 7, 8, 9]);
    expect(calendario.map((d) => d.abierto)).toEqual([true, true, false, false, true, true]);
    expect(calendario.map((d) => d.juego?.slug ?? null)).toEqual(["cuatro", "cinco", null, null, null, null]);
    expect(calendario[1].juego).toEqual({
      slug: "cinco",
      titulo: "T cinco",
      portada: "",
      capsula: null,
      banner: null,
      genero: "Aventura",
      plataformas: ["web"],
    });
  });

  it.each([
    ["2026-12-05T12:00:00", "cinco"],
    ["2026-12-06T12:00:00", null],
    ["2026-12-08T12:00:00", null],
    ["2026-12-12T12:00:00", null],
  ])("the gift of %s is %s", (ahora, slug) => {
    expect(regaloDeHoy(derivar(EVENTO, utc(ahora)))?.slug ?? null).toBe(slug);
  });

  it.each([
    [0, [1, 2, 3, 4, 5, 6]],
    [20, [21, 22, 23, 24]],
    [24, []],
  ])("after day %i the upcoming days are %j", (hoy, dias) => {
    const e: EstadoNavidad = { activo: true, hoy, anio: 2026, calendario: [] };
    expect(proximosDias(e).map((d) => d.dia)).toEqual(dias);
  });

  it("each upcoming day carries its weekday in December of the event's year", () => {
    // 21 December 2026 is a Monday; 24 December 2027 a Friday.
    expect(proximosDias({ activo: true, hoy: 20, anio: 2026, calendario: [] })[0]).toEqual({ dia: 21, semana: 1 });
    expect(proximosDias({ activo: true, hoy: 23, anio: 2027, calendario: [] })).toEqual([{ dia: 24, semana: 5 }]);
  });
});

describe("the event's store", () => {
  function montar(respuestas: unknown[]) {
    const pedir = vi.fn(async () => (respuestas.length > 1 ? respuestas.shift() : respuestas[0]));
    let enLinea = () => {};
    const evento = crearEventoNavidad({
      pedir,
      ahora: () => Date.now(),
      alVolverEnLinea: (fn) => {
        enLinea = fn;
        return () => {};
      },
    });
    return { evento, pedir, volver: () => enLinea() };
  }

  it("nothing is asked until the first subscription; later ones start nothing more", async () => {
    vi.useFakeTimers({ now: utc("2026-12-05T02:20:00") });
    const { evento, pedir } = montar([EVENTO]);
    await vi.advanceTimersByTimeAsync(REFETCH_MS);
    expect(pedir).not.toHaveBeenCalled();
    evento.subscribe(() => {});
    evento.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(pedir).toHaveBeenCalledTimes(1);
    expect(evento.estado().hoy).toBe(4);
  });

  it("the day turns at 03:00 UTC on the next re-evaluation, without a request; listeners hear real changes only", async () => {
    vi.useFakeTimers({ now: utc("2026-12-05T02:56:00") });
    const { evento, pedir } = montar([EVENTO]);
    const oyente = vi.fn();
    evento.subscribe(oyente);
    await vi.advanceTimersByTimeAsync(0);
    expect(oyente).toHaveBeenCalledTimes(1);
    const antes = evento.estado();
    await vi.advanceTimersByTimeAsync(REEVALUAR_MS);
    expect(evento.estado().hoy).toBe(5);
    expect(oyente).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(REEVALUAR_MS * 2);
    expect(oyente).toHaveBeenCalledTimes(2);
    expect(evento.estado()).not.toBe(antes);
    expect(pedir).toHaveBeenCalledTimes(1);
  });

  it("asks again every 30 minutes and when back online; a failed answer turns the event off", async () => {
    vi.useFakeTimers({ now: utc("2026-12-10T12:00:00") });
    const { evento, pedir, volver } = montar([EVENTO, EVENTO, null]);
    evento.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(REFETCH_MS - 1);
    expect(pedir).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(pedir).toHaveBeenCalledTimes(2);
    expect(evento.estado().activo).toBe(true);
    volver();
    await vi.advanceTimersByTimeAsync(0);
    expect(pedir).toHaveBeenCalledTimes(3);
    expect(evento.estado()).toEqual(INACTIVO);
  });

  it("the decorations go by themselves at the window's end", async () => {
    vi.useFakeTimers({ now: utc("2027-01-07T02:58:00") });
    const { evento } = montar([EVENTO]);
    evento.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(evento.estado().activo).toBe(true);
    await vi.advanceTimersByTimeAsync(REEVALUAR_MS);
    expect(evento.estado().activo).toBe(false);
  });
});

describe("the event's request", () => {
  it("goes plain with the launcher's version and no sign-in; any failure is no answer", async () => {
    const casos: [() => Promise<Response>, unknown][] = [
      [async () => new Response(JSON.stringify({ activo: true })), { activo: true }],
      [async () => new Response("{}", { status: 503 }), null],
      [async () => new Response("<html>"), null],
      [() => Promise.reject(new DOMException("tiempo", "TimeoutError")), null],
    ];
    for (const [responder, esperado] of casos) {
      const pedir = vi.fn(responder);
      const r = await pedirNavidad({
        url: "https://api.x/navidad",
        version: "2.4.1",
        sinConexion: () => false,
        fetch: pedir,
      });
      expect(r).toEqual(esperado);
      const [url, init] = pedir.mock.calls[0] as unknown as [string, RequestInit];
      expect(url).toBe("https://api.x/navidad");
      expect(init.headers).toEqual({ "X-Velquora-Launcher": "2.4.1" });
      expect(init.signal).toBeInstanceOf(AbortSignal);
    }
  });

  it("offline asks nothing", async () => {
    const pedir = vi.fn();
    expect(await pedirNavidad({ url: "u", version: "v", sinConexion: () => true, fetch: pedir })).toBeNull();
    expect(pedir).not.toHaveBeenCalled();
  });
});

describe("the store's hero", () => {
  const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
  const $$ = (prueba: string) => [...document.querySelectorAll<HTMLElement>(`[data-prueba="${prueba}"]`)];
  const dibujar = (ahora: string, catalogo: string[], crudo: unknown = EVENTO) => {
    const abrir = vi.fn();
    const estado = derivar(crudo, utc(ahora));
    return mostrar(
      <HeroNavidad
        estado={estado}
        enCatalogo={(s) => catalogo.includes(s)}
        arte={(s) => <i data-prueba={`arte-${s}`} />}
        abrir={abrir}
      />,
    ).then(() => abrir);
  };

  it("a gift in the catalogue: title, button and card open the game, with its cover art", async () => {
    const abrir = await dibujar("2026-12-05T12:00:00", ["cinco"]);
    expect($("nv-dia")!.textContent).toBe("Calendario de diciembre · Día 5");
    expect($("nv-titulo")!.textContent).toBe("T cinco");
    expect($("arte-cinco")).not.toBeNull();
    $("nv-abrir")!.click();
    $("nv-regalo")!.click();
    expect(abrir.mock.calls).toEqual([["cinco"], ["cinco"]]);
    expect($("nv-regalo")!.tabIndex).toBe(-1);
    expect($("nv-regalo")!.getAttribute("aria-hidden")).toBe("true");
  });

  const C = "https://cdn.example.com/c.png";
  const B = "https://cdn.example.com/b.png";
  const P = "https://cdn.example.com/p.png";
  it.each([
    ["all three usable: the capsule", { capsula: C, banner: B, portada: P }, C],
    ["a capsule in the clear gives way to the banner", { capsula: "http://cdn.example.com/c.png", banner: B }, B],
    ["no capsule, a banner that is no address: the cover", { banner: "b.png", portada: P }, P],
    [
      "a capsule on this machine may go in the clear",
      { capsula: "http://127.0.0.1:8080/c.png", banner: B },
      "http://127.0.0.1:8080/c.png",
    ],
    [
      "none usable: no picture",
      { capsula: "ftp://cdn.example.com/c.png", banner: "http://cdn.example.com/b.png" },
      null,
    ],
  ])(
    "a gift not in the catalogue shows its first usable picture, no button, a card that does nothing: %s",
    async (_, fotos, esperada) => {
      await dibujar("2026-12-05T12:00:00", [], {
        ...EVENTO,
        calendario: [{ dia: 5, abierto: true, juego: juego("x", fotos) }],
      });
      expect($("nv-abrir")).toBeNull();
      expect(($("nv-regalo") as HTMLButtonElement).disabled).toBe(true);
      expect($("nv-regalo")!.querySelector("img")?.getAttribute("src") ?? null).toBe(esperada);
    },
  );

  it("before December and on a day without a valid gift: the generic heading, day at least 1", async () => {
    await dibujar("2026-11-29T12:00:00", ["cinco"], { ...EVENTO, desde: "2026-11-27T03:00:00Z" });
    expect($("nv-dia")!.textContent).toBe("Calendario de diciembre · Día 1");
    expect($("nv-generico")).not.toBeNull();
    expect($("nv-hero")!.classList.contains("sin-regalo")).toBe(true);
    await desmontar();
    await dibujar("2026-12-08T12:00:00", ["cinco"]);
    expect($("nv-generico")).not.toBeNull();
    expect($("nv-regalo")).toBeNull();
  });

  it("on 20 December four wrapped boxes, alternating green, the last one Christmas Eve", async () => {
    await dibujar("2026-12-20T12:00:00", []);
    const cajas = $$("nv-caja");
    expect(cajas.map((c) => c.querySelector("small")!.textContent)).toEqual([
      "Lun 21/12",
      "Mar 22/12",
      "Mié 23/12",
      "Jue 24/12",
    ]);
    expect(cajas.map((c) => c.classList.contains("verde"))).toEqual([false, true, false, true]);
    expect(cajas[3].classList.contains("nochebuena")).toBe(true);
    expect(cajas[3].title).toBe("Nochebuena · Regalo cerrado: se abre el Jue 24/12");
    expect(cajas[0].title).toBe("Regalo cerrado: se abre el Lun 21/12");
  });

  it("on 26 December no upcoming row", async () => {
    await dibujar("2026-12-26T12:00:00", []);
    expect($("nv-proximos")).toBeNull();
    expect($("nv-dia")!.textContent).toBe("Calendario de diciembre · Día 24");
  });
});

describe("the window's event store in the shell's engine", () => {
  // The shell's Chromium 102 has no AbortSignal.timeout: calling it threw before the request went out.
  const propio = Object.getOwnPropertyDescriptor(AbortSignal, "timeout");
  const comoElMotor = () => Object.defineProperty(AbortSignal, "timeout", { value: undefined, configurable: true });
  afterEach(() => {
    Reflect.deleteProperty(AbortSignal, "timeout");
    if (propio) Object.defineProperty(AbortSignal, "timeout", propio);
    vi.unstubAllGlobals();
  });

  it("asks at start, when back online and every 30 minutes, each time at the API base's /navidad", async () => {
    comoElMotor();
    vi.useFakeTimers({ now: utc("2026-12-10T12:00:00") });
    const { crearConectividad } = await import("../../../src/cuenta/conectividad");
    const { eventoNavidadSobre } = await import("../../../src/navidad/servicios");
    let alcanzable = true;
    const red = crearConectividad({ sondear: async () => alcanzable });
    const pedidos: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => {
        pedidos.push(url);
        return new Response(JSON.stringify(EVENTO));
      }),
    );
    const evento = eventoNavidadSobre(red, () => "https://api.x");
    evento.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(pedidos).toEqual(["https://api.x/navidad"]);
    expect(evento.estado().activo).toBe(true);

    alcanzable = false;
    await red.comprobar();
    await vi.advanceTimersByTimeAsync(REFETCH_MS);
    expect(pedidos).toHaveLength(1);
    alcanzable = true;
    await red.comprobar();
    await vi.advanceTimersByTimeAsync(0);
    expect(pedidos).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(REFETCH_MS);
    expect(pedidos).toHaveLength(3);
  });

  it("a request with no answer is given up after ten seconds", async () => {
    comoElMotor();
    vi.useFakeTimers();
    let senal: AbortSignal | undefined;
    const pedir = vi.fn((_url: RequestInfo | URL, init?: RequestInit) => {
      senal = init?.signal ?? undefined;
      return new Promise<Response>((_, fallar) => senal?.addEventListener("abort", () => fallar(senal?.reason)));
    });
    const r = pedirNavidad({ url: "https://api.x/navidad", version: "1", sinConexion: () => false, fetch: pedir });
    await vi.advanceTimersByTimeAsync(9_999);
    expect(senal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await r).toBeNull();
    expect(senal?.aborted).toBe(true);
  });
});
