// Management of installed games started from the library: verifying files and repairing only the bad
// ones, uninstalling (optionally with the local saves), the install folder and its size, and removing a
// title from the library.
import { comandos } from "../../nucleo/contrato";
import { crearEstado } from "../../nucleo/emisor";
import { claseError, textoError, type PuenteNativo } from "../../nucleo/puente";
import type { BibliotecaJuegos, InstalledGame } from "../comun/biblioteca";
import type { CatalogoJuegos } from "../comun/catalogo";
import type { ColaDescargas, FinCorrida } from "../comun/colaDescargas";
import type { TablaTextos } from "../../textos/app";
import type { ClaveTextoDescargas } from "./textosDescargas";

export type FaseVerificacion = "verificando" | "reparando" | "listo" | "error";

export interface Verificacion {
  gameId: string;
  fase: FaseVerificacion;
  hechos: number;
  total: number;
  malos: string[];
  mensaje?: string;
}

interface Entorno {
  puente: Pick<PuenteNativo, "esNativo" | "invocar" | "escuchar">;
  catalogo: Pick<CatalogoJuegos, "getManifest">;
  biblioteca: Pick<BibliotecaJuegos, "forgetInstalled" | "remove" | "isInstalled">;
  cola: Pick<ColaDescargas, "get" | "reparar">;
  enCurso(slug: string): boolean;
  /** The area's texts in the page's language. */
  textos(): TablaTextos<ClaveTextoDescargas>;
}

export function crearGestionJuegos(entorno: Entorno) {
  const { puente, textos } = entorno;
  const verificacion = crearEstado<Verificacion | null>(null);
  let escuchando = false;

  /** Changes the verification of that game, if it is still the one shown; false when it is not. */
  const cambiar = (slug: string, cambios: Partial<Verificacion>): boolean => {
    const actual = verificacion.get();
    if (actual?.gameId !== slug) return false;
    verificacion.set({ ...actual, ...cambios });
    return true;
  };

  /** Only a repair that ran to its end repaired anything. */
  function textoFinReparacion(fin: FinCorrida, slug: string): string | null {
    if (fin === "hecho") return null;
    if (fin === "pausado") {
      return textos().repairPaused;
    }
    if (fin === "cancelado") return textos().repairWasCancelled;
    return entorno.cola.get(slug)?.error || "No se pudieron volver a bajar los archivos.";
  }

  const gestion = {
    /** Whether the shell can delete a game's local saves, so the uninstall dialog may offer it. */
    borraPartidas: comandos.borrar_partidas.enShell,
    subscribe: verificacion.subscribe,
    verificacion: verificacion.get,
    cerrarVerificacion: () => verificacion.set(null),

    /** Follows the shell's verification progress, once per page. */
    iniciar() {
      if (escuchando) return;
      escuchando = true;
      void puente.escuchar("verify-progress", (ev) => {
        const v = verificacion.get();
        const p = ev.payload ?? {};
        if (!v || v.fase !== "verificando" || typeof p.id !== "string") return;
        cambiar(p.id, { hechos: Number(p.hechos) || 0, total: Number(p.total) || 0 });
      });
    },

    async tamano(entrada: InstalledGame): Promise<number | null> {
      try {
        const n = await puente.invocar("tamano_instalacion", { dir: entrada.installDir });
        return typeof n === "number" ? n : null;
      } catch {
        return null;
      }
    },

    async desinstalar(titulo: string, entrada: InstalledGame, borrarPartidas: boolean): Promise<void> {
      void titulo;
      const slug = entrada.gameId;
      if (entorno.enCurso(slug)) {
        throw new Error(textos().closeBeforeUninstall);
      }
      // A finished entry only waits to leave the bar: it holds nothing of the folder.
      const enCola = entorno.cola.get(slug);
      if (enCola && enCola.phase !== "done") throw new Error("Hay una descarga de este juego en curso.");
      const v = verificacion.get();
      if (v && v.gameId === slug && (v.fase === "verificando" || v.fase === "reparando")) {
        throw new Error(textos().waitVerificationBeforeUninstall);
      }
      try {
        await puente.invocar("delete_partial_install", { dir: entrada.installDir });
      } catch (e) {
        // A folder that is not the launcher's has nothing of ours to delete.
        if (claseError(e) !== "no_es_instalacion") throw e;
      }
      // The folder is gone: the registry forgets it before anything else can fail.
      await entorno.biblioteca.forgetInstalled(slug);
      if (borrarPartidas && entrada.savesDir) await puente.invocar("borrar_partidas", { dir: entrada.savesDir });
    },

    async verificar(titulo: string, entrada: InstalledGame): Promise<void> {
      const slug = entrada.gameId;
      if (entorno.enCurso(slug)) {
        throw new Error(textos().closeBeforeVerify);
      }
      if (!puente.esNativo) throw new Error("Verificar archivos funciona en la app de escritorio.");
      verificacion.set({ gameId: slug, fase: "verificando", hechos: 0, total: 0, malos: [] });
      try {
        const manifiesto = await entorno.catalogo.getManifest(slug, entrada.versionFija ?? null);
        const archivos = (manifiesto.files ?? []).map((f) => ({ path: f.path, size: f.size, sha256: f.sha256 }));
        const malos = await puente.invocar("verificar_instalacion", {
          id: slug,
          dir: entrada.installDir,
          archivos,
        });
        if (malos.length === 0) {
          cambiar(slug, { fase: "listo", hechos: archivos.length, total: archivos.length, malos: [] });
          return;
        }
        cambiar(slug, { fase: "reparando", malos });
        const fin = await entorno.cola.reparar(
          { id: slug, title: titulo, version: manifiesto.version || entrada.version },
          entrada.installDir,
          malos,
          { versionFija: entrada.versionFija, motivo: "reparacion" },
        );
        const problema = textoFinReparacion(fin, slug);
        if (problema) throw new Error(problema);
        cambiar(slug, { fase: "listo" });
      } catch (e) {
        // With its dialog closed meanwhile, the failure goes to the caller to be shown with the title.
        if (!cambiar(slug, { fase: "error", mensaje: textoError(e) })) throw e;
      }
    },

    async abrirCarpeta(entrada: InstalledGame): Promise<void> {
      if (!puente.esNativo) throw new Error("Abrir la carpeta funciona en la app de escritorio.");
      await puente.invocar("abrir_carpeta", { dir: entrada.installDir });
    },

    async quitarDeBiblioteca(_titulo: string, slug: string): Promise<void> {
      if (entorno.biblioteca.isInstalled(slug)) throw new Error("Desinstalalo primero.");
      await entorno.biblioteca.remove(slug);
    },
  };
  return gestion;
}

export type GestionJuegos = ReturnType<typeof crearGestionJuegos>;
