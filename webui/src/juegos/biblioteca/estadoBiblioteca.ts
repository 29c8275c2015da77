// The library page's own state: the view options and the favourites, kept in local storage, and the
// failure of the last action started on each title, shown in place of its size and version until the
// next action on it.
import { almacenLocal } from "../../nucleo/almacenLocal";
import { crearEstado } from "../../nucleo/emisor";
import { textoError } from "../../nucleo/puente";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import {
  CLAVE_FAVORITOS,
  CLAVE_OPCIONES,
  leerFavoritos,
  leerOpciones,
  type OpcionesBiblioteca,
} from "../comun/bibliotecaVista";

interface EstadoPaginaBiblioteca {
  opciones: OpcionesBiblioteca;
  favoritos: readonly string[];
  errores: Readonly<Record<string, string>>;
}

const leido = (): EstadoPaginaBiblioteca => ({ opciones: leerOpciones(), favoritos: leerFavoritos(), errores: {} });
const estado = crearEstado<EstadoPaginaBiblioteca>(leido());
const cambiar = (parcial: Partial<EstadoPaginaBiblioteca>) => estado.set({ ...estado.get(), ...parcial });
const fallo = (slug: string, mensaje: string) => cambiar({ errores: { ...estado.get().errores, [slug]: mensaje } });

export const paginaBiblioteca = {
  subscribe: estado.subscribe,
  get: estado.get,
  cambiarOpciones(cambios: Partial<OpcionesBiblioteca>) {
    const opciones = { ...estado.get().opciones, ...cambios };
    almacenLocal.set(CLAVE_OPCIONES, opciones);
    cambiar({ opciones });
  },
  alternarFavorito(slug: string) {
    const actuales = estado.get().favoritos;
    const favoritos = actuales.includes(slug) ? actuales.filter((s) => s !== slug) : [...actuales, slug];
    almacenLocal.set(CLAVE_FAVORITOS, favoritos);
    cambiar({ favoritos });
  },
  /** Runs an action of a title; its failure is kept for that title until the next one. */
  hacer(slug: string, paso: () => Promise<unknown> | unknown) {
    fallo(slug, "");
    Promise.resolve()
      .then(paso)
      .catch((e: unknown) => fallo(slug, textoError(e)));
  },
  fallo,
  /** Back to what is stored, when the signed-in frame ends. */
  reiniciar: () => estado.set(leido()),
};

export const usarPaginaBiblioteca = () => usarAlmacen(paginaBiblioteca.subscribe, paginaBiblioteca.get);
