import { describe, expect, it } from "vitest";
import type { Ajustes } from "../../../src/nucleo/ajustesApp";
import { avisosDeCapturas, crearCapturasLocales } from "../../../src/capturas/capturasLocales";
import { textosCapturas } from "../../../src/capturas/textosCapturas";
import { leerAtajo, type TeclaPulsada } from "../../../src/overlay/atajoTeclado";
import { crearEstadoOverlay, type ListaAvisos } from "../../../src/overlay/estadoOverlay";
import { crearGuardadoAtajos } from "../../../src/overlay/guardadoAtajos";
import { textosOverlay } from "../../../src/overlay/textosOverlay";
import { textoTiempoJuego } from "../../../src/overlay/tiempoJuego";
import type { EstadoOverlay, EventoCapturas } from "../../../src/nucleo/contrato";
import { clienteFalso } from "../../clienteFalso";
import { crearShellFalso, diferido, nulos, vaciar } from "../../shellFalso";
import { itemCaptura } from "../capturas/falsos";

const tecla = (code: string, mods: Partial<TeclaPulsada> = {}): TeclaPulsada => ({
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  code,
  ...mods,
});

describe("a pressed combination as the shell's shortcut text", () => {
  it.each([
    [tecla("KeyK", { ctrlKey: true, shiftKey: true }), "Control+Shift+K"],
    [tecla("KeyK", { shiftKey: true, ctrlKey: true }), "Control+Shift+K"],
    [tecla("F7", { shiftKey: true }), "Shift+F7"],
    [tecla("F9"), "F9"],
    [tecla("F24"), "F24"],
    [tecla("Digit3", { altKey: true, metaKey: true }), "Alt+Super+3"],
    [tecla("PageDown", { ctrlKey: true }), "Control+PageDown"],
    [tecla("Backquote", { altKey: true }), "Alt+Backquote"],
    [tecla("KeyK"), null],
    [tecla("Tab"), null],
    [tecla("ShiftLeft", { shiftKey: true }), null],
    [tecla("Enter", { ctrlKey: true }), null],
    [tecla("Numpad1", { ctrlKey: true }), null],
    [tecla("F25"), null],
  ])("%o → %s", (e, esperado) => {
    expect(leerAtajo(e)).toBe(esperado);
  });
});

describe("play time", () => {
  it.each([
    [-5_000, "0 min"],
    [59_000, "0 min"],
    [42 * 60_000 + 30_000, "42 min"],
    [65 * 60_000, "1 h 05 min"],
    [10 * 3_600_000 + 59 * 60_000, "10 h 59 min"],
  ])("%d ms → %s", (ms, texto) => expect(textoTiempoJuego(ms)).toBe(texto));
});

function montarOverlay(avisos = true) {
  const shell = crearShellFalso({
    ...nulos("overlay_aviso", "overlay_cerrar", "overlay_abrir_launcher"),
    capturas_listar: () => [],
  });
  let reloj = 1_000;
  const relojes = new Set<() => void>();
  const toasts: [string, string][] = [];
  const estado = crearEstadoOverlay({
    puente: shell.puente,
    avisosActivos: () => avisos,
    avisar: (texto, tipo) => toasts.push([texto, tipo]),
    ahora: () => reloj,
    cadaSegundo: (f) => {
      relojes.add(f);
      return () => relojes.delete(f);
    },
  });
  const avanzar = (ms: number) => {
    reloj += ms;
    for (const f of relojes) f();
  };
  let ingles = false;
  const capturas = avisosDeCapturas(
    crearCapturasLocales({ puente: shell.puente, clienteApi: clienteFalso(() => ({})).clienteApi }),
    () => (ingles ? textosCapturas.en : textosCapturas.es),
  );
  return { shell, estado, avanzar, relojes: () => relojes.size, toasts, capturas, enIngles: () => (ingles = true) };
}

const juego = (gameId: string, inicio = 0) => ({ gameId, titulo: gameId.toUpperCase(), inicio });

