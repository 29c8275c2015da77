import { afterEach, describe, expect, it, vi } from "vitest";
import { crearActualizacionesJuegos, versionesJam } from "../../../../src/juegos/actualizaciones/actualizacionesJuegos";
import type { InstalledGame } from "../../../../src/juegos/comun/biblioteca";
import {
  type ArchivoManifiesto,
  type DownloadPlan,
  type GameManifest,
  type Motivo,
} from "../../../../src/juegos/comun/catalogo";
import { crearColaDescargas } from "../../../../src/juegos/comun/colaDescargas";
import { crearJuegosEnCurso } from "../../../../src/juegos/comun/juegosEnCurso";
import { crearConflictosJuegos } from "../../../../src/juegos/comun/conflictosJuegos";
import { crearEstado } from "../../../../src/nucleo/emisor";
import { tamanoActualizacion } from "../../../../src/textos/formato";
import { clienteFalso } from "../../../clienteFalso";
import { crearShellJuegos, juegoDe, vaciar } from "../falsos";
import { textosJuegos } from "../../../../src/juegos/comun/textosJuegos";
import { textosActualizaciones } from "../../../../src/juegos/actualizaciones/textosActualizaciones";

const archivo = (path: string, sha: string, size = 100): ArchivoManifiesto => ({
  path,
  sha256: sha.repeat(64).slice(0, 64),
  size,
  storedSize: size / 2,
});

// Version 1 on disk; version 2 changes one file and adds another.
const V1 = [archivo("bin/juego", "a"), archivo("datos/mapa", "b"), archivo("LEEME", "c")];
const V2 = [archivo("bin/juego", "a"), archivo("datos/mapa", "d", 300), archivo("LEEME", "c"), archivo("nuevo", "e")];

const instalado = (slug: string, extra: Partial<InstalledGame> = {}): InstalledGame => ({
  gameId: slug,
  version: "1",
  installDir: `/juegos/${slug}`,
  exePath: `/juegos/${slug}/bin/juego`,
  installedAt: "2026-01-01T00:00:00Z",
  launchArgs: [],
  savesDir: null,
  ...extra,
});

/**
 * A world with disks: each game folder holds files by digest, the shell compares them with a manifest
 * as the real one does (by path and digest), and an install that completes writes the plan's files.
 */
