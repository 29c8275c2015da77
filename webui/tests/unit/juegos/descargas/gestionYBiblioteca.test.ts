import { beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorApi } from "../../../../src/cuenta/clienteApi";
import { crearEstado } from "../../../../src/nucleo/emisor";
import { clienteFalso } from "../../../clienteFalso";
import { crearBibliotecaJuegos, type InstalledGame } from "../../../../src/juegos/comun/biblioteca";
import {
  accionPrincipal,
  filtrarYOrdenar,
  porcentaje,
  titulosDeBiblioteca,
  type AccionPrincipal,
} from "../../../../src/juegos/comun/bibliotecaVista";
import type { DownloadEntry, FinCorrida } from "../../../../src/juegos/comun/colaDescargas";
import { crearGestionJuegos } from "../../../../src/juegos/descargas/gestionJuegos";
import { progresoTotal } from "../../../../src/juegos/descargas/BarraDescargas";
import { formatoTamano, formatoVelocidad } from "../../../../src/textos/formato";
import { fallaShell, type Respuestas } from "../../../shellFalso";
import { crearShellJuegos, juegoDe, vaciar } from "../falsos";
import { textosDescargas } from "../../../../src/juegos/descargas/textosDescargas";

const NO_ES_INSTALACION = "La carpeta no es una instalación del launcher; no se borra.";

const juego = (slug: string, extra: Record<string, unknown> = {}) =>
  juegoDe({ slug, title: slug, version: "2", platforms: ["linux-x64"], ...extra });
const instalado = (slug: string, extra: Partial<InstalledGame> = {}): InstalledGame => ({
  gameId: slug,
  version: "1",
  installDir: `/juegos/${slug}`,
  exePath: `/juegos/${slug}/bin`,
  installedAt: "2026-01-01T00:00:00Z",
  launchArgs: [],
  savesDir: null,
  ...extra,
});
const entrada = (phase: DownloadEntry["phase"], extra: Partial<DownloadEntry> = {}) =>
  ({
    gameId: "a",
    title: "a",
    phase,
    downloaded: 50,
    total: 200,
    speed: 0,
    filesDone: 0,
    filesTotal: 0,
    ...extra,
  }) as DownloadEntry;

