// What the user is writing in each chat (a friend's id, or `g:` and a group's): kept here and not in the
// window, which is taken down on every fold and tab switch, until it is sent or emptied. A leave takes them all.
import { crearEstado } from "../../nucleo/emisor";
import { usarAlmacen } from "../../nucleo/usarAlmacen";

export interface Borrador {
  texto: string;
  archivo: File | null;
}

const VACIO: Borrador = Object.freeze({ texto: "", archivo: null });

/** Something the user would lose: text that is not only blanks, or a chosen file. */
export const tieneAlgo = (b: Borrador) => b.texto.trim() !== "" || b.archivo !== null;

export function crearBorradores() {
  const estado = crearEstado<ReadonlyMap<string, Borrador>>(new Map());
  const leer = (chat: string): Borrador => estado.get().get(chat) ?? VACIO;
  return {
    subscribe: estado.subscribe,
    leer,
    poner(chat: string, cambio: Partial<Borrador>) {
      const nuevo = { ...leer(chat), ...cambio };
      const mapa = new Map(estado.get());
      if (nuevo.texto === "" && nuevo.archivo === null) mapa.delete(chat);
      else mapa.set(chat, nuevo);
      if (mapa.size !== estado.get().size || mapa.get(chat) !== estado.get().get(chat)) estado.set(mapa);
    },
    /** The user signed out: nothing they wrote is shown to the next account. */
    vaciar: () => estado.set(new Map()),
  };
}

export type Borradores = ReturnType<typeof crearBorradores>;

/** One chat's draft, read from the store and written to it. */
export const usarBorrador = function useBorrador(borradores: Borradores, chat: string) {
  const b = usarAlmacen(borradores.subscribe, () => borradores.leer(chat));
  return {
    ...b,
    ponerTexto: (texto: string) => borradores.poner(chat, { texto }),
    ponerArchivo: (archivo: File | null) => borradores.poner(chat, { archivo }),
    vaciar: () => borradores.poner(chat, { texto: "", archivo: null }),
  };
};

export type EnlaceBorrador = ReturnType<typeof usarBorrador>;
