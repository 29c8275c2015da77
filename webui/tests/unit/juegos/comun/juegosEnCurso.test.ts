import { beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../../src/cuenta/clienteApi";
import { clienteFalso } from "../../../clienteFalso";
import type { InstalledGame } from "../../../../src/juegos/comun/biblioteca";
import { crearCanalJuegos } from "../../../../src/juegos/comun/canalJuegos";
import { crearConflictosJuegos, type JuegoAbierto } from "../../../../src/juegos/comun/conflictosJuegos";
import { CLAVE_ULTIMO_USO, crearJuegosEnCurso } from "../../../../src/juegos/comun/juegosEnCurso";
import { crearShellJuegos, vaciar } from "../falsos";
import { textosJuegos } from "../../../../src/juegos/comun/textosJuegos";
import { fallaShell } from "../../../shellFalso";

const instalado = (slug: string, extra: Partial<InstalledGame> = {}): InstalledGame => ({
  gameId: slug,
  version: "1",
  installDir: `/juegos/${slug}`,
  exePath: `/juegos/${slug}/${slug}.bin`,
  installedAt: "2026-01-01T00:00:00Z",
  launchArgs: ["-x"],
  savesDir: null,
  ...extra,
});

function montar(
  o: {
    token?: () => unknown;
    fin?: () => unknown;
    offline?: boolean;
    requiere?: string[];
    launch?: () => number | Promise<number>;
  } = {},
) {
  // The shell keeps the latest play request until the page takes it.
  let pedidoGuardado: string | null = null;
  const shell = crearShellJuegos({
    launch_game: o.launch ?? (() => 4242),
    overlay_juego_iniciado: () => null,
    overlay_juego_cerrado: () => null,
    canal_responder: () => null,
    pedido_jugar: () => {
      const slug = pedidoGuardado;
      pedidoGuardado = null;
      return slug;
    },
  });
  /** A second start's play request: kept, then told to the page. */
  const pedirJugar = (slug: string, avisar = true) => {
    pedidoGuardado = slug;
    if (avisar) shell.disparar("jugar-pedido", slug);
  };
  const avisos: [string, string | undefined][] = [];
  const avisar = (t: string, tipo?: "alerta" | "ok") => void avisos.push([t, tipo]);
  const instalados = new Map([
    ["astro", instalado("astro")],
    ["nube", instalado("nube", { exePath: "/otra/ASTRO.BIN" })],
    ["lejos", instalado("lejos")],
  ]);
  const sesiones: [string, number][] = [];
  const logros: [string, string][] = [];
  const presencia: (string | null)[] = [];
  const pedidos: string[] = [];
  const { clienteApi } = clienteFalso((ruta) => {
    pedidos.push(ruta);
    if (ruta.endsWith("/launch-token")) return (o.token ?? (() => ({ token: "tk" })))();
    if (ruta.endsWith("/sesion/fin")) return (o.fin ?? (() => ({ nuevos: [] })))();
    throw new ErrorApi(404, "no");
  });
  const conectividad = { offline: o.offline ?? false };
  const conflictos = crearConflictosJuegos({ textos: () => textosJuegos.es, avisar });
  const catalogo = {
    requiereConexion: (s: string) => (o.requiere ?? []).includes(s),
    tituloDe: (s: string) => `T-${s}`,
  };
  const cola = {
    sesion: vi.fn(async (j: string, s: number) => (sesiones.push([j, s]), true)),
    logro: vi.fn(async (j: string, c: string) => {
      const nuevo = !logros.some(([a, b]) => a === j && b === c);
      if (nuevo) logros.push([j, c]);
      return nuevo;
    }),
    sincronizar: vi.fn(async () => null),
  };
  const biblioteca = { isInstalled: (s: string) => instalados.get(s), refresh: vi.fn(async () => {}) };
  const juegos = crearJuegosEnCurso({
    puente: shell.puente,
    clienteApi,
    apiUrl: () => "https://api.x",
    biblioteca,
    catalogo,
    conectividad,
    cola,
    conflictos,
    presencia: (s) => void presencia.push(s),
    overlayActivo: () => true,
    marcarJuegoConOverlay: () => {},
    textos: () => textosJuegos.es,
  });
  juegos.iniciar();
  const canal = crearCanalJuegos({
    puente: shell.puente,
    juegos,
    biblioteca,
    catalogo,
    conectividad,
    cola,
    apiUrl: () => "https://api.x",
    avisar,
    textos: () => textosJuegos.es,
    esperar: async () => {},
  });
  return {
    shell,
    pedirJugar,
    juegos,
    canal,
    avisos,
    sesiones,
    logros,
    presencia,
    pedidos,
    cola,
    instalados,
    biblioteca,
    conectividad,
  };
}

beforeEach(() => localStorage.clear());

describe("play", () => {
  it("launches online with the token, the environment and the registry's arguments", async () => {
    const { shell, juegos, presencia } = montar();
    await juegos.play("astro", "Astro");
    expect(shell.de("launch_game")).toEqual([
      {
        gameId: "astro",
        path: "/juegos/astro/astro.bin",
        env: { VELQUORA_GAME_ID: "astro", VELQUORA_API_URL: "https://api.x", VELQUORA_LAUNCH_TOKEN: "tk" },
        args: ["-x"],
      },
    ]);
    expect(shell.de("overlay_juego_iniciado")).toEqual([{ gameId: "astro", titulo: "Astro" }]);
    expect([...juegos.running()]).toEqual(["astro"]);
    expect(presencia).toEqual(["astro"]);
    expect(Object.keys(JSON.parse(localStorage.getItem(CLAVE_ULTIMO_USO)!))).toEqual(["astro"]);
  });

  it("a double click while the token is on its way starts one game and keeps it running", async () => {
    let soltar: (v: unknown) => void = () => {};
    const { shell, juegos } = montar({ token: () => new Promise((r) => (soltar = r)) });
    const primero = juegos.play("astro");
    const segundo = juegos.play("astro");
    await vaciar();
    soltar({ token: "tk" });
    await Promise.all([primero, segundo]);
    expect(shell.de("launch_game")).toHaveLength(1);
    expect(juegos.running().has("astro")).toBe(true);
  });

  it.each([
    ["410 plays offline", () => Promise.reject(new ErrorApi(410, "gone")), { offline: true }],
    ["unreachable plays offline", () => Promise.reject(new ErrorApi(0, "sin red")), { offline: true }],
    [
      "another refusal refuses the launch",
      () => Promise.reject(new ErrorApi(403, "Cuenta suspendida")),
      { error: "Cuenta suspendida" },
    ],
  ])("a token request where %s", async (_c, token, esperado) => {
    const { shell, juegos } = montar({ token });
    const r = juegos.play("astro").then(
      () => null,
      (e: Error) => e.message,
    );
    if ("error" in esperado) {
      expect(await r).toBe(esperado.error);
      expect(shell.de("launch_game")).toEqual([]);
    } else {
      expect(await r).toBeNull();
      expect(shell.de("launch_game")[0].env).toEqual({
        VELQUORA_GAME_ID: "astro",
        VELQUORA_API_URL: "https://api.x",
        VELQUORA_OFFLINE: "1",
      });
    }
  });

  it("offline refuses a game that needs the connection, and what is not installed", async () => {
    const { juegos, shell } = montar({ offline: true, requiere: ["astro"] });
    await expect(juegos.play("astro", "Astro")).rejects.toThrow(
      "Astro necesita conexión a Internet: no se puede jugar en modo sin conexión.",
    );
    await expect(juegos.play("nada")).rejects.toThrow("El juego no está instalado.");
    expect(shell.de("launch_game")).toEqual([]);
  });

  it("a game another user could have changed is refused in the user's language, naming its folder", async () => {
    const { juegos } = montar({
      launch: () =>
        Promise.reject(fallaShell("carpeta_ajena", "No se pudo iniciar el juego: /juegos/astro es de otro usuario")),
    });
    await expect(juegos.play("astro")).rejects.toMatchObject({
      message: textosJuegos.es.folderOthers.replace("{c}", "/juegos/astro"),
    });
    expect(juegos.running().size).toBe(0);
  });

  it("a failed launch leaves no running game and no quick-exit notice", async () => {
    const { juegos, avisos } = montar({
      launch: () => Promise.reject("No se pudo iniciar el juego: Permission denied (os error 13)"),
    });
    await expect(juegos.play("astro")).rejects.toMatchObject({
      message: "No se pudo iniciar el juego: Permission denied (os error 13)",
    });
    expect(juegos.running().size).toBe(0);
    expect(avisos).toEqual([]);
  });
});

describe("the end of a game", () => {
  it.each([
    ["2 s shows the quick-exit notice", 2, 1],
    ["3 s does not", 3, 0],
  ])("%s", async (_c, seconds, notices) => {
    const { shell, juegos, avisos } = montar();
    await juegos.play("astro", "Astro");
    shell.disparar("game-exited", { gameId: "astro", code: 0, seconds });
    await vaciar();
    expect(avisos.filter(([t]) => t.includes("se cerró enseguida"))).toHaveLength(notices);
    expect(juegos.running().size).toBe(0);
    expect(shell.de("overlay_juego_cerrado")).toEqual([{ gameId: "astro" }]);
  });

  it.each([
    ["an online session is reported to the platform only", {}, [], ["/games/astro/sesion/fin"]],
    [
      "an offline session goes to the queue",
      { token: () => Promise.reject(new ErrorApi(410, "x")) },
      [["astro", 30]],
      [],
    ],
    [
      "an unreachable platform queues it",
      { fin: () => Promise.reject(new ErrorApi(0, "x")) },
      [["astro", 30]],
      ["/games/astro/sesion/fin"],
    ],
    [
      "a failing platform (5xx) queues it",
      { fin: () => Promise.reject(new ErrorApi(503, "x")) },
      [["astro", 30]],
      ["/games/astro/sesion/fin"],
    ],
    [
      "a refusal (4xx) drops it",
      { fin: () => Promise.reject(new ErrorApi(404, "x")) },
      [],
      ["/games/astro/sesion/fin"],
    ],
  ])("%s", async (_c, o, cola, finales) => {
    const { shell, juegos, sesiones, pedidos } = montar(o);
    await juegos.play("astro");
    shell.disparar("game-exited", { gameId: "astro", code: 0, seconds: 30 });
    await vaciar();
    expect(sesiones).toEqual(cola);
    expect(pedidos.filter((p) => p.endsWith("/sesion/fin"))).toEqual(finales);
  });

  it("ignores review builds and restores presence to a game still running", async () => {
    const { shell, juegos, presencia } = montar();
    await juegos.play("astro");
    await juegos.play("lejos");
    shell.disparar("game-exited", { gameId: "rev:123", code: 0, seconds: 9 });
    shell.disparar("game-exited", { gameId: "astro", code: 1, seconds: 9 });
    await vaciar();
    expect([...juegos.running()]).toEqual(["lejos"]);
    expect(presencia).toEqual(["astro", "lejos", "lejos"]);
  });
});

describe("conflicts", () => {
  const abierto = (id: string, extra: Partial<JuegoAbierto> = {}): JuegoAbierto => ({
    id,
    titulo: id.toUpperCase(),
    exePath: `/j/${id}/${id}.bin`,
    savesDir: null,
    slug: id,
    ...extra,
  });
  it.each<[string, Partial<JuegoAbierto>, Partial<JuegoAbierto>, RegExp | null]>([
    [
      "same executable name in any case",
      { exePath: "C:\\A\\Game.EXE" },
      { exePath: "/b/game.exe" },
      /mismo ejecutable \(game\.exe\)/,
    ],
    [
      "same saves folder written differently",
      { savesDir: "C:\\Saves\\X\\" },
      { savesDir: "c:/saves//x" },
      /misma carpeta de partidas/,
    ],
    ["no saves folders never collide", {}, {}, null],
    ["same game under another key", { slug: "x" }, { slug: "x" }, /es el mismo juego/],
  ])("%s", (_c, a, b, esperado) => {
    const c = crearConflictosJuegos({ textos: () => textosJuegos.es, avisar: () => {} });
    c.abierto(abierto("a", a));
    const r = c.conflicto(abierto("b", b));
    if (esperado) expect(r).toMatch(esperado);
    else expect(r).toBeNull();
  });

  it("a launch of a game with the same executable file name is refused", async () => {
    const { juegos } = montar();
    await juegos.play("astro", "Astro");
    await expect(juegos.play("nube", "Nube")).rejects.toThrow(
      "«Astro» está abierto y usa el mismo ejecutable (astro.bin): cerralo antes de abrir «Nube».",
    );
  });
});

describe("local channel answers", () => {
  const respuestas = (shell: ReturnType<typeof crearShellJuegos>) =>
    shell.de("canal_responder").map((a) => [a.id, a.estado, JSON.parse(String(a.cuerpo))]);

  it("an achievement is queued once, answered 201, and a sync starts while online", async () => {
    const { shell, canal, avisos, cola } = montar();
    canal.instalar();
    shell.disparar("canal-logro", { id: "r1", gameId: "astro", codigo: "jefe" });
    await vaciar();
    shell.disparar("canal-logro", { id: "r2", gameId: "astro", codigo: "jefe" });
    await vaciar();
    expect(respuestas(shell)).toEqual([
      ["r1", 201, { ok: true, nuevo: true, encolado: true }],
      ["r2", 201, { ok: true, nuevo: false, encolado: true }],
    ]);
    expect(avisos).toEqual([["Logro guardado: se suma a tu cuenta al volver la conexión.", "ok"]]);
    expect(cola.sincronizar).toHaveBeenCalledTimes(2);
    cola.logro.mockRejectedValueOnce(new Error("El almacén seguro no responde"));
    shell.disparar("canal-logro", { id: "r3", gameId: "astro", codigo: "otro" });
    await vaciar();
    expect(respuestas(shell)[2]).toEqual([
      "r3",
      500,
      { error: "no_guardado", message: "El almacén seguro no responde" },
    ]);
  });

  it.each([
    [
      "not installed",
      "nada",
      {},
      404,
      { error: "no_instalado", message: "Ese juego no está instalado con el launcher." },
    ],
    [
      "refused token",
      "astro",
      { token: () => Promise.reject(new ErrorApi(403, "No", { error: "baneado" })) },
      403,
      { error: "baneado", message: "No" },
    ],
    [
      "offline and needs the connection",
      "astro",
      { offline: true, requiere: ["astro"] },
      409,
      {
        error: "requiere_conexion",
        message: "T-astro necesita conexión a Internet: no se puede jugar en modo sin conexión.",
      },
    ],
    [
      "online",
      "astro",
      {},
      200,
      {
        modo: "online",
        slug: "astro",
        localUrl: "http://l",
        localToken: "lt",
        apiUrl: "https://api.x",
        launchToken: "tk",
      },
    ],
    [
      "offline",
      "astro",
      { offline: true },
      200,
      { modo: "offline", slug: "astro", localUrl: "http://l", localToken: "lt" },
    ],
  ])("attach: %s", async (_c, slug, o, estado, cuerpo) => {
    const { shell, canal, juegos } = montar(o);
    canal.instalar();
    shell.disparar("canal-adjuntar", { id: "a1", slug, pid: 9, localUrl: "http://l", localToken: "lt" });
    await vaciar();
    expect(respuestas(shell)).toEqual([["a1", estado, cuerpo]]);
    expect(juegos.running().has(slug)).toBe(estado === 200);
  });

  it("attach of a running game answers 409", async () => {
    const { shell, canal, juegos } = montar();
    await juegos.play("astro");
    canal.instalar();
    shell.disparar("canal-adjuntar", { id: "a1", slug: "astro", pid: 9, localUrl: "", localToken: "" });
    await vaciar();
    expect(respuestas(shell)).toEqual([["a1", 409, { error: "ya_abierto", message: "T-astro ya está abierto." }]]);
  });

  it("a play request selects and plays an installed game; a missing one only says so", async () => {
    const { shell, pedirJugar, canal, juegos, avisos, biblioteca } = montar();
    const pedidos: string[] = [];
    canal.alPedirJugar((s) => pedidos.push(s));
    canal.instalar();
    pedirJugar("nada");
    await vaciar();
    expect(biblioteca.refresh).toHaveBeenCalled();
    expect(avisos).toEqual([["Ese juego no está instalado en esta PC.", undefined]]);
    pedirJugar("astro");
    await vaciar();
    expect(pedidos).toEqual(["astro"]);
    expect(juegos.running().has("astro")).toBe(true);
    expect(shell.nombres()).toContain("pedido_jugar");
  });

  it("a play request made before the page listened is played once it does, and only once", async () => {
    const { shell, pedirJugar, canal, juegos } = montar();
    const pedidos: string[] = [];
    canal.alPedirJugar((s) => pedidos.push(s));
    // Told while nobody listened (a restart's successor still loading its page): only kept.
    pedirJugar("astro", false);
    canal.instalar();
    await vaciar();
    expect(pedidos).toEqual(["astro"]);
    expect(juegos.running().has("astro")).toBe(true);
    // A late word of the request already taken plays nothing again.
    shell.disparar("jugar-pedido", "astro");
    await vaciar();
    expect(pedidos).toEqual(["astro"]);
  });
});