describe("verify and repair", () => {
  function montar(malos: string[], fin: FinCorrida = "hecho", error?: string) {
    const shell = crearShellJuegos({
      verificar_instalacion: (a) => {
        const archivos = a.archivos as unknown[];
        archivos.forEach((_, i) =>
          shell.disparar("verify-progress", { id: a.id, hechos: i + 1, total: archivos.length }),
        );
        return malos;
      },
      delete_partial_install: () => {
        throw fallaShell("no_es_instalacion", "La carpeta no es una instalación del launcher; no se borra.");
      },
      borrar_partidas: () => true,
      remove_installed: () => null,
    });
    const reparar = vi.fn(async () => fin);
    const olvidados: string[] = [];
    const gestion = crearGestionJuegos({
      puente: shell.puente,
      catalogo: {
        getManifest: async (_s: string, v?: string | null) => ({
          version: v ?? "2",
          files: [
            { path: "a", size: 1, sha256: "x" },
            { path: "b", size: 2, sha256: "y", storedSize: 9, exec: true },
          ],
        }),
      },
      biblioteca: {
        forgetInstalled: async (s: string) => void olvidados.push(s),
        remove: async () => {},
        isInstalled: (s: string) => (s === "a" ? instalado("a") : undefined),
      },
      cola: { get: () => (error ? entrada("error", { error }) : undefined), reparar },
      enCurso: (s) => s === "corriendo",
      textos: () => textosDescargas.es,
    });
    gestion.iniciar();
    return { shell, gestion, reparar, olvidados };
  }

  it("no bad file: done without touching the queue", async () => {
    const { shell, gestion, reparar } = montar([]);
    await gestion.verificar("A", instalado("a", { versionFija: "1.5" }));
    expect(gestion.verificacion()).toEqual({ gameId: "a", fase: "listo", hechos: 2, total: 2, malos: [] });
    expect(shell.de("verificar_instalacion")).toEqual([
      {
        id: "a",
        dir: "/juegos/a",
        archivos: [
          { path: "a", size: 1, sha256: "x" },
          { path: "b", size: 2, sha256: "y" },
        ],
      },
    ]);
    expect(reparar).not.toHaveBeenCalled();
  });

  it.each<[string, FinCorrida, string | undefined, Record<string, unknown>]>([
    ["a finished repair is done", "hecho", undefined, { fase: "listo", malos: ["b"] }],
    [
      "a paused repair is not done",
      "pausado",
      undefined,
      { fase: "error", mensaje: "La reparación quedó en pausa: reanudala en Descargas para terminarla." },
    ],
    ["a cancelled repair is not done", "cancelado", undefined, { fase: "error", mensaje: "Se canceló la reparación." }],
    ["a failed repair shows its error", "error", "disco lleno", { fase: "error", mensaje: "disco lleno" }],
    [
      "a failed repair without error",
      "error",
      "",
      { fase: "error", mensaje: "No se pudieron volver a bajar los archivos." },
    ],
  ])("%s", async (_c, fin, error, esperado) => {
    const { gestion, reparar } = montar(["b"], fin, error);
    await gestion.verificar("A", instalado("a", { versionFija: "1.5" }));
    expect(reparar).toHaveBeenCalledWith({ id: "a", title: "A", version: "1.5" }, "/juegos/a", ["b"], {
      versionFija: "1.5",
      motivo: "reparacion",
    });
    expect(gestion.verificacion()).toMatchObject(esperado);
  });

  it("a repair that ends badly after its dialog was closed reaches the caller instead", async () => {
    const { gestion, reparar } = montar(["b"], "cancelado");
    let soltar: (f: FinCorrida) => void = () => {};
    reparar.mockImplementationOnce(() => new Promise<FinCorrida>((r) => (soltar = r)));
    const verificando = gestion.verificar("A", instalado("a"));
    await vaciar();
    expect(gestion.verificacion()?.fase).toBe("reparando");
    gestion.cerrarVerificacion();
    soltar("cancelado");
    await expect(verificando).rejects.toThrow("Se canceló la reparación.");
    expect(gestion.verificacion()).toBeNull();
  });

  it("refuses to verify or uninstall a running game; uninstalls a folder without marker all the same", async () => {
    const { gestion, olvidados, shell } = montar([]);
    await expect(gestion.verificar("C", instalado("corriendo"))).rejects.toThrow(
      "Cerrá el juego antes de verificar los archivos.",
    );
    await expect(gestion.desinstalar("C", instalado("corriendo"), false)).rejects.toThrow(
      "Cerrá el juego antes de desinstalarlo.",
    );
    await gestion.desinstalar("A", instalado("a", { savesDir: "/casa/p" }), true);
    expect(olvidados).toEqual(["a"]);
    expect(shell.de("borrar_partidas")).toEqual([{ dir: "/casa/p" }]);
    await expect(gestion.quitarDeBiblioteca("A", "a")).rejects.toThrow("Desinstalalo primero.");
  });
});

