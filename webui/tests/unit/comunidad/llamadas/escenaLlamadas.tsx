// A call's pieces drawn over a scripted calls store, with my profile as the friends store has it, and the
// calls they are usually shown with.
import type { ReactElement } from "react";
import { ContextoLlamadas, type ServiciosLlamadas } from "../../../../src/comunidad/llamadas/contextoLlamadas";
import type { EstadoLlamadas, LlamadaActual } from "../../../../src/comunidad/llamadas/tiposLlamada";
import { ESTADO_INICIAL_CHAT_AMIGOS, type PerfilComunidad } from "../../../../src/comunidad/comun/tiposChat";
import { crearEstado } from "../../../../src/nucleo/emisor";
import { crearVozFalsa } from "../../../llamadasFalsas";
import { mostrar } from "../../montaje";
import { perfil } from "../falsos";

export const directa = (extra: Partial<LlamadaActual> = {}): LlamadaActual => ({
  id: "l1",
  tipo: "directa",
  participantes: ["yo", "ana"],
  de: "yo",
  deUsuario: "Yo",
  empezo: 1_000_000,
  fase: "en_curso",
  titulo: "ana",
  ...extra,
});
export const grupal = (extra: Partial<LlamadaActual> = {}): LlamadaActual => ({
  id: "l2",
  tipo: "grupo",
  participantes: ["beto", "yo", "ana"],
  de: "beto",
  deUsuario: "beto",
  grupo: "g1",
  grupoNombre: "Los del jueves",
  empezo: 1_000_000,
  maximo: 8,
  fase: "en_curso",
  titulo: "Los del jueves",
  ...extra,
});
export const remoto = (usuario: string, extra = {}) => ({
  usuario,
  silenciado: false,
  hablando: false,
  volumen: 1,
  conectado: true,
  ...extra,
});

/** The pieces over a scripted store, with my profile as the friends store has it. */
export function escena(estado: Partial<EstadoLlamadas>, yo: Partial<PerfilComunidad> | null = {}, enOverlay = false) {
  const falsa = crearVozFalsa(estado);
  const chat = crearEstado({
    ...ESTADO_INICIAL_CHAT_AMIGOS,
    yo: yo && ({ ...perfil(), llamadas: true, pantalla: false, ...yo } as PerfilComunidad),
  });
  const servicios: ServiciosLlamadas = {
    voz: falsa.voz,
    chat: { subscribe: chat.subscribe, estado: chat.get },
    enOverlay,
  };
  const dibujar = (el: ReactElement) =>
    mostrar(<ContextoLlamadas.Provider value={servicios}>{el}</ContextoLlamadas.Provider>);
  return { ...falsa, dibujar, chat };
}