function montar(
  o: {
    manifiestos?: Record<string, GameManifest | (() => GameManifest)>;
    instalados?: InstalledGame[];
    automaticas?: boolean;
    poseidos?: string[];
  } = {},
) {
  const discos = new Map<string, Map<string, string>>([
    ["/juegos/astro", new Map(V1.map((f) => [f.path, f.sha256]))],
    ["/juegos/nube", new Map(V1.map((f) => [f.path, f.sha256]))],
  ]);
  const manifiestos: Record<string, GameManifest | (() => GameManifest)> = o.manifiestos ?? {
    astro: { version: "2", files: V2 },
  };
  const manifiesto = (slug: string, version?: string | null) => {
    const m = (version ? manifiestos[`${slug}@${version}`] : undefined) ?? manifiestos[slug];
    if (!m) throw new Error(`sin manifiesto de ${slug}`);
    return typeof m === "function" ? m() : m;
  };
  const shell = crearShellJuegos({
    cambios_instalacion: ({ dir, archivos }) => {
      const disco = discos.get(dir) ?? new Map();
      const cambiados = archivos.filter((a) => disco.get(a.path) !== a.sha256);
      return {
        rutas: cambiados.map((a) => a.path),
        bytes: cambiados.reduce((s, a) => s + (a.storedSize ?? a.size), 0),
      };
    },
    delete_partial_install: () => null,
    launch_game: () => 1,
  });
  const registro = crearEstado<readonly InstalledGame[]>(o.instalados ?? [instalado("astro")]);
  const owned = new Set(o.poseidos ?? ["astro", "nube"]);
  const biblioteca = {
    owned: () => [...owned],
    add: vi.fn(async (s: string) => void owned.add(s)),
    refresh: vi.fn(async () => {}),
    installed: registro.get,
    isInstalled: (s: string) => registro.get().find((e) => e.gameId === s),
    saveInstalled: vi.fn(async (e: InstalledGame) => {
      registro.set([...registro.get().filter((x) => x.gameId !== e.gameId), e]);
    }),
  };
  const planes: { slug: string; version?: string; paths?: string[]; motivo: Motivo }[] = [];
  const catalogo = {
    getManifest: vi.fn(async (slug: string, version?: string | null) => manifiesto(slug, version)),
    plan: async (slug: string, p: { version?: string; paths?: string[]; motivo: Motivo }): Promise<DownloadPlan> => {
      planes.push({ slug, ...(p.version ? { version: p.version } : {}), paths: p.paths, motivo: p.motivo });
      const m = manifiesto(slug, p.version);
      const files = m.files
        .filter((f) => !p.paths || p.paths.includes(f.path))
        .map((f) => ({ ...f, url: `https://s/${f.path}`, compression: "raw", storedSize: f.storedSize ?? f.size }));
      return { version: m.version, executable: "bin/juego", downloadSize: 0, files, links: [] };
    },
    descargaTerminada: () => {},
  };
  const cola = crearColaDescargas({
    puente: shell.puente,
    catalogo,
    biblioteca,
    ajustes: { installDir: async () => "/juegos", limiteMBs: () => 0 },
    textos: () => textosJuegos.es,
  });
  cola.iniciar();
  const enCurso = crearEstado<ReadonlySet<string>>(new Set());
  const avisos: string[] = [];
  const celular: string[] = [];
  let automaticas = o.automaticas ?? false;
  const actualizaciones = crearActualizacionesJuegos({
    puente: shell.puente,
    catalogo,
    biblioteca,
    cola,
    plataforma: () => "linux-x64",
    juegos: { estaJugando: (s) => enCurso.get().has(s), running: enCurso.get, subscribe: enCurso.subscribe },
    automaticas: () => automaticas,
    avisar: (t) => void avisos.push(t),
    avisarCelular: (s, v) => void celular.push(`${s}@${v}`),
    textos: () => textosActualizaciones.es,
  });
  /** Lets the shell's pending install of a game end as told; a completed one writes the files. */
  async function terminarInstalacion(resultado: "completed" | "paused" | Error) {
    await vaciar();
    const i = shell.instalaciones.shift();
    if (!i) throw new Error("no install is running");
    if (resultado instanceof Error) i.rechazar(resultado);
    else {
      if (resultado === "completed") {
        const disco = discos.get(i.args.dest)!;
        for (const f of i.args.files) disco.set(f.path, f.sha256);
      }
      i.resolver(resultado);
    }
    await vaciar();
  }
  return {
    shell,
    actualizaciones,
    cola,
    biblioteca,
    registro,
    discos,
    planes,
    avisos,
    celular,
    enCurso,
    manifiestos,
    terminarInstalacion,
    automaticasA: (v: boolean) => (automaticas = v),
  };
}

afterEach(() => vi.useRealTimers());

