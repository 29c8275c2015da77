import { afterEach, describe, expect, it, vi } from "vitest";
import type { InstalledGame } from "../../../../src/juegos/comun/biblioteca";
import type { DownloadPlan, Motivo } from "../../../../src/juegos/comun/catalogo";
import { textoEstado, textoVelocidad } from "../../../../src/juegos/descargas/BarraDescargas";
import {
  crearColaDescargas,
  limiteBps,
  partesPartidas,
  TEXTO_EN_CURSO,
} from "../../../../src/juegos/comun/colaDescargas";
import { crearShellJuegos, planDe, vaciar } from "../falsos";
import { textosJuegos } from "../../../../src/juegos/comun/textosJuegos";
import { textosDescargas } from "../../../../src/juegos/descargas/textosDescargas";
import { fallaShell } from "../../../shellFalso";

const VENCIDA = () => fallaShell("url_vencida", "URL_VENCIDA: 403 Forbidden", 403);

const JUEGO = { id: "astro", title: "Astro", sizeBytes: 1000, version: "1.0.0" };

function montar(
  opciones: {
    plan?: (slug: string, o: { paths?: string[]; motivo: Motivo }) => Promise<DownloadPlan>;
    mbs?: number;
  } = {},
) {
  const shell = crearShellJuegos({ delete_partial_install: () => null });
  const planes: { slug: string; version?: string; paths?: string[]; motivo: Motivo }[] = [];
  const informes: [string, string, Motivo][] = [];
  const registrados: InstalledGame[] = [];
  const catalogo = {
    plan: vi.fn(async (slug: string, o: { version?: string; paths?: string[]; motivo: Motivo }) => {
      planes.push({ slug, ...o });
      return opciones.plan ? opciones.plan(slug, o) : planDe(slug);
    }),
    descargaTerminada: (slug: string, version: string, motivo: Motivo) => void informes.push([slug, version, motivo]),
  };
  const cola = crearColaDescargas({
    puente: shell.puente,
    catalogo,
    biblioteca: { saveInstalled: async (e) => void registrados.push(e) },
    ajustes: { installDir: async () => "/juegos", limiteMBs: () => opciones.mbs ?? 0 },
    textos: () => textosJuegos.es,
  });
  cola.iniciar();
  return { shell, cola, planes, informes, registrados };
}

afterEach(() => vi.useRealTimers());

