import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type CatalogGame } from "../../../../src/juegos/comun/catalogo";
import type { DownloadEntry } from "../../../../src/juegos/comun/colaDescargas";
import type { InstalledGame } from "../../../../src/juegos/comun/biblioteca";
import {
  cabe,
  crearPedidosCelular,
  estadoParaCelular,
  type ModoCelular,
} from "../../../../src/juegos/celular/pedidosCelular";
import { crearEstado } from "../../../../src/nucleo/emisor";
import type { Respuestas } from "../../../shellFalso";
import { crearShellJuegos, juegoDe, planDe, vaciar } from "../falsos";
import { textosCelular } from "../../../../src/juegos/celular/textosCelular";

const GIB = 1_073_741_824;
const MIB = 1_048_576;

const juego = (slug: string, extra: Record<string, unknown> = {}) =>
  juegoDe({
    slug,
    title: slug.toUpperCase(),
    version: "2",
    platforms: ["linux-x64"],
    sizeBytes: 0,
    ...extra,
  });

const CATALOGO = [
  juego("astro"),
  juego("grande", { sizeBytes: 10 * GIB }),
  juego("pronto", { comingSoon: true }),
  juego("ventanas", { platforms: ["windows"] }),
  juego("jam", { jam: { slug: "j", nombre: "J", versionJam: { "linux-x64": "0.9" } } }),
  juego("instalado"),
  juego("oculto"),
];

const entrada = (gameId: string, extra: Partial<DownloadEntry> = {}): DownloadEntry => ({
  gameId,
  title: gameId,
  phase: "downloading",
  downloaded: 10,
  total: 100,
  speed: 1.6,
  filesDone: 0,
  filesTotal: 1,
  version: "2",
  gameDir: `/juegos/${gameId}`,
  automatica: false,
  launchArgs: [],
  ...extra,
});

