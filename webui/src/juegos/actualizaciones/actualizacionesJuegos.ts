// Updates of installed games: which ones have a newer published version and which of their files
// changed (the shell compares the resume file and the files' lengths, reading no content), the toast
// for new ones, automatic updates while no game runs, and one update on request. An update goes
// through the queue as a fetch of only the changed files into the installed folder; the registry
// takes the new version only once every file is in, so an update that stops half-way leaves the
// installed version registered and the rest still pending.
import { crearEstado } from "../../nucleo/emisor";
import type { PuenteNativo } from "../../nucleo/puente";
import { rellenar } from "../../textos/idioma";
import type { TablaTextos } from "../../textos/app";
import type { BibliotecaJuegos, InstalledGame } from "../comun/biblioteca";
import type { CatalogGame, CatalogoJuegos, GameManifest } from "../comun/catalogo";
import type { ColaDescargas } from "../comun/colaDescargas";
import type { ClaveTextoActualizaciones } from "./textosActualizaciones";

export interface PendingUpdate {
  gameId: string;
  version: string;
  bytes: number;
  rutas: string[];
  obligatoria: boolean;
}

export const INTERVALO_BUSQUEDA_MS = 30 * 60_000;

/** The jam version of a record for this computer's platform, and for the browser. */
export function versionesJam(juego: CatalogGame, plataforma: string): { pc: string | null; web: string | null } {
  const mapa = juego.jam?.versionJam ?? {};
  const de = (clave: string) => (typeof mapa[clave] === "string" && mapa[clave] !== "" ? mapa[clave] : null);
  return { pc: de(plataforma), web: de("web") };
}

interface Entorno {
  puente: Pick<PuenteNativo, "invocar" | "unirRuta">;
  catalogo: Pick<CatalogoJuegos, "getManifest">;
  biblioteca: Pick<BibliotecaJuegos, "refresh" | "installed" | "isInstalled" | "saveInstalled" | "owned" | "add">;
  cola: Pick<ColaDescargas, "get" | "reparar" | "install">;
  plataforma(): string;
  juegos: {
    estaJugando(slug: string): boolean;
    running(): ReadonlySet<string>;
    subscribe(oyente: () => void): () => void;
  };
  /** The setting: automatic updates unless it is exactly false. */
  automaticas(): boolean;
  avisar(texto: string, tipo: "ok"): void;
  /** Tells trusted phones about an update found for the first time. */
  avisarCelular?(slug: string, version: string): void;
  /** The area's texts in the page's language. */
  textos(): TablaTextos<ClaveTextoActualizaciones>;
}

const limpia = (v: string | null | undefined) => (v ?? "").trim();