describe("a new install", () => {
  it("runs the plan through the shell, follows progress, then registers and reports the game", async () => {
    const { shell, cola, planes, informes, registrados } = montar({ mbs: 2.5 });
    cola.install(JUEGO);
    expect(cola.get("astro")).toMatchObject({ phase: "downloading", total: 1000, motivo: "instalacion" });
    await vaciar();
    expect(planes).toEqual([{ slug: "astro", version: undefined, paths: undefined, motivo: "instalacion" }]);
    expect(shell.de("install_files")).toEqual([
      { id: "astro", files: planDe("astro").files, dest: "/juegos/astro", limitBps: 2_621_440 },
    ]);
    expect(cola.get("astro")).toMatchObject({ total: 300, filesTotal: 2, version: "2.0.0" });

    shell.disparar("download-progress", {
      id: "astro",
      downloaded: 120,
      total: 300,
      speed: 50,
      filesDone: 1,
      filesTotal: 2,
      state: "verifying",
    });
    shell.disparar("download-progress", { id: "otro", downloaded: 1, total: 2, speed: 1, state: "downloading" });
    expect(cola.list()).toHaveLength(1);
    expect(cola.get("astro")).toMatchObject({ downloaded: 120, speed: 50, filesDone: 1, phase: "verifying" });

    shell.instalaciones[0].resolver("completed");
    await vaciar();
    expect(shell.de("finalizar_instalacion")).toEqual([
      { dest: "/juegos/astro", enlaces: [], ejecutables: ["bin/juego"] },
    ]);
    expect(registrados).toEqual([
      {
        gameId: "astro",
        version: "2.0.0",
        installDir: "/juegos/astro",
        exePath: "/juegos/astro/bin/juego",
        installedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT/),
        launchArgs: ["--rapido"],
        savesDir: null,
        title: "Astro",
      },
    ]);
    expect(informes).toEqual([["astro", "2.0.0", "instalacion"]]);
    expect(cola.get("astro")).toMatchObject({ phase: "done", downloaded: 300, speed: 0 });
  });

  it("drops a finished entry after 3 s, and installing again makes a new one", async () => {
    vi.useFakeTimers();
    const { shell, cola } = montar();
    cola.install(JUEGO);
    await vi.advanceTimersByTimeAsync(0);
    shell.instalaciones[0].resolver("completed");
    await vi.advanceTimersByTimeAsync(0);
    expect(cola.get("astro")?.phase).toBe("done");
    cola.install(JUEGO);
    expect(cola.get("astro")?.phase).toBe("downloading");
    await vi.advanceTimersByTimeAsync(3_000);
    expect(cola.get("astro")?.phase).toBe("downloading");
    shell.instalaciones[1].resolver("completed");
    await vi.advanceTimersByTimeAsync(2_999);
    expect(cola.get("astro")?.phase).toBe("done");
    await vi.advanceTimersByTimeAsync(1);
    expect(cola.get("astro")).toBeUndefined();
  });

  it("survives three expired sets of addresses with fresh plans and fails on the fourth", async () => {
    let n = 0;
    const { shell, cola, planes } = montar({ plan: async (slug) => planDe(slug, { version: `v${++n}` }) });
    cola.install(JUEGO);
    for (let i = 0; i < 4; i++) {
      await vaciar();
      shell.instalaciones[i].rechazar(VENCIDA());
    }
    await vaciar();
    expect(planes).toHaveLength(4);
    expect(shell.instalaciones).toHaveLength(4);
    // Only the files of a fresh plan are used; the entry keeps what the first plan said.
    expect(cola.get("astro")).toMatchObject({ phase: "error", error: "URL_VENCIDA: 403 Forbidden", version: "v1" });

    cola.resume("astro");
    for (let i = 4; i < 7; i++) {
      await vaciar();
      shell.instalaciones[i].rechazar(VENCIDA());
    }
    await vaciar();
    shell.instalaciones[7].resolver("completed");
    await vaciar();
    expect(cola.get("astro")?.phase).toBe("done");
  });

  // Fresh addresses are asked for by the failure's kind alone, whatever its text says.
  it.each([
    ["expired addresses", VENCIDA(), 2],
    ["expired addresses, in other words", fallaShell("url_vencida", "El servidor respondió 403 Forbidden", 403), 2],
    ["another kind with the same text", fallaShell("http", "URL_VENCIDA: 403 Forbidden", 403), 1],
    ["a general failure with the same text", "URL_VENCIDA: 403 Forbidden", 1],
  ])("%s: %s install calls before the answer", async (_caso, fallo, llamadas) => {
    const { shell, cola, planes } = montar();
    cola.install(JUEGO);
    await vaciar();
    shell.instalaciones[0].rechazar(fallo);
    await vaciar();
    expect(planes).toHaveLength(llamadas);
    expect(shell.instalaciones).toHaveLength(llamadas);
    if (llamadas === 1) expect(cola.get("astro")).toMatchObject({ phase: "error", error: expect.any(String) });
    else expect(cola.get("astro")?.phase).toBe("downloading");
  });

  it.each([
    [
      "a plan that fails",
      () => Promise.reject(new Error("Este juego no está en tu biblioteca.")),
      "Este juego no está en tu biblioteca.",
    ],
  ])("shows %s as the entry's error", async (_caso, plan, error) => {
    const { cola, shell } = montar({ plan });
    cola.install(JUEGO);
    await vaciar();
    expect(shell.instalaciones).toHaveLength(0);
    expect(cola.get("astro")).toMatchObject({ phase: "error", error });
  });

  // The shell's text is Spanish alone: a folder another user could change is told in the user's language.
  it("an install root or game folder another user could change is told with the folder", async () => {
    const { cola, shell } = montar();
    cola.install(JUEGO);
    await vaciar();
    shell.instalaciones[0].rechazar(fallaShell("carpeta_ajena", "Otros usuarios pueden modificar la carpeta /juegos"));
    await vaciar();
    expect(cola.get("astro")).toMatchObject({
      phase: "error",
      error: textosJuegos.es.folderOthers.replace("{c}", "/juegos/astro"),
    });
  });
});

