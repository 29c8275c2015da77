import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Ajustes } from "../../../src/nucleo/ajustesApp";
import { crearPermisoAviso } from "../../../src/comunidad/comun/permisoAviso";
import { crearSonidos } from "../../../src/comunidad/comun/sonidos";
import { textosComunidad } from "../../../src/comunidad/comun/textosComunidad";
import type { Amigo, Presencia } from "../../../src/comunidad/comun/tiposChat";
import {
  crearTarjetasAmigos,
  tipoActividad,
  RECONEXION_SILENCIOSA_MS,
} from "../../../src/comunidad/notificaciones/tarjetasAmigos";
import { crearAvisosLogros } from "../../../src/comunidad/notificaciones/avisosLogros";
import { colorRareza, nombreRareza, porcentajeJugadores } from "../../../src/textos/rarezas";
import { vaciar } from "./falsos";

function ajustesFalsos(inicial: Partial<Ajustes> = {}) {
  let a = { installDir: "", speedLimitMBs: 0, language: "es", ...inicial } as Ajustes;
  return {
    get: () => a,
    update: (p: Partial<Ajustes>) => void (a = { ...a, ...p }),
  };
}

describe("do-not-disturb and muted friends", () => {
  it.each([
    // window, playing, rule, [amigo, mensaje]
    ["main window, not playing, rule nada", false, false, "nada", [true, true]],
    ["main window, playing, rule unset", false, true, undefined, [true, true]],
    ["main window, playing, solo_mensajes", false, true, "solo_mensajes", [false, true]],
    ["main window, playing, nada", false, true, "nada", [false, false]],
    ["overlay window, solo_mensajes", true, false, "solo_mensajes", [false, true]],
    ["overlay window, no", true, false, "no", [true, true]],
  ] as const)("%s", (_caso, enOverlay, jugando, regla, esperado) => {
    const p = crearPermisoAviso({
      ajustes: ajustesFalsos(regla ? { notifNoMolestarJugando: regla } : {}),
      jugando: () => jugando,
      enOverlay,
    });
    expect([p.permiteAviso("amigo"), p.permiteAviso("mensaje")]).toEqual(esperado);
  });

  it("muting toggles the friend in the settings list", () => {
    const ajustes = ajustesFalsos({ amigosSilenciados: ["x"] });
    const p = crearPermisoAviso({ ajustes, jugando: () => false, enOverlay: false });
    p.alternarSilencio("ana");
    expect(ajustes.get().amigosSilenciados).toEqual(["x", "ana"]);
    expect(p.silenciado("ana")).toBe(true);
    p.alternarSilencio("ana");
    expect([p.silenciado("ana"), ajustes.get().amigosSilenciados]).toEqual([false, ["x"]]);
  });
});

const pres = (estado: string, slug?: string): Presencia => ({
  estado,
  juego: slug ? { slug, nombre: slug.toUpperCase() } : null,
  movil: false,
});

describe("activity kind", () => {
  const T = 10_000_000;
  it.each([
    ["sign-in", pres("desconectado"), pres("conectado"), undefined, "conexion"],
    ["sign-in straight into a game", pres("desconectado"), pres("conectado", "astro"), undefined, "juego"],
    ["sign-in 4 minutes after a sign-out", pres("desconectado"), pres("conectado"), T - 240_000, null],
    [
      "sign-in 5 minutes after a sign-out",
      pres("desconectado"),
      pres("conectado"),
      T - RECONEXION_SILENCIOSA_MS,
      "conexion",
    ],
    ["sign-out", pres("ausente"), pres("desconectado"), undefined, "desconexion"],
    ["a game started", pres("conectado"), pres("conectado", "astro"), undefined, "juego"],
    ["another game", pres("conectado", "astro"), pres("ausente", "nave"), undefined, "juego"],
    ["the same game", pres("conectado", "astro"), pres("ausente", "astro"), undefined, null],
    ["a game left", pres("conectado", "astro"), pres("conectado"), undefined, null],
    ["away", pres("conectado"), pres("ausente"), undefined, null],
    ["offline to offline", pres("desconectado"), pres("desconectado"), undefined, null],
  ] as const)("%s", (_caso, vieja, nueva, salida, esperado) => {
    expect(tipoActividad(vieja, nueva, salida, T)).toBe(esperado);
  });
});