describe("the overlay window's view", () => {
  it("opens and closes on the shell's word, keeps the last game known and runs its clock only while open", async () => {
    const { shell, estado, avanzar, relojes } = montarOverlay();
    await estado.iniciar();
    expect(relojes()).toBe(0);
    shell.disparar("overlay-juego", juego("a"));
    expect(estado.get()).toMatchObject({ abierto: false, juego: juego("a") });
    shell.disparar("overlay-abierto", juego("b", 5));
    expect(estado.get()).toMatchObject({ abierto: true, juego: juego("b", 5) });
    shell.disparar("overlay-cerrado", null);
    expect(relojes()).toBe(0);
    shell.disparar("overlay-abierto", null);
    expect(estado.get()).toMatchObject({ abierto: true, juego: juego("b", 5) });
    expect(relojes()).toBe(1);
    avanzar(1_000);
    expect(estado.get().ahora).toBe(2_000);
    estado.detener();
    expect(relojes()).toBe(0);
    expect(
      ["overlay-abierto", "overlay-cerrado", "overlay-juego"].map((e) => shell.oyentes(e as "overlay-juego")),
    ).toEqual([0, 0, 0]);
    avanzar(1_000);
    expect(estado.get().ahora).toBe(2_000);
  });

  it.each<[string, unknown]>([
    ["a text", "juego"],
    ["a list", [juego("x")]],
    ["no id", { titulo: "X", inicio: 1 }],
    ["an empty id", { gameId: "", titulo: "X", inicio: 1 }],
    ["a start as text", { gameId: "x", titulo: "X", inicio: "1" }],
    ["a title as a number", { gameId: "x", titulo: 5, inicio: 1 }],
  ])("a game as %s is ignored: the last game known stays", async (_c, carga) => {
    const { shell, estado } = montarOverlay();
    await estado.iniciar();
    shell.disparar("overlay-juego", juego("a"));
    shell.dispararCrudo("overlay-juego", carga);
    expect(estado.get().juego).toEqual(juego("a"));
    shell.dispararCrudo("overlay-abierto", carga);
    expect(estado.get()).toMatchObject({ abierto: true, juego: juego("a") });
  });

  it.each<[string, ListaAvisos, number[], { avisos?: boolean; abierto?: boolean }, number[]]>([
    [
      "toasts, each change while closed; a shrink to none asks nothing",
      "avisos",
      [1, 2, 1, 1, 0],
      {},
      [4_500, 4_500, 4_500],
    ],
    ["toasts with notices off", "avisos", [1, 2], { avisos: false }, []],
    ["a friend's activity card", "tarjetas", [1], {}, [5_300]],
    ["cards that shrink but stay ask again", "tarjetas", [1, 2, 3, 2, 1, 0], {}, [5_300, 5_300, 5_300, 5_300, 5_300]],
    ["a friend's activity card with notices off", "tarjetas", [1], { avisos: false }, []],
    ["an achievement", "logros", [1, 2, 1, 0], {}, [7_300, 7_300, 7_300]],
    ["an achievement with notices off", "logros", [1], { avisos: false }, [7_300]],
    ["toasts while open", "avisos", [1, 2], { abierto: true }, []],
    ["cards while open", "tarjetas", [1], { abierto: true }, []],
    ["achievements while open", "logros", [1], { abierto: true }, []],
  ])("notices over the game: %s", async (_c, lista, largos, { avisos = true, abierto = false }, pedidos) => {
    const { shell, estado } = montarOverlay(avisos);
    await estado.iniciar();
    if (abierto) shell.disparar("overlay-abierto", null);
    for (const n of largos) estado.listaCambio(lista, n);
    await vaciar();
    expect(shell.de("overlay_aviso")).toEqual(pedidos.map((ms) => ({ ms })));
  });

  it("each list counts its own length: a card and a toast both ask, and a failed notice is ignored", async () => {
    const { shell, estado } = montarOverlay();
    await estado.iniciar();
    shell.responder({
      overlay_aviso: () => {
        throw "sin ventana";
      },
    });
    estado.listaCambio("avisos", 1);
    estado.listaCambio("tarjetas", 1);
    estado.listaCambio("logros", 1);
    estado.listaCambio("avisos", 1);
    await vaciar();
    expect(shell.de("overlay_aviso")).toEqual([{ ms: 4_500 }, { ms: 5_300 }, { ms: 7_300 }]);
    // Closing again after the panel: a list that changed while open asks on its next change.
    shell.disparar("overlay-abierto", null);
    estado.listaCambio("tarjetas", 2);
    shell.disparar("overlay-cerrado", null);
    estado.listaCambio("tarjetas", 1);
    await vaciar();
    expect(shell.de("overlay_aviso")).toEqual([{ ms: 4_500 }, { ms: 5_300 }, { ms: 7_300 }, { ms: 5_300 }]);
  });

  it("shows the capture side's news as toasts over the game, in the language of the moment", async () => {
    const m = montarOverlay();
    await m.estado.iniciar({ capturas: m.capturas });
    const eventos: [EventoCapturas, [string, string] | null][] = [
      [{ tipo: "captura", datos: itemCaptura("1-00000001") }, ["Captura guardada", "ok"]],
      [
        { tipo: "error", datos: "La ventana de adelante no es la de un juego abierto desde Velquora." },
        ["La ventana de adelante no es la de un juego abierto desde Velquora.", "alerta"],
      ],
      [
        { tipo: "clip", datos: itemCaptura("2", "juego-a", { tipo: "clip", duracionMs: 65_000 }) },
        ["Clip guardado (1:05)", "ok"],
      ],
      [{ tipo: "clip-grabando", datos: {} }, ["Grabando clip (máx. 60 s)", "ok"]],
      [{ tipo: "buffer", datos: { activo: true } }, null],
    ];
    for (const [carga, toast] of eventos) {
      const antes = m.toasts.length;
      m.shell.disparar("capturas", carga);
      expect(m.toasts.slice(antes)).toEqual(toast ? [toast] : []);
    }
    m.enIngles();
    m.shell.disparar("capturas", { tipo: "captura", datos: itemCaptura("3") });
    expect(m.toasts[m.toasts.length - 1]).toEqual(["Screenshot saved", "ok"]);
    // The overlay shows no list, so a saved capture asks the shell for none.
    expect(m.shell.de("capturas_listar")).toEqual([]);

    // Each toast of the closed overlay asks the shell to show it over the game.
    m.estado.listaCambio("avisos", 1);
    expect(m.shell.de("overlay_aviso")).toEqual([{ ms: 4_500 }]);

    m.estado.detener();
    expect(m.shell.oyentes("capturas")).toBe(0);
    const antes = m.toasts.length;
    m.shell.disparar("capturas", { tipo: "error", datos: "tarde" });
    expect(m.toasts).toHaveLength(antes);
  });

  it("a start, a stop and a start again before the listeners are in leaves one of each (React's double effect)", async () => {
    const m = montarOverlay();
    const primero = m.estado.iniciar({ capturas: m.capturas });
    m.estado.detener();
    const segundo = m.estado.iniciar({ capturas: m.capturas });
    await Promise.all([primero, segundo]);
    await vaciar();
    expect(
      (["overlay-abierto", "overlay-cerrado", "overlay-juego", "capturas"] as const).map((e) => m.shell.oyentes(e)),
    ).toEqual([1, 1, 1, 1]);
    m.shell.disparar("capturas", { tipo: "error", datos: "una vez" });
    expect(m.toasts).toEqual([["una vez", "alerta"]]);

    // A stop before the listeners of a start are in leaves none at all.
    m.estado.detener();
    const tercero = m.estado.iniciar({ capturas: m.capturas });
    m.estado.detener();
    await tercero;
    await vaciar();
    expect(m.shell.oyentes("capturas")).toBe(0);
    expect(m.shell.oyentes("overlay-abierto")).toBe(0);
  });

  // The window loads as the game starts: the shortcut may be pressed before its page listens, or while it asks.
  type Giro = "abierto" | "cerrado";
  it.each<[string, Partial<EstadoOverlay> | "falla", Giro[], Giro[], boolean]>([
    ["pressed before the page loads", { abierto: true }, [], [], true],
    ["pressed after the page listens", { abierto: false }, [], ["abierto"], true],
    ["pressed while the page asks: the press is newer than the answer", { abierto: false }, ["abierto"], [], true],
    ["pressed twice before the page loads", { abierto: false }, [], [], false],
    ["pressed before the load and again while the page asks", { abierto: true }, ["cerrado"], [], false],
    ["pressed before the load, and twice more after", { abierto: true }, [], ["cerrado", "abierto"], true],
    ["the game ended while the page loaded", { abierto: true, juegos: 0 }, [], [], false],
    ["the shell cannot answer (the window is going away)", "falla", [], [], false],
  ])("the overlay %s", async (_c, respuesta, mientras, despues, abierto) => {
    const { shell, estado, relojes } = montarOverlay();
    const pedido = diferido<EstadoOverlay>();
    shell.responder({ overlay_estado: () => pedido.promesa });
    const inicio = estado.iniciar();
    await vaciar();
    expect(shell.nombres()).toEqual(["overlay_estado"]);
    for (const g of mientras) shell.disparar(`overlay-${g}`, g === "abierto" ? juego("a") : null);
    if (respuesta === "falla") pedido.rechazar("sin ventana");
    else
      pedido.resolver({
        atajo: "Shift+F7",
        juegos: 1,
        pantallaExclusiva: false,
        visible: true,
        ...respuesta,
      } as EstadoOverlay);
    await inicio;
    for (const g of despues) shell.disparar(`overlay-${g}`, g === "abierto" ? juego("a") : null);
    expect(estado.get().abierto).toBe(abierto);
    expect(relojes()).toBe(abierto ? 1 : 0);
  });

  it("an answer that comes after the window stopped changes nothing", async () => {
    const { shell, estado, relojes } = montarOverlay();
    const pedido = diferido<EstadoOverlay>();
    shell.responder({ overlay_estado: () => pedido.promesa });
    const inicio = estado.iniciar();
    await vaciar();
    estado.detener();
    pedido.resolver({ abierto: true, atajo: "Shift+F7", juegos: 1, pantallaExclusiva: false, visible: true });
    await inicio;
    expect(estado.get().abierto).toBe(false);
    expect(relojes()).toBe(0);
  });

  it("Escape goes back to the game unless a dialog or a context menu is open", () => {
    const { shell, estado } = montarOverlay();
    const documento = (abierto: string | null) => ({
      querySelector: (s: string) => (abierto && s.includes(abierto) ? ({} as Element) : null),
    });
    estado.tecla({ key: "Escape" }, documento(".modal-fondo"));
    estado.tecla({ key: "Escape" }, documento(".menu-ctx"));
    estado.tecla({ key: "Enter" }, documento(null));
    expect(shell.nombres()).toEqual([]);
    estado.tecla({ key: "Escape" }, documento(null));
    expect(shell.nombres()).toEqual(["overlay_cerrar"]);
  });
});

