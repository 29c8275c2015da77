// What the user owns (from the platform, kept per user for offline use), what they hold as a title's
// developer, and what is installed on this computer (the shell's registry).
import { ErrorApi, type ClienteApi } from "../../cuenta/clienteApi";
import { almacenLocal } from "../../nucleo/almacenLocal";
import type { InstalledGame } from "../../nucleo/contrato";
import { crearEstado } from "../../nucleo/emisor";
import type { PuenteNativo } from "../../nucleo/puente";

export type { InstalledGame } from "../../nucleo/contrato";

export interface EstadoBiblioteca {
  owned: readonly string[];
  propios: readonly string[];
  installed: readonly InstalledGame[];
}

interface Entorno {
  puente: Pick<PuenteNativo, "esNativo" | "invocar">;
  clienteApi: ClienteApi;
  /** The signed-in user's id, or null. */
  usuarioId(): string | null;
  /** Calls back after every change of the session; returns its removal. */
  alCambiarSesion(oyente: () => void): () => void;
}

const sinRepetir = (lista: readonly string[]) => [...new Set(lista)];

export function crearBibliotecaJuegos(entorno: Entorno) {
  const { puente, clienteApi } = entorno;
  const estado = crearEstado<EstadoBiblioteca>({ owned: [], propios: [], installed: [] });
  const cambiar = (parcial: Partial<EstadoBiblioteca>) => estado.set({ ...estado.get(), ...parcial });
  const clave = () => `velquora.library.${entorno.usuarioId() ?? "anon"}`;
  const guardada = (k: string): string[] => {
    const v = almacenLocal.get<unknown>(k, []);
    return Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : [];
  };
  const ruta = (slug: string) => `/library/${encodeURIComponent(slug)}`;
  // Whose owned list the state holds: another user (or nobody) never sees it.
  let duenio = entorno.usuarioId();
  entorno.alCambiarSesion(() => {
    if (entorno.usuarioId() === duenio) return;
    duenio = entorno.usuarioId();
    cambiar({ owned: [], propios: [] });
  });
  /** The owned list changes only while the user it was asked for is still the one signed in. */
  const paraElMismo = (pedido: string | null, parcial: Partial<EstadoBiblioteca>) => {
    if (entorno.usuarioId() !== pedido) return;
    duenio = pedido;
    cambiar(parcial);
  };

  async function leerInstalados(): Promise<InstalledGame[]> {
    if (!puente.esNativo) return [];
    const lista = await puente.invocar("get_installed");
    return Array.isArray(lista) ? lista : [];
  }

  const biblioteca = {
    subscribe: estado.subscribe,
    estado: estado.get,
    owned: () => estado.get().owned,
    installed: () => estado.get().installed,
    esPropio: (slug: string) => estado.get().propios.includes(slug),
    isInstalled: (slug: string): InstalledGame | undefined => estado.get().installed.find((e) => e.gameId === slug),

    /** The installed list is read first, so a failing platform never loses it. */
    async refresh(): Promise<void> {
      cambiar({ installed: await leerInstalados() });
      const pedido = entorno.usuarioId();
      if (pedido === null) {
        cambiar({ owned: [], propios: [] });
        return;
      }
      const k = clave();
      try {
        const lista = await clienteApi<{ game?: { slug?: unknown }; licencia?: unknown }[]>("/library");
        const entradas = Array.isArray(lista) ? lista : [];
        const slugDe = (e: (typeof entradas)[number]) => (typeof e?.game?.slug === "string" ? e.game.slug : null);
        const owned = sinRepetir(entradas.map(slugDe).filter((s): s is string => s !== null));
        const propios = entradas
          .filter((e) => e?.licencia === "desarrollador")
          .map(slugDe)
          .filter((s): s is string => s !== null);
        almacenLocal.set(k, owned);
        almacenLocal.set(`${k}.propios`, propios);
        paraElMismo(pedido, { owned, propios });
      } catch (e) {
        if (!(e instanceof ErrorApi) || e.status !== 0) throw e;
        const instalados = estado.get().installed.map((i) => i.gameId);
        paraElMismo(pedido, { owned: sinRepetir([...guardada(k), ...instalados]), propios: guardada(`${k}.propios`) });
      }
    },

    async add(slug: string): Promise<void> {
      if (estado.get().owned.includes(slug)) return;
      const pedido = entorno.usuarioId();
      await clienteApi(ruta(slug), { method: "POST" });
      if (entorno.usuarioId() !== pedido) return;
      const owned = [...estado.get().owned, slug];
      almacenLocal.set(clave(), owned);
      paraElMismo(pedido, { owned });
    },

    async remove(slug: string): Promise<void> {
      const pedido = entorno.usuarioId();
      await clienteApi(ruta(slug), { method: "DELETE" });
      if (entorno.usuarioId() !== pedido) return;
      const owned = estado.get().owned.filter((s) => s !== slug);
      almacenLocal.set(clave(), owned);
      paraElMismo(pedido, { owned });
    },

    async forgetInstalled(slug: string): Promise<void> {
      await puente.invocar("remove_installed", { gameId: slug });
      cambiar({ installed: estado.get().installed.filter((e) => e.gameId !== slug) });
    },

    async saveInstalled(entry: InstalledGame): Promise<void> {
      await puente.invocar("save_installed", { entry });
      cambiar({ installed: [...estado.get().installed.filter((e) => e.gameId !== entry.gameId), entry] });
    },
  };
  return biblioteca;
}

export type BibliotecaJuegos = ReturnType<typeof crearBibliotecaJuegos>;
