// Sending in a chat, direct or group: the message shows at once as a local copy marked pending, the saved
// message takes its place, a failure marks it failed with its error, and a retry sends it again.
import { respuestaInvalida } from "../../cuenta/formas";
import { textoError } from "../../nucleo/puente";
import { adjuntoLocal } from "./adjuntos";
import { PREFIJO_LOCAL, type Adjunto } from "./tiposChat";

/** A local copy's picture stays readable a while after sending: the saved message may still be drawing it. */
export const LIBERAR_LOCAL_MS = 60_000;

export const esLocal = (m: { id: string }) => m.id.startsWith(PREFIJO_LOCAL);

interface MensajeEnviable {
  id: string;
  de: string | null;
  texto: string;
  enviado: string;
  adjunto: Adjunto | null;
  pendiente?: boolean;
  error?: string;
  archivo?: File;
}

/** What both chats' copies share; each chat adds its own fields. */
export type BaseCopia = Pick<MensajeEnviable, "id" | "texto" | "enviado" | "adjunto" | "pendiente" | "archivo">;

export interface CanalEnvio<M extends MensajeEnviable> {
  /** The chat's messages now, or undefined when the chat is not loaded. */
  mensajes(id: string): readonly M[] | undefined;
  /** Creates the chat's state, empty, when there is none. */
  asegurarChat(id: string): void;
  /** Replaces the chat's messages; null leaves them. */
  ponerMensajes(id: string, cambio: (mensajes: M[]) => M[] | null): void;
  /** The local copy with this chat's own fields. */
  copia(id: string, base: BaseCopia): M;
  /**
   * Uploads the file (when any) and saves the message, every request for `usuario` (the user who sent it);
   * null when the answer is unreadable.
   */
  guardar(id: string, texto: string, archivo: File | null, usuario: string | null): Promise<M | null>;
  /** The signed-in user now. */
  usuario(): string | null;
  /** Grows at each stop (sign-out): an answer from before it is dropped. */
  sesion(): number;
  crearUrl(archivo: File): string;
  liberarUrl(url: string): void;
  ahora(): number;
  uuid(): string;
}

/** Puts a message among others by its sending time (ISO texts compare in time order). */
export function enSuLugar<M extends { id: string; enviado: string }>(mensajes: readonly M[], m: M): M[] {
  let i = mensajes.length;
  while (i > 0 && !esLocal(mensajes[i - 1]) && mensajes[i - 1].enviado > m.enviado) i--;
  return [...mensajes.slice(0, i), m, ...mensajes.slice(i)];
}

/**
 * A failed send's copy marked failed; put back when a twin's real-time copy took it meanwhile, so the user
 * still sees it and can retry.
 */
export function conFallo<M extends { id: string }>(mensajes: readonly M[], copia: M, fallido: M): M[] {
  return mensajes.some((m) => m.id === copia.id)
    ? mensajes.map((m) => (m.id === copia.id ? fallido : m))
    : [...mensajes, fallido];
}

/**
 * The pending copy a received message stands for: one copy per message, so two identical texts sent quickly
 * keep one copy each.
 */
export const copiaDe = <M extends MensajeEnviable>(mensajes: readonly M[], m: M): M | undefined =>
  mensajes.find((x) => esLocal(x) && x.pendiente && x.de === m.de && x.texto === m.texto);

export function crearEnvio<M extends MensajeEnviable>(canal: CanalEnvio<M>) {
  function quitarCopia(id: string, mensajeId: string) {
    canal.ponerMensajes(id, (mensajes) => {
      const copia = mensajes.find((m) => m.id === mensajeId);
      if (!copia) return null;
      if (copia.adjunto?.local) canal.liberarUrl(copia.adjunto.local);
      return mensajes.filter((m) => m.id !== mensajeId);
    });
  }

  async function enviar(id: string, texto: string, archivo?: File | null): Promise<void> {
    const limpio = texto.trim();
    if (!limpio && !archivo) return;
    const s = canal.sesion();
    const usuario = canal.usuario();
    const local = archivo ? canal.crearUrl(archivo) : null;
    const copia = canal.copia(id, {
      id: PREFIJO_LOCAL + canal.uuid(),
      texto: limpio,
      enviado: new Date(canal.ahora()).toISOString(),
      adjunto: archivo && local ? adjuntoLocal(archivo, local) : null,
      pendiente: true,
      ...(archivo ? { archivo } : {}),
    });
    canal.asegurarChat(id);
    canal.ponerMensajes(id, (mensajes) => [...mensajes, copia]);
    try {
      const guardado = await canal.guardar(id, limpio, archivo ?? null, usuario);
      if (!guardado) throw respuestaInvalida();
      if (local) setTimeout(() => canal.liberarUrl(local), LIBERAR_LOCAL_MS);
      if (s !== canal.sesion()) return;
      canal.ponerMensajes(id, (mensajes) => {
        if (mensajes.some((m) => m.id === guardado.id)) return mensajes.filter((m) => m.id !== copia.id);
        if (mensajes.some((m) => m.id === copia.id)) return mensajes.map((m) => (m.id === copia.id ? guardado : m));
        // The copy was taken by the real-time copy of a twin message sent just before: this one is kept too.
        return enSuLugar(mensajes, guardado);
      });
    } catch (e) {
      if (s !== canal.sesion()) return;
      const fallido = { ...copia, pendiente: false, error: textoError(e) };
      canal.ponerMensajes(id, (mensajes) => conFallo(mensajes, copia, fallido));
    }
  }

  function reintentar(id: string, mensajeId: string) {
    const copia = canal.mensajes(id)?.find((m) => m.id === mensajeId);
    if (!copia || copia.pendiente) return;
    quitarCopia(id, mensajeId);
    void enviar(id, copia.texto, copia.archivo ?? null);
  }

  return { enviar, reintentar, quitarCopia };
}
