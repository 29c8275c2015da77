// The queue of game downloads and installs: one entry per game, each driving the shell's manifest
// install with a signed plan from the platform, following its progress, and registering the game when
// it completes. New installs, repairs, updates and review builds all go through it.
import { crearEstado } from "../../nucleo/emisor";
import type { ProgresoDescarga } from "../../nucleo/contrato";
import { claseError, textoError, type CarpetaConocida, type PuenteNativo } from "../../nucleo/puente";
import type { InstalledGame } from "./biblioteca";
import type { CarpetaPartidas, CatalogoJuegos, DownloadPlan, Motivo } from "./catalogo";
import type { TablaTextos } from "../../textos/app";
import { rellenar } from "../../textos/idioma";
import type { ClaveTextoJuegos } from "./textosJuegos";

export type Fase = "downloading" | "retrying" | "verifying" | "paused" | "done" | "error";

export interface GanchosRevision {
  plan(): Promise<DownloadPlan>;
  done(entrada: DownloadEntry): Promise<void> | void;
}

export interface DownloadEntry {
  gameId: string;
  title: string;
  phase: Fase;
  downloaded: number;
  total: number;
  speed: number;
  filesDone: number;
  filesTotal: number;
  version: string;
  gameDir: string;
  paths?: string[];
  motivo?: Motivo;
  automatica: boolean;
  versionFija?: string;
  review?: GanchosRevision;
  executable?: string;
  launchArgs: string[];
  savesFolder?: CarpetaPartidas;
  error?: string;
}

/** How a run of an entry ended, for callers that wait on it (repairs and updates). */
export type FinCorrida = "hecho" | "pausado" | "cancelado" | "error";

export const ACTIVAS: readonly Fase[] = ["downloading", "retrying", "verifying"];
export const RENOVACIONES_PLAN = 3;
export const ESPERA_QUITAR_HECHA = 3_000;
const MIB = 1_048_576;

export const TEXTO_EN_CURSO = "Ya hay una descarga de este juego en curso.";

interface Entorno {
  puente: Pick<PuenteNativo, "esNativo" | "invocar" | "escuchar" | "unirRuta" | "carpeta">;
  catalogo: Pick<CatalogoJuegos, "plan" | "descargaTerminada">;
  biblioteca: { saveInstalled(entrada: InstalledGame): Promise<void> };
  ajustes: { installDir(): Promise<string>; limiteMBs(): number };
  /** The area's texts in the page's language. */
  textos(): TablaTextos<ClaveTextoJuegos>;
}

/** The bytes per second handed to the shell: whole bytes, 0 for no limit. */
export const limiteBps = (mbs: number): number => (mbs > 0 ? Math.round(mbs * MIB) : 0);

const BASES: Record<string, CarpetaConocida> = {
  localappdata: "datosLocales",
  // Linux keeps no roaming profile: a game's roaming data lives with its local data.
  appdata: "datosLocales",
  documentos: "documentos",
};

/** The folder parts of a saves path; "." and ".." are dropped so it never names the base itself or above. */
export function partesPartidas(ruta: string): string[] {
  return ruta.split(/[\\/]/).filter((s) => s.trim() !== "" && s !== "." && s !== "..");
}

/** The folder a saves description names on this computer, or null (unknown base, or no folder below it). */
export async function resolverCarpetaPartidas(
  puente: Pick<PuenteNativo, "unirRuta" | "carpeta">,
  c: CarpetaPartidas | null | undefined,
): Promise<string | null> {
  if (!c) return null;
  const base = BASES[c.base];
  const partes = partesPartidas(c.ruta ?? "");
  if (!base || partes.length === 0) return null;
  return puente.unirRuta(await puente.carpeta(base), ...partes);
}

// A run in flight per game: at most one shell install per game at a time.
interface Vuelo {
  reanudar: boolean;
  cancelar: boolean;
  fin: Promise<FinCorrida>;
}