describe("pause, resume and install while an entry exists", () => {
  it("a quick pause and resume never runs two installs of one game, and the second run finishes", async () => {
    const { shell, cola } = montar();
    cola.install(JUEGO);
    await vaciar();
    cola.pause("astro");
    expect(shell.de("pause_download")).toEqual([{ id: "astro" }]);
    shell.disparar("download-progress", { id: "astro", downloaded: 10, total: 300, speed: 9, state: "downloading" });
    expect(cola.get("astro")?.phase).toBe("paused");
    cola.resume("astro");
    await vaciar();
    expect(shell.instalaciones).toHaveLength(1);
    shell.instalaciones[0].resolver("paused");
    await vaciar();
    expect(shell.instalaciones).toHaveLength(2);
    expect(cola.get("astro")?.phase).toBe("downloading");
    shell.instalaciones[1].resolver("completed");
    await vaciar();
    expect(cola.get("astro")?.phase).toBe("done");
  });

  it("a pause while the plan is on its way keeps the shell from starting", async () => {
    let soltar: (p: DownloadPlan) => void = () => {};
    const { shell, cola } = montar({ plan: () => new Promise((r) => (soltar = r)) });
    cola.install(JUEGO);
    await vaciar();
    cola.pause("astro");
    soltar(planDe("astro"));
    await vaciar();
    expect(shell.instalaciones).toHaveLength(0);
    expect(cola.get("astro")?.phase).toBe("paused");
  });

  it("install resumes a paused entry, leaves a running one alone; late progress cannot revive an ended run", async () => {
    const { shell, cola } = montar();
    cola.install(JUEGO);
    await vaciar();
    cola.install(JUEGO);
    expect(shell.instalaciones).toHaveLength(1);
    shell.instalaciones[0].rechazar("El archivo bin/juego llegó dañado");
    await vaciar();
    shell.disparar("download-progress", { id: "astro", downloaded: 5, total: 300, speed: 1, state: "downloading" });
    expect(cola.get("astro")?.phase).toBe("error");
    cola.install(JUEGO);
    await vaciar();
    expect(shell.instalaciones).toHaveLength(2);
    expect(cola.get("astro")).toMatchObject({ phase: "downloading", error: undefined });
  });
});

describe("a server that keeps refusing", () => {
  it("shows retrying while the shell backs off, through a pause and resume, until data flows again", async () => {
    const { shell, cola } = montar();
    const tj = textosDescargas.es;
    const estado = () => [textoEstado(cola.get("astro")!, tj), textoVelocidad(cola.list(), tj)];
    const informe = (state: string, downloaded: number, speed: number) =>
      shell.disparar("download-progress", { id: "astro", downloaded, total: 300, speed, state });
    cola.install(JUEGO);
    await vaciar();
    informe("downloading", 30, 2_097_152);
    expect(estado()).toEqual(["10%", "2 MB/s"]);
    // The back-off of a refused request is reported as such, not as a transfer stuck at its last speed.
    informe("retrying", 30, 0);
    expect(estado()).toEqual(["Reintentando", "0 MB/s"]);

    cola.pause("astro");
    informe("retrying", 30, 0);
    expect(estado()).toEqual(["En pausa", "En pausa"]);
    cola.resume("astro");
    shell.instalaciones[0].resolver("paused");
    await vaciar();
    expect(shell.instalaciones).toHaveLength(2);
    informe("retrying", 30, 0);
    expect(estado()).toEqual(["Reintentando", "0 MB/s"]);
    informe("downloading", 150, 1_048_576);
    expect(estado()).toEqual(["50%", "1 MB/s"]);
  });
});

describe("cancel", () => {
  it("a paused new install: stop, delete the partial folder and drop the entry at once", async () => {
    const { shell, cola } = montar();
    cola.install(JUEGO);
    await vaciar();
    cola.pause("astro");
    shell.instalaciones[0].resolver("paused");
    await vaciar();
    await cola.cancel("astro");
    expect(shell.de("cancel_download")).toEqual([{ id: "astro", dest: "/juegos/astro" }]);
    expect(shell.de("delete_partial_install")).toEqual([{ dir: "/juegos/astro" }]);
    expect(cola.get("astro")).toBeUndefined();
  });

  it("a running install stays until the shell answers cancelled", async () => {
    const { shell, cola } = montar();
    cola.install(JUEGO);
    await vaciar();
    await cola.cancel("astro");
    expect(shell.de("cancel_download")).toEqual([{ id: "astro", dest: "/juegos/astro" }]);
    expect(cola.get("astro")).toBeDefined();
    shell.instalaciones[0].resolver("cancelled");
    await vaciar();
    expect(cola.get("astro")).toBeUndefined();
    expect(shell.de("delete_partial_install")).toEqual([]);
  });

  it.each<[string, Motivo]>([
    ["repair", "reparacion"],
    ["update", "actualizacion"],
  ])(
    "a running %s keeps the installed game: it is paused, never deleted, and not reported done",
    async (_c, motivo) => {
      const { shell, cola, registrados } = montar();
      const fin = cola.reparar(JUEGO, "/juegos/astro", ["datos/x"], { motivo });
      await vaciar();
      await cola.cancel("astro");
      expect(shell.de("pause_download")).toEqual([{ id: "astro" }]);
      shell.instalaciones[0].resolver("paused");
      await expect(fin).resolves.toBe("cancelado");
      expect(cola.get("astro")).toBeUndefined();
      expect(shell.de("cancel_download")).toEqual([]);
      expect(shell.de("delete_partial_install")).toEqual([]);
      expect(registrados).toEqual([]);
    },
  );

  it("a paused repair is dropped without touching its folder", async () => {
    const { shell, cola } = montar();
    const fin = cola.reparar(JUEGO, "/juegos/astro", ["datos/x"]);
    await vaciar();
    cola.pause("astro");
    shell.instalaciones[0].resolver("paused");
    await expect(fin).resolves.toBe("pausado");
    await cola.cancel("astro");
    expect(shell.nombres()).not.toContain("delete_partial_install");
    expect(cola.get("astro")).toBeUndefined();
  });
});