function montarGuardado(inicial: Partial<Ajustes>, refusal?: (atajo: string) => string | null) {
  let ajustes = { ...inicial } as Ajustes;
  let sincronias = 0;
  const shell = crearShellFalso({
    overlay_probar_atajo: ({ atajo }) => {
      const error = refusal?.(atajo);
      if (error) throw error;
      return null;
    },
  });
  const guardado = crearGuardadoAtajos({
    ajustes: { get: () => ajustes, update: (p) => (ajustes = { ...ajustes, ...p }) },
    puente: shell.puente,
    sincronizar: () => sincronias++,
    textos: () => textosOverlay.es,
  });
  return { guardado, shell, ajustes: () => ajustes, sincronias: () => sincronias };
}

describe("saving the shortcuts", () => {
  it("stores an overlay shortcut the shell accepts and tells the shell", async () => {
    const m = montarGuardado({});
    expect(await m.guardado.guardarOverlay("Control+K")).toEqual({ tipo: "ok", texto: "Atajo: Control+K" });
    expect(m.ajustes().overlayAtajo).toBe("Control+K");
    expect(m.sincronias()).toBe(1);
    expect(m.shell.de("overlay_probar_atajo")).toEqual([{ atajo: "Control+K" }]);
  });

  it.each([
    ["the shell refuses it", {}, "Alt+F4", "«Alt+F4» ya lo usa otro programa. Elegí otro."],
    ["it is the screenshot key", { capturaAtajo: "Shift+F8" }, "Shift+F8", "Ese atajo ya saca capturas."],
    ["it is the default screenshot key", {}, "F12", "Ese atajo ya saca capturas."],
  ])("keeps the overlay shortcut when %s", async (_, inicial, atajo, error) => {
    const m = montarGuardado(inicial, (a) => (a === "Alt+F4" ? `«${a}» ya lo usa otro programa. Elegí otro.` : null));
    expect(await m.guardado.guardarOverlay(atajo)).toEqual({ tipo: "error", texto: error });
    expect(m.ajustes().overlayAtajo).toBeUndefined();
    expect(m.sincronias()).toBe(0);
  });

  it.each([
    ["the overlay's own (default)", {}, "Shift+F7", { tipo: "error", texto: "Ese atajo ya abre el overlay." }],
    [
      "the overlay's own (set)",
      { overlayAtajo: "Alt+K" },
      "Alt+K",
      { tipo: "error", texto: "Ese atajo ya abre el overlay." },
    ],
    ["another key", {}, "F9", { tipo: "ok", texto: "Atajo guardado: F9" }],
    ["no shortcut", {}, "", { tipo: "ok", texto: "Sin atajo" }],
  ])("the screenshot shortcut: %s", async (_, inicial, atajo, mensaje) => {
    const m = montarGuardado(inicial);
    expect(await m.guardado.guardarCaptura(atajo)).toEqual(mensaje);
    const guardado = mensaje.tipo === "ok";
    expect(m.ajustes().capturaAtajo).toBe(guardado ? atajo : undefined);
    // Only a real combination is tried in the shell; "no shortcut" needs no test.
    expect(m.shell.de("overlay_probar_atajo")).toEqual(guardado && atajo !== "" ? [{ atajo }] : []);
  });

  it.each<["overlay" | "captura", boolean]>([
    ["overlay", false],
    ["overlay", true],
    ["captura", false],
    ["captura", true],
  ])("two quick saves of the %s shortcut: the later one wins (shell answers in reverse: %s)", async (cual, alReves) => {
    const pendientes: { atajo: string; soltar: () => void }[] = [];
    const m = montarGuardado({});
    m.shell.responder({
      overlay_probar_atajo: ({ atajo }) =>
        new Promise((soltar) => pendientes.push({ atajo, soltar: () => soltar(null) })),
    });
    const guardar = (a: string) => (cual === "overlay" ? m.guardado.guardarOverlay(a) : m.guardado.guardarCaptura(a));
    const primero = guardar("Alt+1");
    const segundo = guardar("Alt+2");
    await vaciar();
    expect(pendientes.map((p) => p.atajo)).toEqual(["Alt+1", "Alt+2"]);
    for (const p of alReves ? [...pendientes].reverse() : pendientes) {
      p.soltar();
      await vaciar();
    }
    expect(await primero).toBeNull();
    expect(await segundo).toMatchObject({ tipo: "ok" });
    expect(cual === "overlay" ? m.ajustes().overlayAtajo : m.ajustes().capturaAtajo).toBe("Alt+2");
    expect(m.sincronias()).toBe(1);
  });

  it("one key saved for both while the shell tries it is stored for the first only", async () => {
    const pendientes: (() => void)[] = [];
    const m = montarGuardado({});
    m.shell.responder({
      overlay_probar_atajo: () => new Promise((soltar) => pendientes.push(() => soltar(null))),
    });
    const overlay = m.guardado.guardarOverlay("Alt+9");
    const captura = m.guardado.guardarCaptura("Alt+9");
    await vaciar();
    for (const soltar of pendientes) soltar();
    expect(await overlay).toMatchObject({ tipo: "ok" });
    expect(await captura).toEqual({ tipo: "error", texto: "Ese atajo ya abre el overlay." });
    expect(m.ajustes()).toMatchObject({ overlayAtajo: "Alt+9" });
    expect(m.ajustes().capturaAtajo).toBeUndefined();
  });

  it("outside the shell the value is only stored", async () => {
    const m = montarGuardado({});
    const guardado = crearGuardadoAtajos({
      ajustes: { get: () => m.ajustes(), update: () => {} },
      puente: { ...m.shell.puente, esNativo: false },
      sincronizar: () => {},
      textos: () => textosOverlay.en,
    });
    expect(await guardado.guardarOverlay("Alt+K")).toEqual({ tipo: "ok", texto: "Shortcut: Alt+K" });
    expect(m.shell.nombres()).toEqual([]);
    await vaciar();
  });
});