describe("finding updates", () => {
  it("only the changed files, their stored size, and the mandatory flag", async () => {
    const m = montar({ manifiestos: { astro: { version: "2", files: V2, obligatoria: true } } });
    await m.actualizaciones.buscar();
    expect(m.actualizaciones.de("astro")).toEqual({
      gameId: "astro",
      version: "2",
      bytes: 200,
      rutas: ["datos/mapa", "nuevo"],
      obligatoria: true,
    });
    // The shell is asked with every file of the manifest, the stored size defaulting to the size.
    expect(m.shell.de("cambios_instalacion")[0]).toEqual({
      dir: "/juegos/astro",
      archivos: V2.map((f) => ({ path: f.path, sha256: f.sha256, size: f.size, storedSize: f.storedSize })),
    });
  });

  it.each<[string, Partial<InstalledGame>, GameManifest]>([
    ["pinned to a jam version", { versionFija: "0.9" }, { version: "2", files: V2 }],
    ["the same version apart from blanks", { version: " 2 " }, { version: "2", files: V2 }],
    ["no installed version", { version: "" }, { version: "2", files: V2 }],
    ["no published version", {}, { version: " ", files: V2 }],
  ])("nothing for an entry %s", async (_caso, entrada, manifiesto) => {
    const m = montar({ instalados: [instalado("astro", entrada)], manifiestos: { astro: manifiesto } });
    await m.actualizaciones.buscar();
    expect(m.actualizaciones.pendientes().size).toBe(0);
    expect(m.avisos).toEqual([]);
  });

  it("a game whose check fails is left out; the others are still found", async () => {
    const m = montar({
      instalados: [instalado("roto"), instalado("astro")],
      manifiestos: { astro: { version: "2", files: V2 } },
    });
    await m.actualizaciones.buscar();
    expect([...m.actualizaciones.pendientes().keys()]).toEqual(["astro"]);
  });

  it("each update is announced once; a newer version is announced and the toast counts every pending one", async () => {
    const m = montar({
      instalados: [instalado("astro"), instalado("nube")],
      manifiestos: { astro: { version: "2", files: V2 }, nube: { version: "1", files: V1 } },
    });
    await m.actualizaciones.buscar();
    expect(m.avisos).toEqual(["Hay actualizaciones para 1 juego"]);
    await m.actualizaciones.buscar();
    expect(m.avisos).toHaveLength(1);
    m.manifiestos.nube = { version: "2", files: V2 };
    await m.actualizaciones.buscar();
    expect(m.avisos).toEqual(["Hay actualizaciones para 1 juego", "Hay actualizaciones para 2 juegos"]);
    m.manifiestos.astro = { version: "3", files: V2 };
    await m.actualizaciones.buscar();
    expect(m.avisos[m.avisos.length - 1]).toBe("Hay actualizaciones para 2 juegos");
    expect(m.celular).toEqual(["astro@2", "nube@2", "astro@3"]);
  });

  it("a check while one runs joins it", async () => {
    const m = montar();
    await Promise.all([m.actualizaciones.buscar(), m.actualizaciones.buscar()]);
    expect(m.shell.de("cambios_instalacion")).toHaveLength(1);
  });

  it("checks at start and every 30 minutes, until stopped", async () => {
    vi.useFakeTimers();
    const m = montar();
    const parar = m.actualizaciones.iniciar(() => []);
    await vi.advanceTimersByTimeAsync(0);
    expect(m.shell.de("cambios_instalacion")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(29 * 60_000);
    expect(m.shell.de("cambios_instalacion")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(m.shell.de("cambios_instalacion")).toHaveLength(2);
    parar();
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(m.shell.de("cambios_instalacion")).toHaveLength(2);
    expect(m.actualizaciones.pendientes().size).toBe(0);
  });
});

describe("running an update", () => {
  it("fetches only the changed files into the installed folder, then registers the new version", async () => {
    const m = montar();
    m.actualizaciones.iniciar(() => [juegoDe({ slug: "astro", title: "Astro" })]);
    await vaciar();
    const hecho = m.actualizaciones.actualizar("astro");
    await m.terminarInstalacion("completed");
    await hecho;
    expect(m.planes).toEqual([{ slug: "astro", paths: ["datos/mapa", "nuevo"], motivo: "actualizacion" }]);
    const instalaciones = m.shell.de("install_files") as { dest: string; files: { path: string }[] }[];
    expect(instalaciones.map((i) => [i.dest, i.files.map((f) => f.path)])).toEqual([
      ["/juegos/astro", ["datos/mapa", "nuevo"]],
    ]);
    expect(m.registro.get()).toMatchObject([{ gameId: "astro", version: "2", title: "Astro" }]);
    expect(m.actualizaciones.de("astro")).toBeNull();
    // A second look finds nothing left to fetch.
    await m.actualizaciones.buscar();
    expect(m.actualizaciones.pendientes().size).toBe(0);
  });

  it("a new version whose files are all unchanged only changes the registered version", async () => {
    const m = montar({ manifiestos: { astro: { version: "1.1", files: V1 } } });
    await m.actualizaciones.buscar();
    await m.actualizaciones.actualizar("astro");
    expect(m.shell.de("install_files")).toEqual([]);
    expect(m.registro.get()).toEqual([{ ...instalado("astro"), version: "1.1" }]);
    expect(m.actualizaciones.de("astro")).toBeNull();
  });

  it.each<[string, "paused" | Error, string | null, string[]]>([
    ["fails", new Error("Sin espacio en el disco"), "Sin espacio en el disco", ["datos/mapa", "nuevo"]],
    ["is paused", "paused", null, ["datos/mapa", "nuevo"]],
  ])("when the update %s the installed version stays registered and playable", async (_c, fin, error, resto) => {
    const m = montar();
    await m.actualizaciones.buscar();
    const hecho = m.actualizaciones.actualizar("astro");
    const resultado = hecho.then(
      () => null,
      (e: unknown) => (e as Error).message,
    );
    await m.terminarInstalacion(fin);
    expect(await resultado).toBe(error);
    expect(m.registro.get()).toEqual([instalado("astro")]);
    expect(m.shell.de("delete_partial_install")).toEqual([]);
    expect(m.actualizaciones.de("astro")?.rutas).toEqual(resto);
  });

  it("an update paused here and finished from the downloads bar is no longer pending", async () => {
    const m = montar();
    await m.actualizaciones.buscar();
    const hecho = m.actualizaciones.actualizar("astro");
    await m.terminarInstalacion("paused");
    await hecho;
    expect(m.actualizaciones.de("astro")).not.toBeNull();
    m.cola.resume("astro");
    await m.terminarInstalacion("completed");
    expect(m.registro.get()[0].version).toBe("2");
    expect(m.actualizaciones.de("astro")).toBeNull();
    await m.actualizaciones.actualizar("astro");
    expect(m.shell.de("install_files")).toHaveLength(2);
  });

  it("a cancelled update keeps the folder and what already arrived; only the rest stays pending", async () => {
    const m = montar();
    await m.actualizaciones.buscar();
    const hecho = m.actualizaciones.actualizar("astro");
    await vaciar();
    // One file was already in place when the user cancelled.
    m.discos.get("/juegos/astro")!.set("nuevo", V2[3].sha256);
    await m.cola.cancel("astro");
    await m.terminarInstalacion("paused");
    await hecho;
    expect(m.shell.de("cancel_download")).toEqual([]);
    expect(m.shell.de("delete_partial_install")).toEqual([]);
    expect(m.cola.get("astro")).toBeUndefined();
    expect(m.registro.get()).toEqual([instalado("astro")]);
    expect(m.actualizaciones.de("astro")).toMatchObject({ rutas: ["datos/mapa"], bytes: 150 });
  });

  it("is refused while the game runs", async () => {
    const m = montar();
    await m.actualizaciones.buscar();
    m.enCurso.set(new Set(["astro"]));
    await expect(m.actualizaciones.actualizar("astro")).rejects.toThrow("Cerrá el juego antes de actualizarlo.");
    expect(m.shell.de("install_files")).toEqual([]);
  });

  it("a game not installed, or already current, has nothing to do", async () => {
    const m = montar({ manifiestos: { astro: { version: "1", files: V1 } } });
    await m.actualizaciones.actualizar("otro");
    await m.actualizaciones.actualizar("astro");
    expect(m.shell.de("install_files")).toEqual([]);
    expect(m.biblioteca.saveInstalled).not.toHaveBeenCalled();
  });
});

describe("automatic updates", () => {
  it.each([["astro"], ["otro"]])("wait while %s runs and start as soon as it closes", async (corriendo) => {
    const m = montar({ automaticas: true });
    m.enCurso.set(new Set([corriendo]));
    m.actualizaciones.iniciar(() => []);
    await vaciar();
    expect(m.shell.de("install_files")).toEqual([]);
    m.enCurso.set(new Set());
    await vaciar();
    expect(m.cola.get("astro")).toMatchObject({ automatica: true, motivo: "actualizacion" });
    await m.terminarInstalacion("completed");
    expect(m.registro.get()[0].version).toBe("2");
  });

  it("do nothing when the setting is off", async () => {
    const m = montar({ automaticas: false });
    m.actualizaciones.iniciar(() => []);
    await vaciar();
    m.enCurso.set(new Set(["x"]));
    await vaciar();
    expect(m.shell.de("install_files")).toEqual([]);
    expect(m.actualizaciones.de("astro")).not.toBeNull();
  });

  it("a failing automatic update is swallowed and shows as the queue entry's error", async () => {
    const m = montar({ automaticas: true });
    const buscado = m.actualizaciones.buscar();
    await m.terminarInstalacion(new Error("se cortó"));
    await buscado;
    expect(m.cola.get("astro")).toMatchObject({ phase: "error", error: "se cortó" });
    expect(m.registro.get()[0].version).toBe("1");
  });
});

describe("a pending mandatory version", () => {
  it("blocks playing with the installed version, online or offline", async () => {
    const shell = crearShellJuegos({ launch_game: () => 1, overlay_juego_iniciado: () => null });
    const pendientes: Record<string, { version: string; obligatoria: boolean }> = {
      astro: { version: "2.5", obligatoria: true },
      nube: { version: "3", obligatoria: false },
    };
    const juegos = crearJuegosEnCurso({
      puente: shell.puente,
      clienteApi: clienteFalso(() => ({ token: "t" })).clienteApi,
      apiUrl: () => "https://api",
      biblioteca: { isInstalled: (s) => instalado(s, { version: "2.0" }) },
      catalogo: { requiereConexion: () => false },
      conectividad: { offline: false },
      cola: { sesion: async () => true },
      conflictos: crearConflictosJuegos({ textos: () => textosJuegos.es, avisar: () => {} }),
      actualizacion: (s) => pendientes[s] ?? null,
      presencia: () => {},
      overlayActivo: () => false,
      marcarJuegoConOverlay: () => {},
      textos: () => textosJuegos.es,
    });
    await expect(juegos.play("astro")).rejects.toThrow(
      "La versión 2.5 es obligatoria: la instalada (2.0) ya no puede jugar online. Actualizá para seguir jugando.",
    );
    await juegos.play("nube");
    expect(shell.de("launch_game").map((l) => l.gameId)).toEqual(["nube"]);
  });
});

const conJam = (slug: string, versionJam: Record<string, string>) =>
  juegoDe({
    slug,
    title: slug.toUpperCase(),
    version: "2",
    platforms: ["linux-x64", "web"],
    jam: { slug: "jam-invierno", nombre: "Jam de invierno", versionJam },
  });

describe("the jam version", () => {
  const V09 = [archivo("bin/juego", "a"), archivo("datos/mapa", "f", 80), archivo("LEEME", "c")];
  const mundo = () =>
    montar({
      manifiestos: {
        astro: { version: "2", files: V2, executable: "bin/juego" },
        "astro@0.9": { version: "0.9", files: V09, executable: "bin/viejo" },
        "astro@1": { version: "1", files: V1, executable: "bin/juego" },
        nube: { version: "2", files: V2 },
      },
      poseidos: ["astro"],
    });

  it.each<[Record<string, string>, { pc: string | null; web: string | null }]>([
    [
      { "linux-x64": "1.0", web: "0.9" },
      { pc: "1.0", web: "0.9" },
    ],
    [{ windows: "1.0" }, { pc: null, web: null }],
    [{ "linux-x64": "" }, { pc: null, web: null }],
  ])("of %j on Linux is %j", (mapa, esperado) => {
    expect(versionesJam(conJam("a", mapa), "linux-x64")).toEqual(esperado);
  });

  it("is refused without one for this system, or while the game runs", async () => {
    const m = mundo();
    await expect(m.actualizaciones.instalarVersionJam(conJam("astro", { windows: "1" }))).rejects.toThrow(
      "Este juego no tiene versión de la jam para tu sistema.",
    );
    m.enCurso.set(new Set(["astro"]));
    await expect(m.actualizaciones.instalarVersionJam(conJam("astro", { "linux-x64": "0.9" }))).rejects.toThrow(
      "Cerrá el juego antes de cambiar de versión.",
    );
    expect(m.shell.de("cambios_instalacion")).toEqual([]);
  });

  it("a title not owned nor installed is added and installed pinned to the jam version", async () => {
    const m = mundo();
    await m.actualizaciones.instalarVersionJam(conJam("nube", { "linux-x64": "0.9" }));
    expect(m.biblioteca.add).toHaveBeenCalledWith("nube");
    expect(m.cola.get("nube")).toMatchObject({ version: "0.9", versionFija: "0.9", motivo: "instalacion" });
  });

  it("an installed copy fetches only the files that differ, is pinned, and is never offered an update", async () => {
    const m = mundo();
    const hecho = m.actualizaciones.instalarVersionJam(conJam("astro", { "linux-x64": "0.9" }));
    await m.terminarInstalacion("completed");
    await hecho;
    expect(m.biblioteca.add).not.toHaveBeenCalled();
    expect(m.planes).toEqual([{ slug: "astro", version: "0.9", paths: ["datos/mapa"], motivo: "actualizacion" }]);
    expect(m.registro.get()).toMatchObject([{ gameId: "astro", version: "0.9", versionFija: "0.9" }]);
    expect(m.actualizaciones.pendientes().size).toBe(0);
  });

  it("with no file to fetch only the registry changes: version, pin and the jam version's executable", async () => {
    const m = mundo();
    await m.actualizaciones.instalarVersionJam(conJam("astro", { "linux-x64": "1" }));
    expect(m.shell.de("install_files")).toEqual([]);
    expect(m.registro.get()).toEqual([
      { ...instalado("astro"), version: "1", versionFija: "1", exePath: "/juegos/astro/bin/juego" },
    ]);
  });

  it("a failed switch reports the queue's error and leaves the installed version as it was", async () => {
    const m = mundo();
    const hecho = m.actualizaciones.instalarVersionJam(conJam("astro", { "linux-x64": "0.9" }));
    const error = hecho.then(
      () => null,
      (e: unknown) => (e as Error).message,
    );
    await m.terminarInstalacion(new Error("disco lleno"));
    expect(await error).toBe("disco lleno");
    expect(m.registro.get()).toEqual([instalado("astro")]);
  });

  it("back to the latest: unpinned and updated; from a jam version equal to the latest only the pin goes", async () => {
    const m = mundo();
    m.registro.set([instalado("astro", { version: "0.9", versionFija: "0.9" })]);
    m.discos.get("/juegos/astro")!.set("datos/mapa", V09[1].sha256);
    const hecho = m.actualizaciones.volverALaUltima(conJam("astro", { "linux-x64": "0.9" }));
    await m.terminarInstalacion("completed");
    await hecho;
    expect(m.planes.map((p) => [p.version, p.paths])).toEqual([[undefined, ["datos/mapa", "nuevo"]]]);
    expect(m.registro.get()).toMatchObject([{ version: "2" }]);
    expect(m.registro.get()[0].versionFija).toBeUndefined();

    m.registro.set([instalado("astro", { version: "2", versionFija: "2" })]);
    await m.actualizaciones.volverALaUltima(conJam("astro", { "linux-x64": "2" }));
    expect(m.registro.get()).toEqual([instalado("astro", { version: "2" })]);
    expect(m.planes).toHaveLength(1);
  });
});

it.each<[number, boolean, string]>([
  [1, false, "1 KB"],
  [1536, false, "2 KB"],
  [1_048_576, false, "1,0 MB"],
  [5.25 * 1_048_576, true, "5.3 MB"],
  [12 * 1_048_576, false, "12 MB"],
  [12.44 * 1_048_576, true, "12.4 MB"],
  [1.5 * 1_073_741_824, false, "1,5 GB"],
  [20 * 1_073_741_824, true, "20 GB"],
])("the size of an update of %d bytes (English %s) reads %s", (bytes, ingles, texto) => {
  expect(tamanoActualizacion(bytes, ingles)).toBe(texto);
});