describe("activity cards", () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  const amigo = (id: string): Amigo => ({
    id,
    usuario: id.toUpperCase(),
    presencia: pres("desconectado"),
    noLeidos: 0,
  });

  function montar(o: { ajustes?: Partial<Ajustes>; nativa?: boolean; juegoConOverlay?: boolean } = {}) {
    const ajustes = ajustesFalsos(o.ajustes);
    const permiso = crearPermisoAviso({ ajustes, jugando: () => false, enOverlay: false });
    const entorno = {
      permiso,
      enOverlay: false,
      juegoConOverlay: () => o.juegoConOverlay ?? false,
      nativa: vi.fn(() => o.nativa ?? false),
      textos: () => textosComunidad.es,
      sonarTarjeta: vi.fn(),
    };
    const tarjetas = crearTarjetasAmigos(entorno);
    const entra = (id: string) => tarjetas.alCambiarPresencia(amigo(id), pres("desconectado"), pres("conectado"));
    return { tarjetas, entorno, entra, ajustes };
  }

  const resumen = (t: ReturnType<typeof montar>["tarjetas"]) =>
    t.tarjetas().map((c) => `${c.id}:${c.tipo}:${c.cuantos ?? 1}:${c.texto}`);

  it("a burst of sign-ins merges into one card once three are shown; a later one pushes the oldest out", async () => {
    const m = montar();
    for (const id of ["a", "b", "c"]) await m.entra(id);
    expect(m.entorno.sonarTarjeta).toHaveBeenCalledTimes(3);
    await m.entra("d");
    expect(resumen(m.tarjetas)).toEqual([
      "1:conexion:1:A inició sesión",
      "2:conexion:1:B inició sesión",
      "3:grupo:2:2 amigos se conectaron",
    ]);
    await m.entra("e");
    expect(resumen(m.tarjetas)[2]).toBe("3:grupo:3:3 amigos se conectaron");
    expect(m.entorno.sonarTarjeta).toHaveBeenCalledTimes(3);
    vi.advanceTimersByTime(2_600);
    await m.entra("f");
    expect(resumen(m.tarjetas)).toEqual([
      "2:conexion:1:B inició sesión",
      "3:grupo:3:3 amigos se conectaron",
      "4:conexion:1:F inició sesión",
    ]);
  });

  it("each card lives five seconds after its last change; closing removes it at once", async () => {
    const m = montar();
    for (const id of ["a", "b", "c"]) await m.entra(id);
    vi.advanceTimersByTime(2_000);
    await m.entra("d");
    vi.advanceTimersByTime(3_100);
    expect(m.tarjetas.tarjetas().map((c) => c.id)).toEqual([3]);
    vi.advanceTimersByTime(2_000);
    expect(m.tarjetas.tarjetas()).toEqual([]);
    await m.entra("x");
    m.tarjetas.cerrar(m.tarjetas.tarjetas()[0].id);
    expect(m.tarjetas.tarjetas()).toEqual([]);
  });

  // The card's pile hidden by its placement from its coming until `hasta` ms; `cerrada` when closed while hidden.
  // It goes once it has shown five seconds in all, never sooner.
  it.each([
    ["shown all along", 0, null],
    ["hidden 1 s, then shown", 1_000, null],
    ["hidden past five seconds, then shown", 12_000, null],
    ["closed while hidden", 3_000, 1_000],
  ])("a card's five seconds count only while it shows: %s", async (_caso, hasta, cerrada) => {
    const m = montar();
    document.body.innerHTML = '<div class="pila-tarjetas"></div>';
    const pila = document.querySelector<HTMLElement>(".pila-tarjetas")!;
    pila.style.display = hasta > 0 ? "none" : "";
    await m.entra("a");
    if (cerrada !== null) {
      vi.advanceTimersByTime(cerrada);
      m.tarjetas.cerrar(1);
      expect(m.tarjetas.tarjetas()).toEqual([]);
      expect(vi.getTimerCount()).toBe(0);
      document.body.innerHTML = "";
      return;
    }
    vi.advanceTimersByTime(hasta);
    pila.style.display = "";
    vi.advanceTimersByTime(5_000 - 300);
    expect(m.tarjetas.tarjetas().map((c) => c.id)).toEqual([1]);
    vi.advanceTimersByTime(600);
    expect(m.tarjetas.tarjetas()).toEqual([]);
    document.body.innerHTML = "";
  });

  it.each([
    ["a muted friend", { ajustes: { amigosSilenciados: ["a"] } }],
    ["sign-ins switched off", { ajustes: { notifConexion: false } }],
    ["a game with the overlay runs", { juegoConOverlay: true }],
  ])("no card for %s", async (_caso, o) => {
    const m = montar(o);
    await m.entra("a");
    expect(m.tarjetas.tarjetas()).toEqual([]);
    expect(m.entorno.nativa).not.toHaveBeenCalled();
  });

  it("sign-outs are silent until switched on, and a quick return after one stays silent", async () => {
    const m = montar();
    const sale = () => m.tarjetas.alCambiarPresencia(amigo("a"), pres("conectado"), pres("desconectado"));
    await sale();
    expect(m.tarjetas.tarjetas()).toEqual([]);
    await m.entra("a");
    expect(m.tarjetas.tarjetas()).toEqual([]);
    m.ajustes.update({ notifDesconexion: true });
    await sale();
    expect(resumen(m.tarjetas)).toEqual(["1:desconexion:1:A se desconectó"]);
  });

  it("a desktop notification takes the alert instead of a card; a game card carries its cover", async () => {
    const nativa = montar({ nativa: true });
    await nativa.entra("a");
    expect(nativa.entorno.nativa).toHaveBeenCalledWith("Velquora", "A inició sesión", "chat:a");
    expect(nativa.tarjetas.tarjetas()).toEqual([]);

    const m = montar({ ajustes: { notifSonido: false } });
    const cargar = vi.fn().mockRejectedValueOnce(new Error("red")).mockResolvedValue({ astro: "https://c/astro.jpg" });
    m.tarjetas.conectarPortadas(cargar);
    const juega = () => m.tarjetas.alCambiarPresencia(amigo("a"), pres("conectado"), pres("conectado", "astro"));
    await juega();
    await juega();
    await vaciar();
    expect(m.tarjetas.tarjetas().map((c) => [c.texto, c.portada])).toEqual([
      ["A está jugando ASTRO", null],
      ["A está jugando ASTRO", "https://c/astro.jpg"],
    ]);
    expect(cargar).toHaveBeenCalledTimes(2);
    expect(m.entorno.sonarTarjeta).not.toHaveBeenCalled();
  });

  it("a card still loading its cover when the session ends never shows in the next one", async () => {
    const m = montar();
    let soltar: (portadas: Record<string, string>) => void = () => {};
    m.tarjetas.conectarPortadas(() => new Promise((r) => (soltar = r)));
    const juega = m.tarjetas.alCambiarPresencia(amigo("a"), pres("conectado"), pres("conectado", "astro"));
    m.tarjetas.vaciar();
    soltar({ astro: "https://c/astro.jpg" });
    await juega;
    expect(m.tarjetas.tarjetas()).toEqual([]);
    await m.entra("b");
    expect(m.tarjetas.tarjetas().map((c) => c.texto)).toEqual(["B inició sesión"]);
  });
});