export function crearActualizacionesJuegos(entorno: Entorno) {
  const { puente, biblioteca, cola, textos } = entorno;
  const pendientes = crearEstado<ReadonlyMap<string, PendingUpdate>>(new Map());
  const anunciadas = new Set<string>();
  let catalogo: () => readonly CatalogGame[] = () => [];
  let buscando: Promise<void> | null = null;
  let temporizador: ReturnType<typeof setInterval> | null = null;
  let soltarJuegos: (() => void) | null = null;

  const cambiarMapa = (cambiar: (m: Map<string, PendingUpdate>) => void) => {
    const nuevo = new Map(pendientes.get());
    cambiar(nuevo);
    pendientes.set(nuevo);
  };
  const registro = (slug: string) => catalogo().find((j) => j.id === slug);

  /** Which files of a version differ from what the installed folder holds. */
  function cambiosHacia(entrada: InstalledGame, manifiesto: GameManifest) {
    const archivos = (manifiesto.files ?? []).map((f) => ({
      path: f.path,
      sha256: f.sha256,
      size: f.size,
      storedSize: f.storedSize ?? f.size,
    }));
    return puente.invocar("cambios_instalacion", { dir: entrada.installDir, archivos });
  }

  /** Fetches changed files into an installed game through the queue; fails with the entry's error. */
  async function traer(
    entrada: InstalledGame,
    version: string,
    rutas: string[],
    opciones: { automatica?: boolean; versionFija?: string; fallo: string },
  ) {
    const juego = registro(entrada.gameId);
    const fin = await cola.reparar(
      { id: entrada.gameId, title: juego?.title ?? entrada.gameId, version },
      entrada.installDir,
      rutas,
      {
        automatica: opciones.automatica === true,
        motivo: "actualizacion",
        ...(opciones.versionFija ? { versionFija: opciones.versionFija } : {}),
      },
    );
    if (fin === "error") throw new Error(cola.get(entrada.gameId)?.error || opciones.fallo);
    return fin;
  }

  /** The update one installed entry needs now, or null when it is current or pinned. */
  async function comprobar(entrada: InstalledGame): Promise<PendingUpdate | null> {
    if (entrada.versionFija) return null;
    const manifiesto = await entorno.catalogo.getManifest(entrada.gameId);
    const instalada = limpia(entrada.version);
    const ultima = limpia(manifiesto.version);
    if (!instalada || !ultima || instalada === ultima) return null;
    const cambios = await cambiosHacia(entrada, manifiesto);
    return {
      gameId: entrada.gameId,
      version: manifiesto.version,
      bytes: cambios.bytes,
      rutas: cambios.rutas,
      obligatoria: manifiesto.obligatoria === true,
    };
  }

  async function buscarAhora(): Promise<void> {
    await biblioteca.refresh().catch(() => {});
    const encontradas = new Map<string, PendingUpdate>();
    for (const entrada of biblioteca.installed()) {
      try {
        const p = await comprobar(entrada);
        if (p) encontradas.set(p.gameId, p);
      } catch {
        // A check that fails leaves that game out of this round.
      }
    }
    pendientes.set(encontradas);
    const nuevas = [...encontradas.values()].filter((p) => !anunciadas.has(`${p.gameId}@${p.version}`));
    if (nuevas.length > 0) {
      for (const p of nuevas) {
        anunciadas.add(`${p.gameId}@${p.version}`);
        entorno.avisarCelular?.(p.gameId, p.version);
      }
      const n = encontradas.size;
      entorno.avisar(n === 1 ? textos().updatesForOne : rellenar(textos().updatesForMany, { n }), "ok");
    }
    await actualizaciones.aplicarAutomaticas();
  }

  const actualizaciones = {
    subscribe: pendientes.subscribe,
    pendientes: pendientes.get,
    /**
     * The pending update of an installed game. One the registry already holds (an update paused here and
     * finished from the downloads bar, or a copy pinned since) is not pending any more.
     */
    de(slug: string): PendingUpdate | null {
      const p = pendientes.get().get(slug);
      const entrada = biblioteca.isInstalled(slug);
      if (!p || !entrada || entrada.versionFija || limpia(entrada.version) === limpia(p.version)) return null;
      return p;
    },

    /** Checks now, every 30 minutes, and updates automatically whenever the running games change. */
    iniciar(getter: () => readonly CatalogGame[]): () => void {
      catalogo = getter;
      void actualizaciones.buscar();
      if (temporizador === null) temporizador = setInterval(() => void actualizaciones.buscar(), INTERVALO_BUSQUEDA_MS);
      soltarJuegos ??= entorno.juegos.subscribe(() => void actualizaciones.aplicarAutomaticas());
      return () => {
        if (temporizador !== null) clearInterval(temporizador);
        temporizador = null;
        soltarJuegos?.();
        soltarJuegos = null;
        pendientes.set(new Map());
      };
    },

    /** One check at a time: a call while one runs waits for that one. */
    buscar(): Promise<void> {
      buscando ??= buscarAhora().finally(() => {
        buscando = null;
      });
      return buscando;
    },

    async aplicarAutomaticas(): Promise<void> {
      if (!entorno.automaticas()) return;
      for (const p of [...pendientes.get().values()]) {
        // Nothing downloads by itself while a game is played; the end of the game starts them.
        if (!entorno.automaticas() || entorno.juegos.running().size > 0) return;
        if (entorno.juegos.estaJugando(p.gameId) || cola.get(p.gameId)) continue;
        await actualizaciones.actualizar(p.gameId, { automatica: true }).catch(() => {});
      }
    },

    async actualizar(slug: string, opciones: { automatica?: boolean } = {}): Promise<void> {
      const entrada = biblioteca.isInstalled(slug);
      if (!entrada) return;
      const p = actualizaciones.de(slug) ?? (await comprobar(entrada));
      if (!p) return;
      if (entorno.juegos.estaJugando(slug)) throw new Error(textos().closeBeforeUpdating);
      if (p.rutas.length > 0) {
        const fin = await traer(entrada, p.version, p.rutas, { ...opciones, fallo: textos().couldNotUpdate });
        if (fin !== "hecho") {
          // Paused or cancelled: the installed version stays; what is still missing is asked again.
          const resto = await comprobar(entrada).catch(() => p);
          cambiarMapa((m) => (resto ? m.set(slug, resto) : m.delete(slug)));
          return;
        }
      } else {
        await biblioteca.saveInstalled({ ...entrada, version: p.version });
      }
      await biblioteca.refresh().catch(() => {});
      cambiarMapa((m) => m.delete(slug));
    },

    /** Installs the version a title took to its jam, or switches the installed copy to it, and pins it. */
    async instalarVersionJam(juego: CatalogGame): Promise<void> {
      const version = versionesJam(juego, entorno.plataforma()).pc;
      if (!version) throw new Error(textos().noJamVersionForSystem);
      const slug = juego.id;
      if (entorno.juegos.estaJugando(slug)) throw new Error(textos().closeBeforeSwitching);
      if (!biblioteca.owned().includes(slug)) await biblioteca.add(slug);
      const entrada = biblioteca.isInstalled(slug);
      if (!entrada) {
        cola.install(juego, { versionFija: version });
        return;
      }
      const manifiesto = await entorno.catalogo.getManifest(slug, version);
      const exePath = manifiesto.executable
        ? await puente.unirRuta(entrada.installDir, ...manifiesto.executable.split("/"))
        : entrada.exePath;
      const { rutas } = await cambiosHacia(entrada, manifiesto);
      if (rutas.length > 0) {
        await traer(entrada, version, rutas, { versionFija: version, fallo: textos().couldNotInstallJam });
      } else {
        await biblioteca.saveInstalled({ ...entrada, version, versionFija: version, exePath });
      }
      await actualizaciones.buscar();
    },

    /** Unpins a copy on its jam version and brings it to the latest one. */
    async volverALaUltima(juego: CatalogGame): Promise<void> {
      const entrada = biblioteca.isInstalled(juego.id);
      if (!entrada?.versionFija) return;
      if (entorno.juegos.estaJugando(juego.id)) throw new Error(textos().closeBeforeUpdating);
      const suelta = { ...entrada };
      delete suelta.versionFija;
      await biblioteca.saveInstalled(suelta);
      await actualizaciones.actualizar(juego.id);
    },
  };
  return actualizaciones;
}

export type ActualizacionesJuegos = ReturnType<typeof crearActualizacionesJuegos>;
