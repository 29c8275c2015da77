// The games running now, the launch itself and each game's end with its play time. The process is
// started and watched by the shell; this keeps the page's view of it and reports the session.
import { caminos } from "../../cuenta/rutas";
import { ErrorApi, type ClienteApi } from "../../cuenta/clienteApi";
import { almacenLocal } from "../../nucleo/almacenLocal";
import { crearEstado } from "../../nucleo/emisor";
import { claseError, ErrorPuente, textoError, type PuenteNativo } from "../../nucleo/puente";
import type { InstalledGame } from "./biblioteca";
import type { ConflictosJuegos } from "./conflictosJuegos";
import { rellenar } from "../../textos/idioma";
import type { TablaTextos } from "../../textos/app";
import type { ClaveTextoJuegos } from "./textosJuegos";

export const CLAVE_ULTIMO_USO = "velquora.ultimoUso";

export type Modo = "online" | "offline";

interface Entorno {
  puente: Pick<PuenteNativo, "invocar" | "escuchar">;
  clienteApi: ClienteApi;
  apiUrl(): string;
  biblioteca: { isInstalled(slug: string): InstalledGame | undefined };
  catalogo: { requiereConexion(slug: string): boolean };
  conectividad: { readonly offline: boolean };
  cola: { sesion(juego: string, segundos: number): Promise<boolean> };
  conflictos: ConflictosJuegos;
  /** The game's pending update, when one was found. */
  actualizacion?(slug: string): { version: string; obligatoria: boolean } | null;
  presencia(slug: string | null): void;
  /** The overlay setting (on unless false). */
  overlayActivo(): boolean;
  /** Marks for the desktop-notification gate and the activity cards: a game with the overlay runs / any runs. */
  marcarJuegoConOverlay(valor: boolean): void;
  marcarJugando?(valor: boolean): void;
  avataresNuevos?(nuevos: unknown[]): void;
  /** The area's texts in the page's language. */
  textos(): TablaTextos<ClaveTextoJuegos>;
  ahora?: () => number;
}