describe("achievement toasts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function montar(o: { nativa?: boolean; juegoConOverlay?: boolean; enOverlay?: boolean; sonido?: boolean } = {}) {
    const entorno = {
      enOverlay: o.enOverlay ?? false,
      juegoConOverlay: () => o.juegoConOverlay ?? false,
      nativa: vi.fn(() => o.nativa ?? false),
      textos: () => textosComunidad.es,
      conSonido: () => o.sonido ?? true,
      sonarLogro: vi.fn(),
    };
    const logros = crearAvisosLogros(entorno);
    const oyente = vi.fn();
    logros.alCambiar(oyente);
    return { logros, entorno, oyente };
  }

  it("a fourth within seven seconds pushes out the oldest; each keeps its own seven seconds", () => {
    const m = montar();
    for (const nombre of ["a", "b", "c"]) {
      m.logros.recibido({ nombre, juego: "J" });
      vi.advanceTimersByTime(1_000);
    }
    m.logros.recibido({ nombre: "d", juego: "J", rareza: "epica", icono: "javascript:alert(1)" });
    expect(m.logros.toasts().map((t) => t.nombre)).toEqual(["b", "c", "d"]);
    expect(m.logros.toasts()[2]).toMatchObject({ rareza: "epica", icono: null });
    vi.advanceTimersByTime(5_000);
    expect(m.logros.toasts().map((t) => t.nombre)).toEqual(["c", "d"]);
    expect([m.oyente.mock.calls.length, m.entorno.sonarLogro.mock.calls.length]).toEqual([4, 4]);
  });

  it("the session's end takes every toast with it; a later one still shows", () => {
    const m = montar();
    m.logros.recibido({ nombre: "a", juego: "J" });
    m.logros.vaciar();
    expect(m.logros.toasts()).toEqual([]);
    m.logros.recibido({ nombre: "b", juego: "J" });
    expect(m.logros.toasts().map((t) => t.nombre)).toEqual(["b"]);
  });

  it.each([
    ["hidden in the tray: a desktop notification", { nativa: true }, true],
    ["a game with the overlay runs: the overlay shows it", { juegoConOverlay: true }, false],
  ])("%s, no toast nor chord, the library still hears it", (_caso, o, nativa) => {
    const m = montar(o);
    m.logros.recibido({ nombre: "Primer paso", juego: "Astro" });
    expect(m.logros.toasts()).toEqual([]);
    expect(m.entorno.sonarLogro).not.toHaveBeenCalled();
    expect(m.oyente).toHaveBeenCalledTimes(1);
    if (nativa)
      expect(m.entorno.nativa).toHaveBeenCalledWith("¡Logro desbloqueado!", "Primer paso — Astro", "biblioteca");
    else expect(m.entorno.nativa).not.toHaveBeenCalled();
  });

  it("the overlay window shows it while a game runs; the chord follows the setting", () => {
    const m = montar({ enOverlay: true, juegoConOverlay: true, sonido: false });
    m.logros.recibido({});
    expect(m.logros.toasts()).toEqual([expect.objectContaining({ nombre: "", juego: "", rareza: "comun" })]);
    expect(m.entorno.sonarLogro).not.toHaveBeenCalled();
  });

  it.each([
    ["comun", false, "Común", "#A9B9CA"],
    ["legendaria", true, "Legendary", "#f2c14e"],
    ["mitica", false, "mitica", "#A9B9CA"],
    ["toString", true, "toString", "#A9B9CA"],
  ])("rarity %s", (clave, ingles, nombre, color) => {
    expect([nombreRareza(clave, ingles), colorRareza(clave)]).toEqual([nombre, color]);
  });

  it.each([
    [12.345, false, "12,3 %"],
    [12.35, true, "12.4 %"],
    [0, true, "0.0 %"],
  ])("share %s", (valor, ingles, texto) => expect(porcentajeJugadores(valor, ingles)).toBe(texto));
});

