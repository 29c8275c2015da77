// Review builds for administrators: the submissions waiting for review, installing one into its own
// folder under `_revision` through the download queue, and playing it with the player's saves of the
// published game set aside (the shell swaps the saves folders before the launch and back after the
// exit, after a failed launch, and at the next start if the launcher ended meanwhile).
import type { ClienteApi } from "../../cuenta/clienteApi";
import { esObjeto, lista } from "../../cuenta/formas";
import { almacenLocal } from "../../nucleo/almacenLocal";
import { crearEstado } from "../../nucleo/emisor";
import { claseError, textoError, type PuenteNativo } from "../../nucleo/puente";
import type { TablaTextos } from "../../textos/app";
import { revisarPlan, type CarpetaPartidas } from "../comun/catalogo";
import { resolverCarpetaPartidas, type ColaDescargas } from "../comun/colaDescargas";
import type { ConflictosJuegos } from "../comun/conflictosJuegos";
import type { ClaveTextoRevision } from "./textosRevision";

export const CLAVE_REVISION = "velquora.revision.instalados";
export const PREFIJO_REVISION = "rev:";

export type Escaneo = "limpio" | "pendiente" | "infectado" | "sin_escanear" | "deshabilitado";

export interface Envio {
  id: string;
  slug: string;
  nombre: string;
  estudio: string;
  version: string;
  totalSize: number;
  downloadSize: number;
  estado: string;
  escaneo: string;
  requiereConfirmacion: boolean;
}

export interface PruebaInstalada {
  envioId: string;
  slug: string;
  nombre: string;
  estudio: string;
  version: string;
  dir: string;
  exePath: string;
  savesDir: string | null;
  installedAt: string;
  launchArgs: string[];
}

interface Entorno {
  puente: Pick<PuenteNativo, "esNativo" | "invocar" | "escuchar" | "unirRuta" | "carpeta">;
  clienteApi: ClienteApi;
  apiUrl(): string;
  plataforma(): string;
  cola: Pick<ColaDescargas, "installReview">;
  conflictos: Pick<ConflictosJuegos, "conflicto" | "abierto" | "cerrado">;
  installDir(): Promise<string>;
  textos(): TablaTextos<ClaveTextoRevision>;
}

export const claveRevision = (envioId: string) => `${PREFIJO_REVISION}${envioId}`;

/** The folder name of a build: "{slug}-{version}" with anything but letters, digits, ".", "_" and "-" as "_". */
export const carpetaPrueba = (slug: string, version: string) => `${slug}-${version}`.replace(/[^A-Za-z0-9._-]/g, "_");

const texto = (v: unknown) => (typeof v === "string" ? v : "");
const numero = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** A submission as listed, with the fields this page uses; records without an id are dropped. */
export function envioDe(v: unknown): Envio | null {
  if (!esObjeto(v) || (typeof v.id !== "string" && typeof v.id !== "number")) return null;
  return {
    id: String(v.id),
    slug: texto(v.slug),
    nombre: texto(v.nombre),
    estudio: texto(v.estudio),
    version: texto(v.version),
    totalSize: numero(v.totalSize),
    downloadSize: numero(v.downloadSize),
    estado: texto(v.estado),
    escaneo: texto(v.escaneo),
    requiereConfirmacion: v.requiereConfirmacion === true,
  };
}

function leerInstaladas(): PruebaInstalada[] {
  const v = almacenLocal.get<unknown>(CLAVE_REVISION, []);
  if (!Array.isArray(v)) return [];
  return v.filter(
    (r): r is PruebaInstalada =>
      esObjeto(r) && typeof r.envioId === "string" && typeof r.dir === "string" && typeof r.exePath === "string",
  );
}

