import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { crearTiempoReal, type Comunidad, type EstadoManual, type Marco } from "../../../src/cuenta/conexionTiempoReal";

class SocketFalso {
  static todos: SocketFalso[] = [];
  readyState = 0;
  enviados: Marco[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: ((e: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    SocketFalso.todos.push(this);
  }
  send(texto: string) {
    this.enviados.push(JSON.parse(texto));
  }
  close() {
    this.readyState = 3;
    queueMicrotask(() => this.onclose?.({ code: 1005 }));
  }
  abrir() {
    this.readyState = 1;
    this.onopen?.();
  }
  recibir(marco: unknown) {
    this.onmessage?.({ data: typeof marco === "string" ? marco : JSON.stringify(marco) });
  }
  caer(code = 1006) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
  /** An `error` as the engine reports it: on a socket that is closed by then, or still open. */
  fallar(cerrado: boolean) {
    if (cerrado) this.readyState = 3;
    this.onerror?.();
  }
}

const ultimo = () => SocketFalso.todos[SocketFalso.todos.length - 1];

function montar({
  token = "tok" as string | null,
  comunidad = "encendida" as Comunidad,
  ajustes = { estadoManual: "conectado" as EstadoManual },
  alCambiarAjustes,
}: {
  token?: string | null;
  comunidad?: Comunidad;
  ajustes?: { estadoManual: EstadoManual };
  alCambiarAjustes?: (oyente: () => void) => () => void;
} = {}) {
  const ventana = new EventTarget();
  const entorno = {
    direccion: (): string | null => "wss://rt.test/comunidad/ws",
    token: () => token,
    refrescarToken: vi.fn(async () => true),
    comprobarComunidad: vi.fn(async () => comunidad),
    estadoManual: () => ajustes.estadoManual,
    guardarEstadoManual: (e: EstadoManual) => void (ajustes.estadoManual = e),
    alCambiarAjustes,
    bandejaEstado: vi.fn(async () => null),
    elegirTexto: (es: string) => es,
    ventana: ventana as unknown as Window,
    WebSocket: SocketFalso as unknown as new (url: string) => WebSocket,
    aleatorio: () => 0,
  };
  const tr = crearTiempoReal(entorno);
  const recibidos: Marco[] = [];
  tr.escuchar((m) => recibidos.push(m));
  return { tr, entorno, ajustes, ventana, recibidos, cambiarComunidad: (c: Comunidad) => void (comunidad = c) };
}

beforeEach(() => {
  vi.useFakeTimers();
  SocketFalso.todos = [];
});
afterEach(() => vi.useRealTimers());

/** Lets the close handling run, then returns the wait until the next socket appears (ms). */
async function esperaHastaNuevoSocket(): Promise<number> {
  const antes = SocketFalso.todos.length;
  let ms = 0;
  while (SocketFalso.todos.length === antes && ms < 200_000) {
    await vi.advanceTimersByTimeAsync(250);
    ms += 250;
  }
  return ms;
}

describe("tiempoReal connection", () => {
  it("authenticates first, hands every frame to the bus and ignores what is not a frame", async () => {
    const { tr, recibidos } = montar();
    await tr.iniciar();
    expect(tr.get().conexion).toBe("conectando");
    ultimo().abrir();
    expect(ultimo().enviados).toEqual([{ tipo: "auth", token: "tok", estado: "conectado" }]);
    ultimo().recibir("no es json");
    ultimo().recibir({ sin: "tipo" });
    ultimo().recibir({ tipo: "listo" });
    ultimo().recibir({ tipo: "mensaje", mensaje: { id: "m1" } });
    expect(recibidos.map((m) => m.tipo)).toEqual(["__iniciar", "listo", "mensaje"]);
    expect(tr.get().conexion).toBe("conectado");
    expect(tr.mandar({ tipo: "escribiendo", para: "u2" })).toBe(true);
  });

  it("backs off 1, 2, 4, 8, 16, 30, 30 s, and starts over after listo", async () => {
    const { tr } = montar();
    await tr.iniciar();
    const esperas: number[] = [];
    for (let i = 0; i < 7; i++) {
      ultimo().caer();
      esperas.push(await esperaHastaNuevoSocket());
    }
    expect(esperas).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect(tr.get().conexion).toBe("reconectando");
    ultimo().abrir();
    ultimo().recibir({ tipo: "listo" });
    ultimo().caer();
    expect(await esperaHastaNuevoSocket()).toBe(1000);
  });

  it("a 4401 close renews the token in use and skips the community check", async () => {
    const { tr, entorno } = montar();
    await tr.iniciar();
    ultimo().caer(4401);
    expect(await esperaHastaNuevoSocket()).toBe(1000);
    expect(entorno.refrescarToken).toHaveBeenCalledWith("tok");
    expect(entorno.comprobarComunidad).not.toHaveBeenCalled();
  });

  it("while the community is switched off it waits 60 to 120 s and says so until listo", async () => {
    const m = montar({ comunidad: "apagada" });
    await m.tr.iniciar();
    ultimo().caer();
    expect(await esperaHastaNuevoSocket()).toBe(60_000);
    expect(m.tr.get()).toEqual({ conexion: "no_disponible", error: "El chat no está disponible en este momento." });
    m.cambiarComunidad("encendida");
    ultimo().abrir();
    ultimo().recibir({ tipo: "listo" });
    expect(m.tr.get()).toEqual({ conexion: "conectado", error: null });
  });

  it("re-sends the game being played after every listo", async () => {
    const { tr } = montar();
    await tr.iniciar();
    ultimo().abrir();
    tr.jugando("astro");
    ultimo().caer();
    await esperaHastaNuevoSocket();
    ultimo().abrir();
    ultimo().recibir({ tipo: "listo" });
    expect(ultimo().enviados).toEqual([
      { tipo: "auth", token: "tok", estado: "conectado" },
      { tipo: "jugando", juego: "astro" },
    ]);
  });

  it("detener cancels the pending attempt and ignores the close of the socket it closed", async () => {
    const { tr, recibidos } = montar();
    await tr.iniciar();
    ultimo().caer();
    await vi.advanceTimersByTimeAsync(10);
    tr.detener();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(SocketFalso.todos).toHaveLength(1);
    await tr.iniciar();
    const actual = ultimo();
    tr.detener();
    await tr.iniciar();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(SocketFalso.todos).toHaveLength(3);
    expect(actual.readyState).toBe(3);
    expect(tr.get().conexion).toBe("conectando");
    expect(recibidos.filter((m) => m.tipo.startsWith("__")).map((m) => m.tipo)).toEqual([
      "__iniciar",
      "__detener",
      "__iniciar",
      "__detener",
      "__iniciar",
    ]);
  });

  it("a stop says why to the store's hook and to the listeners: a leave unless told it went offline", async () => {
    const { tr, recibidos } = montar();
    const motivos: string[] = [];
    tr.ganchos.alDetener = (motivo) => void motivos.push(motivo);
    await tr.iniciar();
    tr.detener("sin_conexion");
    await tr.iniciar();
    tr.detener();
    expect(motivos).toEqual(["sin_conexion", "salida"]);
    expect(recibidos.filter((m) => m.tipo === "__detener")).toEqual([
      { tipo: "__detener", motivo: "sin_conexion" },
      { tipo: "__detener", motivo: "salida" },
    ]);
  });

  it.each([
    { caso: "error without close (refused before opening)", pasos: ["errorCerrado"] },
    { caso: "error, then the close", pasos: ["errorCerrado", "cierre"] },
    { caso: "error on an open socket, then the close", pasos: ["errorAbierto", "cierre"] },
  ])("a refused socket is retried once: $caso", async ({ pasos }) => {
    const { tr } = montar();
    await tr.iniciar();
    const primero = ultimo();
    for (const paso of pasos) {
      if (paso === "cierre") primero.caer();
      else primero.fallar(paso === "errorCerrado");
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(tr.get().conexion).toBe("reconectando");
    expect(await esperaHastaNuevoSocket()).toBe(1000);
    // One close counted, so the next wait is 2 s, not 4.
    ultimo().fallar(true);
    expect(await esperaHastaNuevoSocket()).toBe(2000);
    expect(SocketFalso.todos).toHaveLength(3);
  });

  it("an error on an open socket waits for its close, and a late error of a stopped one is ignored", async () => {
    const { tr } = montar();
    await tr.iniciar();
    ultimo().abrir();
    ultimo().fallar(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(SocketFalso.todos).toHaveLength(1);
    expect(tr.get().conexion).toBe("conectando");
    const viejo = ultimo();
    tr.detener();
    viejo.fallar(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(SocketFalso.todos).toHaveLength(1);
    expect(tr.get().conexion).toBe("apagado");
  });

  it("without a session token opens nothing and schedules nothing", async () => {
    const { tr } = montar({ token: null });
    await tr.iniciar();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(SocketFalso.todos).toHaveLength(0);
  });

  it("refuses an insecure address", async () => {
    const m = montar();
    m.entorno.direccion = () => null;
    vi.spyOn(console, "error").mockImplementation(() => {});
    await m.tr.iniciar();
    expect(SocketFalso.todos).toHaveLength(0);
  });
});

describe("tiempoReal presence", () => {
  it.each([
    ["conectado", [{ tipo: "estado", estado: "ausente" }], [{ tipo: "estado", estado: "conectado" }]],
    ["invisible", [], []],
  ] as const)("manual %s: away after 10 idle minutes, back at the first activity", async (manual, alIrse, alVolver) => {
    const { tr, ajustes, ventana } = montar();
    ajustes.estadoManual = manual;
    await tr.iniciar();
    ultimo().abrir();
    ultimo().recibir({ tipo: "listo" });
    await vi.advanceTimersByTimeAsync(600_000);
    const estados = () => ultimo().enviados.filter((m) => m.tipo === "estado");
    expect(ultimo().enviados.filter((m) => m.tipo === "latido")).toHaveLength(20);
    expect(estados()).toEqual([]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(estados()).toEqual(alIrse);
    ultimo().enviados.length = 0;
    ventana.dispatchEvent(new Event("mousemove"));
    expect(estados()).toEqual(alVolver);
  });

  it("setEstado stores the choice, tells the server and the tray", async () => {
    const { tr, ajustes, entorno } = montar();
    await tr.iniciar();
    ultimo().abrir();
    tr.setEstado("invisible");
    expect(ajustes.estadoManual).toBe("invisible");
    expect(ultimo().enviados[ultimo().enviados.length - 1]).toEqual({ tipo: "estado", estado: "invisible" });
    expect(entorno.bandejaEstado).toHaveBeenCalledWith("invisible");
  });

  it("a status chosen in the other window reaches this window's session once; nothing after the stop", async () => {
    // Both windows' settings: one stored object, and every change heard by both.
    const ajustes = { estadoManual: "conectado" as EstadoManual };
    const oyentes = new Set<() => void>();
    const alCambiarAjustes = (o: () => void) => {
      oyentes.add(o);
      return () => void oyentes.delete(o);
    };
    const guardar = (e: EstadoManual) => {
      ajustes.estadoManual = e;
      for (const o of [...oyentes]) o();
      return undefined;
    };
    const principal = montar({ ajustes, alCambiarAjustes });
    principal.entorno.guardarEstadoManual = guardar;
    await principal.tr.iniciar();
    const socketPrincipal = ultimo();
    socketPrincipal.abrir();
    const overlay = montar({ ajustes, alCambiarAjustes });
    await overlay.tr.iniciar();
    const socketOverlay = ultimo();
    socketOverlay.abrir();
    const estados = (s: SocketFalso) => s.enviados.filter((m) => m.tipo === "estado").map((m) => m.estado);

    principal.tr.setEstado("invisible");
    // Another setting changing tells nothing.
    for (const o of [...oyentes]) o();
    expect([estados(socketPrincipal), estados(socketOverlay)]).toEqual([["invisible"], ["invisible"]]);

    // The overlay idles (the main window's user is active there): back to "conectado" in the main window
    // leaves the idle overlay's session away.
    principal.tr.setEstado("conectado");
    socketOverlay.recibir({ tipo: "listo" });
    await vi.advanceTimersByTimeAsync(630_000);
    principal.tr.setEstado("invisible");
    principal.tr.setEstado("conectado");
    expect(estados(socketOverlay)).toEqual(["invisible", "conectado", "ausente", "invisible", "ausente"]);

    overlay.tr.detener();
    principal.tr.setEstado("invisible");
    expect(estados(socketOverlay)).toHaveLength(5);
    expect(oyentes.size).toBe(1);
  });
});