function montar(
  o: {
    modo?: ModoCelular;
    libre?: number | null;
    corriendo?: boolean;
    respuestas?: Respuestas;
    conectado?: boolean;
    /** Titles parental control hides. */
    ocultos?: string[];
  } = {},
) {
  const shell = crearShellJuegos({
    nombre_equipo: () => "MI-PC",
    espacio_libre: () => (o.libre === undefined ? null : o.libre),
    mostrar_ventana: () => null,
    notificar: () => null,
    ...o.respuestas,
  });
  const oyentes = new Set<(m: { tipo: string; [c: string]: unknown }) => void>();
  const enviados: { tipo: string; [c: string]: unknown }[] = [];
  let conectado = o.conectado ?? false;
  const tiempoReal = {
    escuchar: (f: (m: { tipo: string }) => void) => {
      oyentes.add(f);
      return () => void oyentes.delete(f);
    },
    mandar: (m: { tipo: string }) => {
      if (!conectado) return false;
      enviados.push(m);
      return true;
    },
    conectado: () => conectado,
  };
  const llegar = (m: { tipo: string; [c: string]: unknown }) => {
    if (m.tipo === "listo") conectado = true;
    if (m.tipo === "__detener") conectado = false;
    for (const f of oyentes) f(m);
  };
  const lista = crearEstado<readonly DownloadEntry[]>([]);
  const cola = {
    subscribe: lista.subscribe,
    list: lista.get,
    get: (s: string) => lista.get().find((e) => e.gameId === s),
    install: vi.fn((j: CatalogGame) => lista.set([...lista.get(), entrada(j.id)])),
    pause: vi.fn(),
    resume: vi.fn(),
    cancel: vi.fn(async () => {}),
  };
  const owned = new Set(["astro"]);
  const instalados: InstalledGame[] = [
    {
      gameId: "instalado",
      version: "2",
      installDir: "/juegos/instalado",
      exePath: "/x",
      installedAt: "",
      launchArgs: [],
      savesDir: null,
    },
  ];
  const instalarVersionJam = vi.fn(async () => {});
  const pedidos = crearPedidosCelular({
    tiempoReal,
    puente: shell.puente,
    versionApp: async () => "1.27.0",
    plataforma: () => "linux-x64",
    cola,
    biblioteca: {
      owned: () => [...owned],
      add: vi.fn(async (s: string) => void owned.add(s)),
      isInstalled: (s: string) => instalados.find((i) => i.gameId === s),
    },
    instalarVersionJam,
    permitido: (j) => !(o.ocultos ?? []).includes(j.id),
    modo: () => o.modo ?? "sin_preguntar",
    installDir: async () => "/juegos",
    usuarioId: () => "u1",
    hayJuegoCorriendo: () => o.corriendo === true,
    textos: () => textosCelular.es,
  });
  const parar = pedidos.iniciar(() => CATALOGO);
  const respuestas = () => enviados.filter((m) => m.tipo === "remoto_respuesta");
  const pedir = async (id: string, accion: string, slug: string, extra: Record<string, unknown> = {}) => {
    llegar({ tipo: "remoto_pedido", pedido: { id, accion, juego: { slug }, ...extra } });
    await vaciar();
  };
  return { shell, pedidos, llegar, enviados, respuestas, pedir, cola, lista, owned, instalarVersionJam, parar };
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("the connection", () => {
  it("introduces the computer, then sends the queue and the update notices that waited", async () => {
    const m = montar();
    m.pedidos.avisarActualizacion("astro", "3");
    m.lista.set([entrada("astro", { speed: 2.6 })]);
    expect(m.enviados).toEqual([]);
    m.llegar({ tipo: "listo" });
    await vaciar();
    expect(m.enviados).toEqual([
      { tipo: "remoto_hola", nombre: "MI-PC", version: "1.27.0", sistema: "linux-x64" },
      {
        tipo: "remoto_estado",
        descargas: [
          {
            juego: "astro",
            titulo: "astro",
            fase: "downloading",
            bajado: 10,
            total: 100,
            velocidad: 3,
            automatica: false,
          },
        ],
      },
      { tipo: "remoto_aviso", aviso: "actualizacion", juego: "astro", version: "3" },
    ]);
  });

  it("a connection already up when it starts is introduced at once; a failing computer name is empty", async () => {
    const m = montar({
      conectado: true,
      respuestas: {
        nombre_equipo: () => {
          throw "no";
        },
      },
    });
    await vaciar();
    expect(m.enviados[0]).toEqual({ tipo: "remoto_hola", nombre: "", version: "1.27.0", sistema: "linux-x64" });
  });

  it("the queue is sent only when it changed, at most once a second; review builds and entries past ten are left out", async () => {
    vi.useFakeTimers();
    const m = montar();
    m.llegar({ tipo: "listo" });
    await vi.advanceTimersByTimeAsync(0);
    const estados = () => m.enviados.filter((e) => e.tipo === "remoto_estado");
    expect(estados()).toHaveLength(1);
    m.lista.set([entrada("a")]);
    m.lista.set([entrada("a"), entrada("rev:1", { review: { plan: async () => planDe("rev:1"), done: () => {} } })]);
    expect(estados()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(estados()).toHaveLength(2);
    expect(estados()[1].descargas).toEqual(estadoParaCelular([entrada("a")]));
    m.lista.set([...m.lista.get()]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(estados()).toHaveLength(2);
    const muchas = Array.from({ length: 12 }, (_, i) => entrada(`j${i}`));
    expect(estadoParaCelular([entrada("rev:9"), ...muchas]).map((e) => e.juego)).toEqual(
      muchas.slice(0, 10).map((e) => e.gameId),
    );
  });

  it("finished installs are announced once; automatic updates never", async () => {
    const m = montar();
    m.llegar({ tipo: "listo" });
    await vaciar();
    m.lista.set([entrada("a", { phase: "done" }), entrada("b", { phase: "done", automatica: true })]);
    m.lista.set([...m.lista.get()]);
    expect(m.enviados.filter((e) => e.tipo === "remoto_aviso")).toEqual([
      { tipo: "remoto_aviso", aviso: "terminada", juego: "a" },
    ]);
  });
});

describe("requests from the phone", () => {
  it.each<[string, string, string, Record<string, unknown>, Record<string, unknown>]>([
    ["an unknown action", "borrar", "astro", {}, { resultado: "error", mensaje: "Acción desconocida: borrar." }],
    ["a pause without a download", "pausar", "astro", {}, { resultado: "error", mensaje: "Esa descarga ya no está." }],
    [
      "a title unknown here",
      "instalar",
      "otro",
      {},
      { resultado: "no_disponible", mensaje: "No hay versión para esta PC." },
    ],
    [
      "a title coming soon",
      "instalar",
      "pronto",
      {},
      { resultado: "no_disponible", mensaje: "No hay versión para esta PC." },
    ],
    [
      "a Windows title",
      "instalar",
      "ventanas",
      {},
      { resultado: "no_disponible", mensaje: "No hay versión para esta PC." },
    ],
    [
      "a jam version that does not exist here",
      "instalar",
      "astro",
      { versionJam: true },
      { resultado: "no_disponible", mensaje: "No hay versión de la jam para esta PC." },
    ],
    ["an installed title", "instalar", "instalado", {}, { resultado: "ya_instalado" }],
    [
      "a title parental control hides",
      "instalar",
      "oculto",
      {},
      { resultado: "no_disponible", mensaje: "No hay versión para esta PC." },
    ],
  ])("%s is refused without touching downloads", async (_c, accion, slug, extra, respuesta) => {
    const m = montar({ ocultos: ["oculto"] });
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", accion, slug, extra);
    expect(m.respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", ...respuesta }]);
    expect([m.cola.install, m.cola.pause, m.cola.resume, m.cola.cancel].map((f) => f.mock.calls.length)).toEqual([
      0, 0, 0, 0,
    ]);
    expect(m.pedidos.pregunta()).toBeNull();
  });

  it.each<[string, "pause" | "resume" | "cancel"]>([
    ["pausar", "pause"],
    ["reanudar", "resume"],
    ["cancelar", "cancel"],
  ])("%s acts on the download and answers hecho", async (accion, metodo) => {
    const m = montar();
    m.llegar({ tipo: "listo" });
    m.lista.set([entrada("astro")]);
    await m.pedir("p1", accion, "astro");
    expect(m.cola[metodo]).toHaveBeenCalledWith("astro");
    expect(m.respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", resultado: "hecho" }]);
  });

  it.each<[string, ModoCelular, number | null, Record<string, unknown>]>([
    [
      "a download in the queue",
      "sin_preguntar",
      null,
      { resultado: "ya_instalado", mensaje: "Ya se está descargando." },
    ],
    ["the setting off", "desactivado", null, { resultado: "desactivado" }],
    ["10 GiB with 10.4 GiB free", "sin_preguntar", 10.4 * GIB, { resultado: "sin_espacio" }],
  ])("%s", async (caso, modo, libre, respuesta) => {
    const m = montar({ modo, libre });
    m.llegar({ tipo: "listo" });
    if (caso.startsWith("a download")) m.lista.set([entrada("grande", { phase: "paused" })]);
    await m.pedir("p1", "instalar", "grande");
    expect(m.respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", ...respuesta }]);
    expect(m.cola.install).not.toHaveBeenCalled();
  });

  it.each<[number, number | null, boolean]>([
    [10 * GIB, 10.4 * GIB, false],
    [10 * GIB, 10.5 * GIB, true],
    [GIB, GIB + 199 * MIB, false],
    [GIB, GIB + 200 * MIB, true],
    [GIB, null, true],
    [0, 0, true],
  ])("%d bytes with %s free fit: %s", (tamano, libre, esperado) => {
    expect(cabe(tamano, libre)).toBe(esperado);
  });

  it("a trusted phone installs at once with a notice; its title is added to the library", async () => {
    const m = montar();
    m.pedidos.vincular({ id: "cel-1", nombre: "Moto" });
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "grande", { celular: { id: "cel-1", nombre: "Moto" } });
    expect(m.owned.has("grande")).toBe(true);
    expect(m.cola.install).toHaveBeenCalledTimes(1);
    expect(m.respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", resultado: "aceptado" }]);
    expect(m.pedidos.instalando()).toEqual([{ pedido: "p1", juego: "grande", titulo: "GRANDE", celular: "Moto" }]);
    // The same request again is not handled twice.
    await m.pedir("p1", "instalar", "grande", { celular: { id: "cel-1", nombre: "Moto" } });
    expect(m.respuestas()).toHaveLength(1);
    await m.pedidos.cancelarInstalacion("p1");
    expect(m.cola.cancel).toHaveBeenCalledWith("grande");
    expect(m.pedidos.instalando()).toEqual([]);
  });

  it.each<[string, ModoCelular, Record<string, unknown> | undefined, boolean, "confiar" | "confirmar"]>([
    ["a trusted phone with the setting to ask", "preguntar", { id: "cel-1", nombre: "Moto" }, true, "confirmar"],
    ["a new phone", "sin_preguntar", { id: "cel-2", nombre: "Nuevo" }, false, "confiar"],
    ["a request without a phone id", "sin_preguntar", { nombre: "Sin id" }, false, "confirmar"],
  ])("%s opens a question", async (_c, modo, celular, confiado, tipo) => {
    const m = montar({ modo });
    if (confiado) m.pedidos.vincular({ id: "cel-1", nombre: "Moto" });
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "astro", celular ? { celular } : {});
    expect(m.pedidos.pregunta()).toMatchObject({ pedido: "p1", tipo });
    expect(m.respuestas()).toEqual([]);
    expect(m.shell.de("mostrar_ventana")).toHaveLength(1);
  });

  it("trusting a phone remembers it and installs; a request without an id never adds a phone", async () => {
    const m = montar();
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "astro", { celular: { id: "cel-2", nombre: "Nuevo" } });
    await m.pedidos.aceptar("p1");
    expect(m.pedidos.celulares().map((c) => c.id)).toEqual(["cel-2"]);
    expect(m.respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", resultado: "aceptado" }]);
    expect(m.pedidos.instalando()).toHaveLength(1);

    m.lista.set([]);
    await m.pedir("p2", "instalar", "astro", { celular: { nombre: "Sin id" } });
    await m.pedidos.aceptar("p2");
    expect(m.pedidos.celulares().map((c) => c.id)).toEqual(["cel-2"]);
    expect(m.pedidos.instalando()).toHaveLength(1);
  });

  it("declining answers rechazado; a request settled elsewhere closes the question without an answer", async () => {
    const m = montar({ modo: "preguntar" });
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "astro");
    m.pedidos.rechazar("p1");
    await m.pedir("p2", "instalar", "astro");
    m.llegar({ tipo: "remoto_resuelto", pedido: "p2" });
    expect(m.pedidos.pregunta()).toBeNull();
    expect(m.respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", resultado: "rechazado" }]);
    expect(m.cola.install).not.toHaveBeenCalled();
  });

  it("a request that arrives while a question is open waits its turn; each gets its own answer", async () => {
    const m = montar({ modo: "preguntar" });
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "astro");
    await m.pedir("p2", "instalar", "astro");
    await m.pedir("p3", "instalar", "astro");
    expect(m.pedidos.pregunta()).toMatchObject({ pedido: "p1" });
    m.llegar({ tipo: "remoto_resuelto", pedido: "p2" });
    m.pedidos.rechazar("p1");
    expect(m.pedidos.pregunta()).toMatchObject({ pedido: "p3" });
    m.pedidos.rechazar("p3");
    expect(m.pedidos.pregunta()).toBeNull();
    expect(m.respuestas()).toEqual([
      { tipo: "remoto_respuesta", pedido: "p1", resultado: "rechazado" },
      { tipo: "remoto_respuesta", pedido: "p3", resultado: "rechazado" },
    ]);
  });

  it.each<[string, (m: ReturnType<typeof montar>) => Promise<void>]>([
    ["a second click on Instalar", (m) => m.pedidos.aceptar("p1")],
    ["a second click on No", async (m) => m.pedidos.rechazar("p1")],
  ])("%s meant for an answered question never answers the next one", async (_c, segunda) => {
    const m = montar({ modo: "preguntar" });
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "astro");
    await m.pedir("p2", "instalar", "grande");
    await m.pedidos.aceptar("p1");
    expect(m.pedidos.pregunta()).toMatchObject({ pedido: "p2" });
    await segunda(m);
    await vaciar();
    expect(m.pedidos.pregunta()).toMatchObject({ pedido: "p2" });
    expect(m.respuestas()).toEqual([{ tipo: "remoto_respuesta", pedido: "p1", resultado: "aceptado" }]);
    expect(m.cola.install).toHaveBeenCalledTimes(1);
  });

  it("a removed phone is no longer trusted: its next request asks again", async () => {
    const m = montar();
    m.pedidos.vincular({ id: "cel-1", nombre: "Moto" });
    m.pedidos.vincular({ id: "cel-2", nombre: "Otro" });
    m.pedidos.quitar("cel-1");
    expect(m.pedidos.celulares().map((c) => c.id)).toEqual(["cel-2"]);
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "astro", { celular: { id: "cel-1", nombre: "Moto" } });
    expect(m.pedidos.pregunta()).toMatchObject({ pedido: "p1", tipo: "confiar" });
    expect(m.cola.install).not.toHaveBeenCalled();
  });

  it("stopping forgets the trusted phones, so the next session does not see them", () => {
    const m = montar();
    m.pedidos.vincular({ id: "cel-1", nombre: "Moto" });
    expect(m.pedidos.celulares().map((c) => c.id)).toEqual(["cel-1"]);
    m.parar();
    expect(m.pedidos.celulares()).toEqual([]);
  });

  it("while a game runs the question comes as a desktop notification instead of the window", async () => {
    const m = montar({ modo: "preguntar", corriendo: true });
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "astro", { versionJam: false });
    expect(m.shell.de("notificar")).toEqual([
      {
        titulo: "Pedido desde tu celular",
        texto: "¿Instalar ASTRO en esta PC? Abrí Velquora para confirmarlo.",
        accion: "pc",
      },
    ]);
    expect(m.shell.de("mostrar_ventana")).toEqual([]);
  });

  it("a jam request installs the jam version", async () => {
    const m = montar();
    m.pedidos.vincular({ id: "cel-1", nombre: "Moto" });
    m.llegar({ tipo: "listo" });
    await m.pedir("p1", "instalar", "jam", { versionJam: true, celular: { id: "cel-1", nombre: "Moto" } });
    expect(m.instalarVersionJam).toHaveBeenCalledTimes(1);
    expect(m.cola.install).not.toHaveBeenCalled();
  });
});
