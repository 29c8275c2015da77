// The stores the chat windows work with, handed down once by whoever places the strip.
import { createContext, useContext } from "react";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import type { ChatAmigos } from "./chatAmigos";
import type { Conversaciones } from "./conversaciones";
import type { GruposChat } from "./gruposChat";
import type { SubidaAdjuntos } from "./subidaAdjuntos";

export interface ServiciosChat {
  chat: ChatAmigos;
  conversaciones: Conversaciones;
  grupos: GruposChat;
  subidas: Pick<SubidaAdjuntos, "direccion">;
  /** The friends whose activity the user muted (the friend menu's toggle). */
  silencio: { silenciado(id: string): boolean; alternarSilencio(id: string): void };
  /** Opens an address outside (https only). */
  abrirEnlace(url: string): void;
  /** Opens a player's profile page; none in the overlay, which has no pages. */
  verPerfil?(id: string): void;
  /** The connection's state text is read from the friends store. */
  enOverlay?: boolean;
}

export const ContextoChat = createContext<ServiciosChat | null>(null);

export const usarServiciosChat = function useServiciosChat(): ServiciosChat {
  const s = useContext(ContextoChat);
  if (!s) throw new Error("Los chats necesitan sus servicios.");
  return s;
};

export const usarEstadoChat = (s: ServiciosChat) => usarAlmacen(s.chat.subscribe, s.chat.estado);
export const usarEstadoGrupos = (s: ServiciosChat) => usarAlmacen(s.grupos.subscribe, s.grupos.estado);