export function crearColaDescargas(entorno: Entorno) {
  const { puente, catalogo } = entorno;
  const estado = crearEstado<readonly DownloadEntry[]>([]);
  const vuelos = new Map<string, Vuelo>();
  let escuchando = false;

  const get = (slug: string) => estado.get().find((e) => e.gameId === slug);

  function actualizar(slug: string, cambios: Partial<DownloadEntry>): DownloadEntry | undefined {
    let nueva: DownloadEntry | undefined;
    estado.set(
      estado.get().map((e) => {
        if (e.gameId !== slug) return e;
        nueva = { ...e, ...cambios };
        return nueva;
      }),
    );
    return nueva;
  }

  const agregar = (entrada: DownloadEntry) => estado.set([...estado.get(), entrada]);
  const quitar = (slug: string) => estado.set(estado.get().filter((e) => e.gameId !== slug));

  /** Repairs and updates write into an installed game: stopping them must keep it. */
  const conservaCarpeta = (e: DownloadEntry) => e.motivo === "reparacion" || e.motivo === "actualizacion";

  async function carpetaJuego(slug: string): Promise<string> {
    return puente.unirRuta(await entorno.ajustes.installDir(), slug);
  }

  function pedirPlan(e: DownloadEntry): Promise<DownloadPlan> {
    if (e.review) return e.review.plan();
    return catalogo.plan(e.gameId, { version: e.versionFija, paths: e.paths, motivo: e.motivo ?? "instalacion" });
  }

  const detenida = (slug: string) => {
    const e = get(slug);
    return !e || e.phase === "paused" || vuelos.get(slug)?.cancelar === true;
  };

  /** install_files with fresh plans while the signed addresses expire, at most three of them. */
  async function instalar(slug: string, gameDir: string, primero: DownloadPlan) {
    let plan = primero;
    for (let renovaciones = 0; ; renovaciones++) {
      // A pause or cancel that came while the plan was on its way never reached the shell.
      if (detenida(slug)) return { resultado: "paused", plan };
      try {
        const resultado = await puente.invocar("install_files", {
          id: slug,
          files: plan.files,
          dest: gameDir,
          limitBps: limiteBps(entorno.ajustes.limiteMBs()),
        });
        return { resultado, plan };
      } catch (e) {
        if (claseError(e) !== "url_vencida" || renovaciones >= RENOVACIONES_PLAN) throw e;
        const actual = get(slug);
        if (!actual) throw e;
        plan = { ...plan, files: (await pedirPlan(actual)).files };
      }
    }
  }

  async function completar(slug: string, gameDir: string, plan: DownloadPlan): Promise<void> {
    await puente.invocar("finalizar_instalacion", {
      dest: gameDir,
      enlaces: plan.links ?? [],
      ejecutables: plan.files.filter((f) => f.exec === true).map((f) => f.path),
    });
    const e = get(slug);
    if (!e) return;
    const exePath = plan.executable ? await puente.unirRuta(gameDir, ...plan.executable.split("/")) : gameDir;
    if (e.review) {
      await e.review.done({ ...e, executable: plan.executable ?? "" });
    } else {
      await entorno.biblioteca.saveInstalled({
        gameId: slug,
        version: e.version,
        installDir: gameDir,
        exePath,
        installedAt: new Date().toISOString(),
        launchArgs: plan.launchArgs ?? [],
        savesDir: await resolverCarpetaPartidas(puente, e.savesFolder),
        title: e.title,
        ...(e.versionFija ? { versionFija: e.versionFija } : {}),
      });
      if (e.motivo === "instalacion" || e.motivo === "actualizacion") {
        catalogo.descargaTerminada(slug, e.version, e.motivo);
      }
    }
    actualizar(slug, { phase: "done", downloaded: get(slug)?.total ?? 0, speed: 0 });
    setTimeout(() => {
      if (get(slug)?.phase === "done") quitar(slug);
    }, ESPERA_QUITAR_HECHA);
  }

  /** A cancelled entry goes; a new install's partial folder goes with it. */
  async function terminarCancelada(slug: string, respuesta: string | null): Promise<FinCorrida> {
    const e = get(slug);
    if (e && respuesta !== "cancelled" && !conservaCarpeta(e) && e.gameDir) {
      await puente.invocar("delete_partial_install", { dir: e.gameDir }).catch(() => {});
    }
    quitar(slug);
    return "cancelado";
  }

  function fallar(slug: string, e: unknown): FinCorrida {
    // Another user could swap what would be installed there: said in the user's language, with the folder.
    const ajena = claseError(e) === "carpeta_ajena";
    const error = ajena ? rellenar(entorno.textos().folderOthers, { c: get(slug)?.gameDir ?? "" }) : textoError(e);
    actualizar(slug, { phase: "error", speed: 0, error });
    return "error";
  }

  async function vuelta(slug: string): Promise<FinCorrida | "otra"> {
    let e = get(slug);
    if (!e) return "cancelado";
    actualizar(slug, { phase: "downloading", error: undefined, speed: 0 });
    const vuelo = vuelos.get(slug)!;
    let resultado: string;
    let plan: DownloadPlan;
    let gameDir = e.gameDir;
    try {
      if (!gameDir) {
        gameDir = await carpetaJuego(slug);
        actualizar(slug, { gameDir });
      }
      plan = await pedirPlan(e);
      e = actualizar(slug, {
        version: plan.version || e.version,
        executable: plan.executable,
        launchArgs: plan.launchArgs ?? [],
        savesFolder: plan.savesFolder ?? undefined,
        total: plan.downloadSize,
        filesTotal: plan.files.length,
      });
      ({ resultado, plan } = await instalar(slug, gameDir, plan));
    } catch (error) {
      if (vuelo.cancelar) return terminarCancelada(slug, null);
      return fallar(slug, error);
    }
    if (vuelo.cancelar && resultado !== "completed") return terminarCancelada(slug, resultado);
    if (resultado === "paused") {
      if (vuelo.reanudar) return "otra";
      actualizar(slug, { phase: "paused", speed: 0 });
      return "pausado";
    }
    if (resultado === "cancelled") {
      quitar(slug);
      return "cancelado";
    }
    try {
      await completar(slug, gameDir, plan);
    } catch (error) {
      return fallar(slug, error);
    }
    return "hecho";
  }

  /** Starts the entry's run unless one is in flight; a resume asked meanwhile runs again after it. */
  function correr(slug: string): Promise<FinCorrida> {
    const enVuelo = vuelos.get(slug);
    if (enVuelo) {
      enVuelo.reanudar = true;
      return enVuelo.fin;
    }
    const vuelo: Vuelo = { reanudar: false, cancelar: false, fin: Promise.resolve("hecho") };
    vuelos.set(slug, vuelo);
    vuelo.fin = (async () => {
      try {
        for (;;) {
          vuelo.reanudar = false;
          const fin = await vuelta(slug);
          if (fin !== "otra") return fin;
        }
      } finally {
        vuelos.delete(slug);
      }
    })();
    return vuelo.fin;
  }

  function alProgreso(p: ProgresoDescarga) {
    const slug = typeof p.id === "string" ? p.id : null;
    const e = slug ? get(slug) : undefined;
    // Late events of a run that already ended, or of a paused one, change nothing.
    if (!slug || !e || !vuelos.has(slug) || !ACTIVAS.includes(e.phase)) return;
    const fase = ACTIVAS.includes(p.state as Fase) ? (p.state as Fase) : e.phase;
    const n = (v: unknown, otro: number) => (typeof v === "number" && Number.isFinite(v) ? v : otro);
    actualizar(slug, {
      downloaded: n(p.downloaded, e.downloaded),
      total: n(p.total, 0) || e.total,
      speed: n(p.speed, 0),
      phase: fase,
      filesDone: n(p.filesDone, 0),
      filesTotal: n(p.filesTotal, e.filesTotal),
    });
  }

  function nueva(datos: Partial<DownloadEntry> & Pick<DownloadEntry, "gameId" | "title">): DownloadEntry {
    return {
      phase: "downloading",
      downloaded: 0,
      total: 0,
      speed: 0,
      filesDone: 0,
      filesTotal: 0,
      version: "",
      gameDir: "",
      automatica: false,
      launchArgs: [],
      ...datos,
    };
  }

  function soltarHecha(slug: string) {
    if (get(slug)?.phase === "done") quitar(slug);
  }

  const cola = {
    subscribe: estado.subscribe,
    list: estado.get,
    get,

    /** Listens to the shell's progress, once per page. */
    iniciar() {
      if (escuchando) return;
      escuchando = true;
      void puente.escuchar("download-progress", (ev) => alProgreso(ev.payload ?? {}));
    },

    install(
      juego: { id: string; title: string; sizeBytes: number; version: string },
      opciones: { versionFija?: string } = {},
    ): void {
      soltarHecha(juego.id);
      const existente = get(juego.id);
      if (existente) {
        if (existente.phase === "paused" || existente.phase === "error") cola.resume(juego.id);
        return;
      }
      agregar(
        nueva({
          gameId: juego.id,
          title: juego.title,
          total: juego.sizeBytes,
          version: opciones.versionFija ?? juego.version,
          motivo: "instalacion",
          ...(opciones.versionFija ? { versionFija: opciones.versionFija } : {}),
        }),
      );
      void correr(juego.id);
    },

    /** Fetches only `paths` into an installed folder; resolves when the run ends, saying how. */
    async reparar(
      juego: { id: string; title: string; version: string },
      carpeta: string,
      paths: string[],
      opciones: { automatica?: boolean; versionFija?: string; motivo?: Motivo } = {},
    ): Promise<FinCorrida> {
      if (paths.length === 0) return "hecho";
      soltarHecha(juego.id);
      if (get(juego.id)) throw new Error(TEXTO_EN_CURSO);
      agregar(
        nueva({
          gameId: juego.id,
          title: juego.title,
          version: opciones.versionFija ?? juego.version,
          gameDir: carpeta,
          paths,
          filesTotal: paths.length,
          motivo: opciones.motivo ?? "reparacion",
          automatica: opciones.automatica === true,
          ...(opciones.versionFija ? { versionFija: opciones.versionFija } : {}),
        }),
      );
      return correr(juego.id);
    },

    installReview(build: {
      id: string;
      title: string;
      total: number;
      version: string;
      dir: string;
      review: GanchosRevision;
    }): Promise<void> {
      if (!puente.esNativo) {
        return Promise.reject(new Error(entorno.textos().reviewBuildsDesktopOnly));
      }
      const existente = get(build.id);
      if (existente) {
        if (existente.phase === "paused" || existente.phase === "error") cola.resume(build.id);
        return Promise.resolve();
      }
      agregar(
        nueva({
          gameId: build.id,
          title: build.title,
          total: build.total,
          version: build.version,
          gameDir: build.dir,
          review: build.review,
        }),
      );
      void correr(build.id);
      return Promise.resolve();
    },

    pause(slug: string): void {
      const e = get(slug);
      if (!e || !ACTIVAS.includes(e.phase)) return;
      const vuelo = vuelos.get(slug);
      if (vuelo) vuelo.reanudar = false;
      actualizar(slug, { phase: "paused", speed: 0 });
      void puente.invocar("pause_download", { id: slug }).catch(() => {});
    },

    resume(slug: string): void {
      const e = get(slug);
      if (!e || (e.phase !== "paused" && e.phase !== "error")) return;
      if (vuelos.has(slug)) actualizar(slug, { phase: "downloading", error: undefined });
      void correr(slug);
    },

    async cancel(slug: string): Promise<void> {
      const e = get(slug);
      if (!e || e.phase === "done") return;
      const vuelo = vuelos.get(slug);
      if (vuelo) {
        // The run still holds the shell's install: it removes the entry once the shell has stopped.
        vuelo.cancelar = true;
        vuelo.reanudar = false;
        const parar = conservaCarpeta(e)
          ? puente.invocar("pause_download", { id: slug })
          : puente.invocar("cancel_download", { id: slug, dest: e.gameDir });
        await parar.catch(() => {});
        return;
      }
      if (!conservaCarpeta(e) && e.gameDir) {
        await puente.invocar("cancel_download", { id: slug, dest: e.gameDir }).catch(() => {});
        await puente.invocar("delete_partial_install", { dir: e.gameDir }).catch(() => {});
      }
      quitar(slug);
    },

    /** A manual entry that moves bytes now (what keeps the launcher from quitting at once). */
    hayManualActiva: () => estado.get().some((e) => !e.automatica && ACTIVAS.includes(e.phase)),
  };
  return cola;
}

export type ColaDescargas = ReturnType<typeof crearColaDescargas>;