export function crearJuegosEnCurso(entorno: Entorno) {
  const { puente, textos } = entorno;
  const ahora = entorno.ahora ?? Date.now;
  const enCurso = crearEstado<ReadonlySet<string>>(new Set());
  const modos = new Map<string, Modo>();
  const titulos = new Map<string, string>();
  // Launches between the first click and the shell's answer: a second click must not start another.
  const lanzando = new Set<string>();
  let escuchando = false;

  const conjunto = (cambiar: (s: Set<string>) => void) => {
    const nuevo = new Set(enCurso.get());
    cambiar(nuevo);
    enCurso.set(nuevo);
  };
  const primero = () => enCurso.get().values().next().value ?? null;

  function recordarUso(slug: string) {
    const uso = almacenLocal.get<unknown>(CLAVE_ULTIMO_USO, {});
    const objeto = uso && typeof uso === "object" && !Array.isArray(uso) ? uso : {};
    almacenLocal.set(CLAVE_ULTIMO_USO, { ...objeto, [slug]: ahora() });
  }

  const registroAbierto = (slug: string, titulo: string, e: InstalledGame) => ({
    id: slug,
    titulo,
    exePath: e.exePath,
    savesDir: e.savesDir ?? null,
    slug,
  });

  function registrar(slug: string, titulo: string, modo: Modo, e: InstalledGame) {
    modos.set(slug, modo);
    titulos.set(slug, titulo);
    conjunto((s) => s.add(slug));
    entorno.conflictos.abierto(registroAbierto(slug, titulo, e));
    if (modo === "online") entorno.presencia(slug);
    recordarUso(slug);
  }

  function olvidar(slug: string, segundos: number) {
    modos.delete(slug);
    titulos.delete(slug);
    conjunto((s) => s.delete(slug));
    entorno.conflictos.cerrado(slug, segundos);
    entorno.presencia(primero());
  }

  function entregarAlOverlay(slug: string, titulo: string) {
    if (!entorno.overlayActivo()) return;
    entorno.marcarJuegoConOverlay(true);
    entorno.marcarJugando?.(true);
    puente.invocar("overlay_juego_iniciado", { gameId: slug, titulo }).catch((e: unknown) => {
      console.error("[Velquora] overlay:", textoError(e));
    });
  }

  const textoRequiereConexion = (titulo: string) => rellenar(textos().needsConnectionOffline, { titulo });

  /**
   * The session's mode and launch token: offline when the platform is unreachable or answers 410.
   * Any other refusal of the token is thrown.
   */
  async function modoDeSesion(slug: string): Promise<{ modo: Modo; token?: string }> {
    if (entorno.conectividad.offline) return { modo: "offline" };
    try {
      const r = await entorno.clienteApi<{ token?: unknown }>(`/games/${encodeURIComponent(slug)}/launch-token`, {
        method: "POST",
      });
      return { modo: "online", token: typeof r?.token === "string" ? r.token : "" };
    } catch (e) {
      if (e instanceof ErrorApi && (e.status === 0 || e.status === 410)) return { modo: "offline" };
      throw e;
    }
  }

  async function alTerminar(p: { gameId?: unknown; code?: unknown; seconds?: unknown }) {
    const slug = typeof p.gameId === "string" ? p.gameId : null;
    if (!slug || slug.startsWith("rev:")) return;
    const segundos = Number(p.seconds) || 0;
    const modo = modos.get(slug) ?? "online";
    olvidar(slug, segundos);
    console.info(`[Velquora] ${slug} se cerró (código ${String(p.code ?? null)}, ${segundos}s, ${modo})`);
    puente.invocar("overlay_juego_cerrado", { gameId: slug }).catch(() => {});
    const quedan = enCurso.get().size > 0;
    entorno.marcarJuegoConOverlay(quedan && entorno.overlayActivo());
    entorno.marcarJugando?.(quedan);
    await informarSesion(slug, segundos, modo);
  }

  /** The session goes to the platform, or to the offline queue when the platform cannot take it now. */
  async function informarSesion(slug: string, segundos: number, modo: Modo) {
    const encolar = () => entorno.cola.sesion(slug, segundos).catch(() => false);
    if (modo === "offline" || entorno.conectividad.offline) {
      await encolar();
      return;
    }
    try {
      const r = await entorno.clienteApi<{ nuevos?: unknown }>(caminos.finDeSesion(slug), {
        method: "POST",
      });
      if (Array.isArray(r?.nuevos) && r.nuevos.length > 0) entorno.avataresNuevos?.(r.nuevos);
    } catch (e) {
      // Unreachable or failing on its side: the time played must not be lost.
      if (e instanceof ErrorApi && (e.status === 0 || e.status >= 500)) await encolar();
    }
  }

  const juegos = {
    subscribe: enCurso.subscribe,
    running: enCurso.get,
    titulos: (): string[] => [...enCurso.get()].map((s) => titulos.get(s) ?? s),
    estaJugando: (slug: string) => enCurso.get().has(slug) || lanzando.has(slug),

    /** Listens to the games' ends, once per page (main window only). */
    iniciar() {
      if (escuchando) return;
      escuchando = true;
      void puente.escuchar("game-exited", (ev) => void alTerminar((ev.payload ?? {}) as Record<string, unknown>));
    },

    async play(slug: string, titulo: string = slug): Promise<void> {
      const e = entorno.biblioteca.isInstalled(slug);
      if (!e) throw new Error(textos().gameNotInstalled);
      const pendiente = entorno.actualizacion?.(slug);
      if (pendiente?.obligatoria) {
        throw new Error(rellenar(textos().mandatoryVersion, { nueva: pendiente.version, instalada: e.version }));
      }
      if (juegos.estaJugando(slug)) return;
      const conflicto = entorno.conflictos.conflicto(registroAbierto(slug, titulo, e));
      if (conflicto) throw new Error(conflicto);
      lanzando.add(slug);
      try {
        const { modo, token } = await modoDeSesion(slug);
        const env: Record<string, string> = { VELQUORA_GAME_ID: slug, VELQUORA_API_URL: entorno.apiUrl() };
        if (modo === "offline") {
          if (entorno.catalogo.requiereConexion(slug)) throw new Error(textoRequiereConexion(titulo));
          env.VELQUORA_OFFLINE = "1";
        } else {
          env.VELQUORA_LAUNCH_TOKEN = token ?? "";
        }
        registrar(slug, titulo, modo, e);
        try {
          await puente.invocar("launch_game", { gameId: slug, path: e.exePath, env, args: e.launchArgs ?? [] });
        } catch (error) {
          olvidar(slug, 99);
          if (claseError(error) === "carpeta_ajena")
            throw new ErrorPuente(rellenar(textos().folderOthers, { c: e.installDir }), "carpeta_ajena");
          throw error;
        }
        entregarAlOverlay(slug, titulo);
      } finally {
        lanzando.delete(slug);
      }
    },

    // For attaching a game started outside the launcher (the local channel's answers).
    modoDeSesion,
    textoRequiereConexion,
    registrarAdjunto(slug: string, titulo: string, modo: Modo, e: InstalledGame) {
      registrar(slug, titulo, modo, e);
      entregarAlOverlay(slug, titulo);
    },
  };
  return juegos;
}

export type JuegosEnCurso = ReturnType<typeof crearJuegosEnCurso>;
