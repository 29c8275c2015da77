// Achievement toasts: a card per unlocked achievement with its rarity and a chord; at most three, each
// for seven seconds. Its listeners hear every unlock, also one shown elsewhere (the library reloads).
import { direccionMedio } from "../../cuenta/direcciones";
import { crearEmisor, crearEstado } from "../../nucleo/emisor";
import type { TablaTextos } from "../../textos/app";
import { tituloJuego } from "../../textos/titulosJuegos";
import type { ClaveTextoComunidad } from "../comun/textosComunidad";
import { quitarAlVerse } from "../../ui/avisos";

export interface AvisoLogro {
  id: number;
  nombre: string;
  juego: string;
  icono: string | null;
  rareza: string;
}

export const MAXIMO_LOGROS = 3;
export const VIDA_LOGRO_MS = 7_000;

interface Entorno {
  enOverlay: boolean;
  /** A game with the overlay runs: the overlay window's own connection shows the toast there. */
  juegoConOverlay(): boolean;
  nativa(titulo: string, texto: string, accion: string): boolean;
  textos(): TablaTextos<ClaveTextoComunidad>;
  /** The chord plays unless `notifSonido` is exactly false. */
  conSonido(): boolean;
  sonarLogro(): void;
}

const textoDe = (v: unknown) => (typeof v === "string" ? v : "");
const imagen = (v: unknown) => direccionMedio(v) ?? null;

export function crearAvisosLogros(entorno: Entorno) {
  const estado = crearEstado<readonly AvisoLogro[]>([]);
  const cambios = crearEmisor();
  let siguiente = 1;

  function cerrar(id: number) {
    const lista = estado.get();
    if (lista.some((a) => a.id === id)) estado.set(lista.filter((a) => a.id !== id));
  }

  return {
    subscribe: estado.subscribe,
    toasts: estado.get,
    cerrar,
    /** Every toast goes at once (the window's session ended). */
    vaciar: () => estado.set([]),
    alCambiar: cambios.subscribe,
    recibido(datos: Record<string, unknown>) {
      cambios.emit();
      if (!entorno.enOverlay && entorno.juegoConOverlay()) return;
      const aviso: AvisoLogro = {
        id: siguiente++,
        nombre: textoDe(datos.nombre),
        juego: tituloJuego(textoDe(datos.slug) || undefined, textoDe(datos.juego)),
        icono: imagen(datos.icono),
        rareza: textoDe(datos.rareza) || "comun",
      };
      const t = entorno.textos();
      if (entorno.nativa(t.achievementUnlocked, `${aviso.nombre} — ${aviso.juego}`, "biblioteca")) return;
      estado.set([...estado.get().slice(-(MAXIMO_LOGROS - 1)), aviso]);
      if (entorno.conSonido()) entorno.sonarLogro();
      quitarAlVerse(() => cerrar(aviso.id), VIDA_LOGRO_MS);
    },
  };
}

export type AvisosLogros = ReturnType<typeof crearAvisosLogros>;