export function crearBuildsRevision(entorno: Entorno) {
  const { puente, clienteApi, textos } = entorno;
  const instaladas = crearEstado<readonly PruebaInstalada[]>(leerInstaladas());
  const enCurso = crearEstado<ReadonlySet<string>>(new Set());
  let escuchando = false;

  const consulta = () => (entorno.plataforma() === "windows" ? "" : `?plataforma=${entorno.plataforma()}`);
  const rutaEnvio = (id: string) => `/admin/envios/${encodeURIComponent(id)}`;
  const guardar = (nuevas: PruebaInstalada[]) => {
    almacenLocal.set(CLAVE_REVISION, nuevas);
    instaladas.set(nuevas);
  };
  const marcar = (clave: string, corre: boolean) => {
    const s = new Set(enCurso.get());
    if (corre) s.add(clave);
    else s.delete(clave);
    enCurso.set(s);
  };
  const de = (envioId: string) => instaladas.get().find((r) => r.envioId === envioId);

  async function devolverPartidas(savesDir: string | null) {
    if (!savesDir) return;
    try {
      await puente.invocar("review_saves_exit", { savesDir });
    } catch (e) {
      console.error("[Velquora] No se pudieron restaurar las partidas", textoError(e));
    }
  }

  async function alTerminar(p: { gameId?: unknown; seconds?: unknown }) {
    const clave = typeof p.gameId === "string" ? p.gameId : "";
    if (!clave.startsWith(PREFIJO_REVISION)) return;
    entorno.conflictos.cerrado(clave, Number(p.seconds) || 0);
    // Still marked until the saves are back: a new start meanwhile would swap them in under the exit.
    try {
      await devolverPartidas(de(clave.slice(PREFIJO_REVISION.length))?.savesDir ?? null);
    } finally {
      marcar(clave, false);
    }
  }

  const revision = {
    subscribe: (oyente: () => void) => {
      const a = instaladas.subscribe(oyente);
      const b = enCurso.subscribe(oyente);
      return () => {
        a();
        b();
      };
    },
    installed: instaladas.get,
    running: enCurso.get,
    jobId: claveRevision,

    /** Follows the ends of review builds, once per page. */
    iniciar() {
      if (escuchando) return;
      escuchando = true;
      void puente.escuchar("game-exited", (ev) => void alTerminar((ev.payload ?? {}) as Record<string, unknown>));
    },

    async list(): Promise<Envio[]> {
      // Anything but a list is an error, never an empty queue.
      return lista(await clienteApi<unknown>(`/admin/revision${consulta()}`), envioDe);
    },

    async estado(id: string): Promise<string> {
      try {
        const d = await clienteApi<unknown>(rutaEnvio(id));
        return esObjeto(d) && typeof d.estado === "string" ? d.estado : "desconocido";
      } catch {
        return "desconocido";
      }
    },

    async install(envio: Envio): Promise<void> {
      const detalle = await clienteApi<unknown>(rutaEnvio(envio.id));
      const build = esObjeto(detalle) && esObjeto(detalle.build) ? detalle.build : {};
      const carpeta = esObjeto(build.carpetaPartidas) ? (build.carpetaPartidas as unknown as CarpetaPartidas) : null;
      const savesDir = await resolverCarpetaPartidas(puente, carpeta);
      const dir = await puente.unirRuta(
        await entorno.installDir(),
        "_revision",
        carpetaPrueba(envio.slug, envio.version),
      );
      await entorno.cola.installReview({
        id: claveRevision(envio.id),
        title: `[Revisión] ${envio.nombre}`,
        version: envio.version,
        total: envio.downloadSize,
        dir,
        review: {
          plan: async () =>
            revisarPlan(
              await clienteApi<unknown>(`${rutaEnvio(envio.id)}/download-urls${consulta()}`, {
                method: "POST",
                body: "{}",
              }),
            ),
          done: async (entrada) => {
            const ejecutable = entrada.executable ?? "";
            const registro: PruebaInstalada = {
              envioId: envio.id,
              slug: envio.slug,
              nombre: envio.nombre,
              estudio: envio.estudio,
              version: envio.version,
              dir,
              exePath: ejecutable ? await puente.unirRuta(dir, ...ejecutable.split("/")) : dir,
              savesDir,
              installedAt: new Date().toISOString(),
              launchArgs: entrada.launchArgs ?? [],
            };
            guardar([...instaladas.get().filter((r) => r.envioId !== envio.id), registro]);
          },
        },
      });
    },

    async play(envioId: string): Promise<void> {
      const r = de(envioId);
      if (!r) throw new Error(textos().testNotInstalled);
      const clave = claveRevision(envioId);
      if (enCurso.get().has(clave)) return;
      const abierto = {
        id: clave,
        titulo: `${r.nombre} (prueba ${r.version})`,
        exePath: r.exePath,
        savesDir: r.savesDir,
        slug: r.slug,
      };
      const conflicto = entorno.conflictos.conflicto(abierto);
      if (conflicto) throw new Error(conflicto);
      // Marked before anything is awaited: one start per build, so a second click can never swap the
      // saves back under the first one's launch.
      marcar(clave, true);
      try {
        // A swap that fails stops the launch: the player's saves must never meet the build.
        if (r.savesDir) await puente.invocar("review_saves_enter", { savesDir: r.savesDir });
      } catch (e) {
        marcar(clave, false);
        throw e;
      }
      entorno.conflictos.abierto(abierto);
      try {
        await puente.invocar("launch_game", {
          gameId: clave,
          path: r.exePath,
          env: { VELQUORA_REVIEW: "1", VELQUORA_API_URL: entorno.apiUrl() },
          args: r.launchArgs,
        });
      } catch (e) {
        entorno.conflictos.cerrado(clave, 99);
        if (r.savesDir) await puente.invocar("review_saves_exit", { savesDir: r.savesDir }).catch(() => false);
        marcar(clave, false);
        throw e;
      }
    },

    async uninstall(envioId: string): Promise<void> {
      const r = de(envioId);
      if (!r) return;
      if (enCurso.get().has(claveRevision(envioId))) throw new Error(textos().closeBeforeUninstallTest);
      if (r.savesDir) await puente.invocar("review_saves_delete", { savesDir: r.savesDir });
      try {
        await puente.invocar("delete_partial_install", { dir: r.dir });
      } catch (e) {
        if (claseError(e) !== "no_es_instalacion") throw e;
      }
      guardar(instaladas.get().filter((x) => x.envioId !== envioId));
    },

    /** Gives back the player's saves a review build kept when the launcher ended while it ran. */
    async recover(): Promise<void> {
      if (!puente.esNativo) return;
      for (const r of instaladas.get()) {
        // A build still running (signed in again meanwhile) keeps its exchange until it exits.
        if (!r.savesDir || enCurso.get().has(claveRevision(r.envioId))) continue;
        try {
          if (await puente.invocar("review_saves_exit", { savesDir: r.savesDir })) {
            console.info(`[Velquora] Partidas de ${r.slug} restauradas`);
          }
        } catch {
          // Tried again at the next start.
        }
      }
    },
  };
  return revision;
}

export type BuildsRevision = ReturnType<typeof crearBuildsRevision>;
