// The call store and what its pieces read beside it, handed down once by the window's frame.
import { createContext, useContext } from "react";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import type { ChatAmigos } from "../comun/chatAmigos";
import type { EstadoLlamadas, LlamadasVoz } from "./tiposLlamada";

export interface ServiciosLlamadas {
  voz: LlamadasVoz;
  /** The friends store: my profile's name and its `llamadas` and `pantalla` flags. */
  chat: Pick<ChatAmigos, "subscribe" | "estado">;
  /** The overlay window mirrors the main window's call: no settings, no share. */
  enOverlay: boolean;
}

export const ContextoLlamadas = createContext<ServiciosLlamadas | null>(null);

export const usarLlamadas = function useLlamadas(): ServiciosLlamadas {
  const s = useContext(ContextoLlamadas);
  if (!s) throw new Error("Las llamadas necesitan su almacén.");
  return s;
};

export const usarEstadoLlamadas = (s: ServiciosLlamadas): EstadoLlamadas => usarAlmacen(s.voz.subscribe, s.voz.estado);

/**
 * One value read from the calls state: the piece is drawn again only when that value changes, not at each of
 * the state's changes (the speaking marks alone change it every 200 ms). `leer` returns a value that stays
 * the same (`===`) while what it reads does.
 */
export const usarDeLlamadas = <T>(s: ServiciosLlamadas, leer: (e: EstadoLlamadas) => T): T =>
  usarAlmacen(s.voz.subscribe, () => leer(s.voz.estado()));

/** My profile as the friends store has it: my name and the `llamadas` and `pantalla` flags. */
export const usarPerfilLlamadas = (s: ServiciosLlamadas) => usarAlmacen(s.chat.subscribe, () => s.chat.estado().yo);