describe("uninstall", () => {
  const folderGone = { delete_partial_install: () => null };
  it.each<[string, Respuestas, boolean, string | null, string[]]>([
    ["saves left alone", folderGone, false, null, ["a"]],
    ["saves deleted after the folder", { ...folderGone, borrar_partidas: () => true }, true, null, ["a"]],
    // The shell may not have the command: the folder is gone all the same, so the game is forgotten.
    ["saves command missing", folderGone, true, "Command borrar_partidas not found", ["a"]],
    [
      "folder not deleted",
      {
        delete_partial_install: () => {
          throw "Permiso denegado";
        },
      },
      true,
      "Permiso denegado",
      [],
    ],
    // A folder without the marker has nothing of ours: decided by the kind, whatever the text.
    [
      "not an install",
      { delete_partial_install: () => Promise.reject(fallaShell("no_es_instalacion", "otra redacción")) },
      false,
      null,
      ["a"],
    ],
    [
      "another kind with the same text",
      { delete_partial_install: () => Promise.reject(fallaShell("sistema", NO_ES_INSTALACION, 13)) },
      false,
      NO_ES_INSTALACION,
      [],
    ],
    [
      "a general failure with the same text",
      { delete_partial_install: () => Promise.reject(NO_ES_INSTALACION) },
      false,
      NO_ES_INSTALACION,
      [],
    ],
  ])("%s: the registry matches the disk", async (_c, respuestas, partidas, error, esperados) => {
    await desinstalarCon(respuestas, partidas, error, esperados, undefined);
  });

  it.each<[string, DownloadEntry["phase"], string | null, string[]]>([
    ["a finished download that has not left the bar yet is no obstacle", "done", null, ["a"]],
    ["a paused download is", "paused", "Hay una descarga de este juego en curso.", []],
    ["a failed download is", "error", "Hay una descarga de este juego en curso.", []],
  ])("%s", async (_c, fase, error, esperados) => {
    await desinstalarCon(folderGone, false, error, esperados, entrada(fase));
  });

  async function desinstalarCon(
    respuestas: Respuestas,
    partidas: boolean,
    error: string | null,
    esperados: string[],
    enCola: DownloadEntry | undefined,
  ) {
    const shell = crearShellJuegos(respuestas);
    const olvidados: string[] = [];
    const gestion = crearGestionJuegos({
      puente: shell.puente,
      catalogo: { getManifest: async () => ({ version: "1", files: [] }) },
      biblioteca: {
        forgetInstalled: async (s: string) => void olvidados.push(s),
        remove: async () => {},
        isInstalled: () => undefined,
      },
      cola: { get: () => enCola, reparar: async () => "hecho" as const },
      enCurso: () => false,
      textos: () => textosDescargas.es,
    });
    const fin = gestion.desinstalar("A", instalado("a", { savesDir: "/casa/partidas/a" }), partidas);
    if (error) await expect(fin).rejects.toThrow(error);
    else await fin;
    expect(olvidados).toEqual(esperados);
    expect(shell.de("delete_partial_install")).toEqual(enCola && enCola.phase !== "done" ? [] : [{ dir: "/juegos/a" }]);
  }
});

describe("the library store", () => {
  beforeEach(() => localStorage.clear());
  function montar(biblioteca: () => unknown, usuario: string | null = "u1") {
    const shell = crearShellJuegos({ get_installed: () => [instalado("inst")] });
    const { clienteApi, llamadas } = clienteFalso(() => biblioteca());
    const sesion = crearEstado<string | null>(usuario);
    const b = crearBibliotecaJuegos({
      puente: shell.puente,
      clienteApi,
      usuarioId: sesion.get,
      alCambiarSesion: sesion.subscribe,
    });
    return { b, clienteApi: llamadas, sesion };
  }

  const DE_U1 = [{ game: { slug: "a" } }, { game: { slug: "mio" }, licencia: "desarrollador" }];

  it.each([
    ["a sign-out", null],
    ["another user's sign-in", "u2"],
  ])("%s empties the owned list at once", async (_n, siguiente) => {
    const { b, sesion } = montar(() => DE_U1);
    await b.refresh();
    expect(b.estado()).toMatchObject({ owned: ["a", "mio"], propios: ["mio"] });
    sesion.set(siguiente);
    expect(b.estado()).toMatchObject({ owned: [], propios: [], installed: [instalado("inst")] });
  });

  it("a session found at start, before the store heard of it, is still cleared at sign-out", async () => {
    let usuario: string | null = null;
    const avisar = new Set<() => void>();
    const shell = crearShellJuegos({ get_installed: () => [] });
    const b = crearBibliotecaJuegos({
      puente: shell.puente,
      clienteApi: clienteFalso(() => DE_U1).clienteApi,
      usuarioId: () => usuario,
      alCambiarSesion: (o) => (avisar.add(o), () => avisar.delete(o)),
    });
    usuario = "u1";
    await b.refresh();
    usuario = null;
    for (const o of avisar) o();
    expect(b.owned()).toEqual([]);
  });

  it.each([
    ["a sign-out", null],
    ["another user's sign-in", "u2"],
  ])("an answer that arrives after %s is not given to whoever is signed in", async (_n, siguiente) => {
    let contestar: (v: unknown) => void = () => {};
    const { b, sesion, clienteApi } = montar(() => new Promise((r) => (contestar = r)));
    const refresco = b.refresh();
    await vi.waitFor(() => expect(clienteApi).toHaveBeenCalled());
    sesion.set(siguiente);
    contestar(DE_U1);
    await refresco;
    expect(b.estado()).toMatchObject({ owned: [], propios: [] });
  });

  it("signed out holds only what is installed; offline keeps what was owned plus everything installed", async () => {
    const fuera = montar(() => [], null);
    await fuera.b.refresh();
    expect(fuera.b.estado()).toMatchObject({ owned: [], installed: [instalado("inst")] });
    expect(fuera.clienteApi).not.toHaveBeenCalled();

    const { b } = montar(() => [{ game: { slug: "a" } }, { game: { slug: "mio" }, licencia: "desarrollador" }]);
    await b.refresh();
    expect(b.estado()).toMatchObject({ owned: ["a", "mio"], propios: ["mio"] });
    const offline = montar(() => Promise.reject(new ErrorApi(0, "x")));
    await offline.b.refresh();
    expect(offline.b.estado()).toMatchObject({ owned: ["a", "mio", "inst"], propios: ["mio"] });
    const falla = montar(() => Promise.reject(new ErrorApi(500, "x")));
    await expect(falla.b.refresh()).rejects.toThrow();
    expect(falla.b.installed()).toEqual([instalado("inst")]);
  });
});

