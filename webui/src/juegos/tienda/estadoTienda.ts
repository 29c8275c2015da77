// The store page's filters, one set per kind, read from local storage and written at every change.
import { crearEstado } from "../../nucleo/emisor";
import type { TipoTienda } from "../../nucleo/navegacion";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import { guardarFiltros, leerFiltros, type FiltrosTienda, type GrupoPlataforma } from "../comun/tienda";

const GRUPOS: readonly GrupoPlataforma[] = ["telefono", "pc", "mac", "linux"];

const leidos = (): Record<TipoTienda, FiltrosTienda> => ({
  juego: leerFiltros("juego"),
  software: leerFiltros("software"),
});
const estado = crearEstado(leidos());

export const paginaTienda = {
  subscribe: estado.subscribe,
  get: estado.get,
  cambiar(tipo: TipoTienda, cambios: Partial<FiltrosTienda>) {
    const filtros = { ...estado.get()[tipo], ...cambios };
    guardarFiltros(tipo, filtros);
    estado.set({ ...estado.get(), [tipo]: filtros });
  },
  /** A platform chip on or off; the chips on stay in their fixed order. */
  alternarPlataforma(tipo: TipoTienda, g: GrupoPlataforma) {
    const actuales = estado.get()[tipo].plataformas;
    paginaTienda.cambiar(tipo, {
      plataformas: actuales.includes(g)
        ? actuales.filter((x) => x !== g)
        : GRUPOS.filter((x) => x === g || actuales.includes(x)),
    });
  },
  /** Back to what is stored, when the signed-in frame ends. */
  reiniciar: () => estado.set(leidos()),
};

export const usarFiltrosTienda = (tipo: TipoTienda) => usarAlmacen(paginaTienda.subscribe, paginaTienda.get)[tipo];