describe("repairs and updates", () => {
  it("fetch only the given paths into the folder; only an update is reported", async () => {
    const { shell, cola, planes, informes, registrados } = montar();
    expect(await cola.reparar(JUEGO, "/juegos/astro", [])).toBe("hecho");
    expect(cola.list()).toHaveLength(0);

    const reparacion = cola.reparar(JUEGO, "/juegos/astro", ["datos/x"], { versionFija: "1.5" });
    expect(cola.get("astro")).toMatchObject({
      total: 0,
      filesTotal: 1,
      gameDir: "/juegos/astro",
      motivo: "reparacion",
    });
    await expect(cola.reparar(JUEGO, "/juegos/astro", ["datos/x"])).rejects.toThrow(TEXTO_EN_CURSO);
    await vaciar();
    shell.instalaciones[0].resolver("completed");
    expect(await reparacion).toBe("hecho");
    expect(planes[0]).toEqual({ slug: "astro", version: "1.5", paths: ["datos/x"], motivo: "reparacion" });
    expect(registrados[0]).toMatchObject({ versionFija: "1.5", installDir: "/juegos/astro" });

    const actualizacion = cola.reparar(JUEGO, "/juegos/astro", ["bin/juego"], {
      motivo: "actualizacion",
      automatica: true,
    });
    await vaciar();
    shell.instalaciones[1].resolver("completed");
    expect(await actualizacion).toBe("hecho");
    expect(informes).toEqual([["astro", "2.0.0", "actualizacion"]]);
    expect(cola.hayManualActiva()).toBe(false);
  });

  it("a paused entry refuses a repair with the in-progress text", async () => {
    const { shell, cola } = montar();
    cola.install(JUEGO);
    await vaciar();
    cola.pause("astro");
    shell.instalaciones[0].resolver("paused");
    await vaciar();
    await expect(cola.reparar(JUEGO, "/juegos/astro", ["x"])).rejects.toThrow(TEXTO_EN_CURSO);
  });
});

describe("plan values", () => {
  it.each([
    [null, null],
    [{ base: "juego", ruta: "Saves" }, null],
    [{ base: "otra", ruta: "Saves" }, null],
    [{ base: "documentos", ruta: "  " }, null],
    [{ base: "localappdata", ruta: ".." }, null],
    [{ base: "localappdata", ruta: "./" }, null],
    [{ base: "localappdata", ruta: "x/.." }, "/casa/datosLocales/x"],
    [{ base: "documentos", ruta: "Saves\\..\\x" }, "/casa/documentos/Saves/x"],
    [{ base: "appdata", ruta: "Estudio//Juego/" }, "/casa/datosLocales/Estudio/Juego"],
  ])("saves folder %j registers %s", async (savesFolder, esperado) => {
    const { shell, cola, registrados } = montar({ plan: async (s) => planDe(s, { savesFolder }) });
    cola.install(JUEGO);
    await vaciar();
    shell.instalaciones[0].resolver("completed");
    await vaciar();
    expect(registrados[0].savesDir).toBe(esperado);
  });

  it("speed limits become whole bytes per second, none at 0 or below", () => {
    expect([limiteBps(0), limiteBps(-3), limiteBps(2.5), limiteBps(0.0000001)]).toEqual([0, 0, 2_621_440, 0]);
    expect(partesPartidas("a/./b/../c")).toEqual(["a", "b", "c"]);
  });

  it("a plan without an executable registers the game folder itself", async () => {
    const { shell, cola, registrados } = montar({ plan: async (s) => planDe(s, { executable: undefined }) });
    cola.install(JUEGO);
    await vaciar();
    shell.instalaciones[0].resolver("completed");
    await vaciar();
    expect(registrados[0].exePath).toBe("/juegos/astro");
  });
});