describe("library listing and main button", () => {
  it("lists owned titles not coming soon and installed ones; favourites first, then the order", () => {
    const catalogo = [
      juego("b", { title: "Beta" }),
      juego("a", { title: "Alfa" }),
      juego("b", { title: "Beta repetido" }),
      juego("p", { title: "Pronto", comingSoon: true }),
      juego("i", { title: "Instalado", kind: "software" }),
      juego("x", { title: "Ajeno" }),
    ];
    const titulos = titulosDeBiblioteca(catalogo, ["a", "b", "p"], [instalado("i")]);
    expect(titulos.map((j) => j.title)).toEqual(["Beta", "Alfa", "Instalado"]);
    const orden = (o: Parameters<typeof filtrarYOrdenar>[1], fav: string[] = [], uso = {}) =>
      filtrarYOrdenar(titulos, o, [instalado("i")], fav, uso).map((j) => j.id);
    expect(orden({ orden: "nombre", soloInstalados: false, tipo: "todo" })).toEqual(["a", "b", "i"]);
    expect(orden({ orden: "instalados", soloInstalados: false, tipo: "todo" })).toEqual(["i", "a", "b"]);
    expect(orden({ orden: "recientes", soloInstalados: false, tipo: "todo" }, ["a"], { b: 10, a: 1 })).toEqual([
      "a",
      "b",
      "i",
    ]);
    expect(orden({ orden: "nombre", soloInstalados: true, tipo: "todo" })).toEqual(["i"]);
    expect(orden({ orden: "nombre", soloInstalados: false, tipo: "juego" })).toEqual(["a", "b"]);
  });

  it.each<[string, Partial<Parameters<typeof accionPrincipal>[0]>, Record<string, unknown>, AccionPrincipal]>([
    ["running", { enCurso: true, instalado: true }, {}, { tipo: "jugando" }],
    ["downloading", { entrada: entrada("downloading") }, {}, { tipo: "progreso", pct: 25 }],
    ["paused", { entrada: entrada("paused") }, {}, { tipo: "reanudar" }],
    ["error", { entrada: entrada("error") }, {}, { tipo: "reintentar" }],
    ["verifying", { entrada: entrada("verifying") }, {}, { tipo: "verificando" }],
    [
      "installed, offline, needs connection",
      { instalado: true, sinConexion: true },
      { requiresConnection: true },
      { tipo: "requiereConexion" },
    ],
    [
      "installed, update pending, online",
      { instalado: true, actualizacion: { version: "3", bytes: 10, obligatoria: false } },
      {},
      { tipo: "actualizar", actualizacion: { version: "3", bytes: 10, obligatoria: false } },
    ],
    [
      "installed, mandatory update pending, offline",
      { instalado: true, sinConexion: true, actualizacion: { version: "3", bytes: 10, obligatoria: true } },
      {},
      { tipo: "actualizarConConexion", actualizacion: { version: "3", bytes: 10, obligatoria: true } },
    ],
    [
      "installed, optional update pending, offline still plays",
      { instalado: true, sinConexion: true, actualizacion: { version: "3", bytes: 10, obligatoria: false } },
      {},
      { tipo: "jugar" },
    ],
    [
      "an update of a removed title does not count",
      { instalado: true, actualizacion: { version: "3", bytes: 10, obligatoria: true } },
      { unavailable: "eliminado" },
      { tipo: "jugar" },
    ],
    [
      "an update of a title no longer installed does not count",
      { actualizacion: { version: "3", bytes: 10, obligatoria: false } },
      {},
      { tipo: "instalar" },
    ],
    ["installed", { instalado: true }, {}, { tipo: "jugar" }],
    ["removed but installed still plays", { instalado: true }, { unavailable: "eliminado" }, { tipo: "jugar" }],
    ["removed", {}, { unavailable: "eliminado" }, { tipo: "eliminado" }],
    ["coming soon", {}, { comingSoon: true }, { tipo: "pronto" }],
    ["phone only", {}, { platforms: ["android"] }, { tipo: "celular" }],
    ["web and phone", {}, { platforms: ["android", "web"] }, { tipo: "web" }],
    ["offline install", { sinConexion: true }, {}, { tipo: "instalarSinConexion" }],
    ["install", {}, {}, { tipo: "instalar" }],
    ["no platforms is Windows only", {}, { platforms: [] }, { tipo: "noDisponible" }],
  ])("%s", (_c, estado, extra, esperado) => {
    const r = accionPrincipal({
      juego: juego("a", extra),
      enCurso: false,
      instalado: false,
      sinConexion: false,
      plataforma: "linux-x64",
      ...estado,
    });
    expect(r).toEqual(esperado);
  });
});