describe("sounds", () => {
  it("a failing audio platform plays nothing and throws nothing; a played sound closes its context", () => {
    vi.useFakeTimers();
    const cerrado = vi.fn(async () => {});
    const arrancados: number[] = [];
    class AudioFalso {
      currentTime = 0;
      destination = {};
      createGain = () => ({
        gain: { setValueAtTime: vi.fn(), exponentialRampToValueAtTime: vi.fn() },
        connect: vi.fn(),
      });
      createOscillator = () => ({
        type: "",
        frequency: { setValueAtTime: vi.fn(), exponentialRampToValueAtTime: vi.fn() },
        connect: vi.fn(),
        start: (t: number) => arrancados.push(t),
        stop: vi.fn(),
      });
      close = cerrado;
    }
    const sonidos = crearSonidos({ Audio: () => AudioFalso as unknown as new () => AudioContext });
    sonidos.logro();
    expect(arrancados).toEqual([0, 0.09, 0.18]);
    vi.advanceTimersByTime(899);
    expect(cerrado).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(cerrado).toHaveBeenCalledTimes(1);

    class Roto {
      constructor() {
        throw new Error("sin audio");
      }
    }
    const rotos = crearSonidos({ Audio: () => Roto as unknown as new () => AudioContext });
    expect(() => [rotos.mensaje(), rotos.tarjeta(), rotos.logro()]).not.toThrow();
    expect(() => crearSonidos({ Audio: () => undefined }).mensaje()).not.toThrow();
    vi.useRealTimers();
  });
});