describe("download formats", () => {
  it.each([
    [0, "—"],
    [500, "0 KB"],
    [1_572_864, "1,5 MB"],
    [1_073_741_824, "1 GB"],
    [15 * 1_073_741_824, "15 GB"],
    [2.345 * 1_073_741_824, "2,35 GB"],
  ])("%i bytes are %s", (n, texto) => expect(formatoTamano(n)).toBe(texto));

  it("overall progress weighs entries by size; speed in MB/s", () => {
    expect(progresoTotal([entrada("downloading", { total: 10, downloaded: 5 }), entrada("done", { total: 0 })])).toBe(
      50,
    );
    expect(progresoTotal([])).toBe(0);
    expect(porcentaje(entrada("done", { total: 0 }))).toBe(100);
    expect(formatoVelocidad(2_621_440)).toBe("2,5 MB/s");
  });
});

it("the verify-progress event moves only the running verification of that game", async () => {
  const shell = crearShellJuegos({ verificar_instalacion: () => new Promise(() => {}) });
  const gestion = crearGestionJuegos({
    puente: shell.puente,
    catalogo: { getManifest: async () => ({ version: "1", files: [] }) },
    biblioteca: { forgetInstalled: async () => {}, remove: async () => {}, isInstalled: () => undefined },
    cola: { get: () => undefined, reparar: async () => "hecho" as const },
    enCurso: () => false,
    textos: () => textosDescargas.es,
  });
  gestion.iniciar();
  void gestion.verificar("A", instalado("a"));
  await vaciar();
  shell.disparar("verify-progress", { id: "otro", hechos: 5, total: 9 });
  shell.disparar("verify-progress", { id: "a", hechos: 3, total: 9 });
  expect(gestion.verificacion()).toMatchObject({ fase: "verificando", hechos: 3, total: 9 });
});
