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
function enSuLugar<M extends { id: string; enviado: string }>(mensajes: readonly M[], m: M): M[] {
  let i = mensajes.length;
  while (i > 0 && !esLocal(mensajes[i - 1]) && mensajes[i - 1].enviado > m.enviado) i--;
  return [...mensajes.slice(0, i), m, ...mensajes.slice(i)];
}

/**
 * The pending copy a received message stands for: one copy per message, so two identical texts sent quickly
 * keep one copy each.
 */
const copiaDe = <M extends MensajeEnviable>(mensajes: readonly M[], m: M): M | undefined =>
  mensajes.find((x) => esLocal(x) && x.pendiente && x.de === m.de && x.texto === m.texto);

export function crearEnvio<M extends MensajeEnviable>(canal: CanalEnvio<M>) {
  // A received message takes a pending copy of the same text; only the send's own answer tells whether it
  // was that copy's message or a twin's. `tomadas`: the message that took each copy; `reclamados`: the
  // messages an answer said were its own; `apartados`: failed copies whose taker no answer has claimed yet
  // (the message itself, most likely, delivered though its answer was lost), by that taker.
  const tomadas = new Map<string, string>();
  const reclamados = new Set<string>();
  const apartados = new Map<string, { chat: string; fallido: M }>();
  let sesionDeMarcas = canal.sesion();
  function alDia() {
    if (sesionDeMarcas === canal.sesion()) return;
    sesionDeMarcas = canal.sesion();
    tomadas.clear();
    reclamados.clear();
    apartados.clear();
  }

  /** The chat's messages with a received one in its place, taking the pending copy it stands for. */
  function recibido(mensajes: readonly M[], m: M): M[] {
    alDia();
    const copia = copiaDe(mensajes, m);
    if (copia) tomadas.set(copia.id, m.id);
    return enSuLugar(copia ? mensajes.filter((x) => x !== copia) : mensajes, m);
  }

  /** A failed send: its copy marked failed, or, when a received message took it, only if that was a twin. */
  function alFallar(id: string, copia: M, fallido: M) {
    const tomador = tomadas.get(copia.id);
    tomadas.delete(copia.id);
    canal.ponerMensajes(id, (mensajes) => {
      if (mensajes.some((m) => m.id === copia.id)) return mensajes.map((m) => (m.id === copia.id ? fallido : m));
      if (tomador === undefined || reclamados.has(tomador)) return [...mensajes, fallido];
      apartados.set(tomador, { chat: id, fallido });
      return null;
    });
  }

  /** An answer claims its message: a failed copy that message had taken was a twin's, and shows again. */
  function reclamar(mensajeId: string) {
    reclamados.add(mensajeId);
    const apartado = apartados.get(mensajeId);
    if (!apartado) return;
    apartados.delete(mensajeId);
    canal.ponerMensajes(apartado.chat, (mensajes) => [...mensajes, apartado.fallido]);
  }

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
      alDia();
      tomadas.delete(copia.id);
      canal.ponerMensajes(id, (mensajes) => {
        if (mensajes.some((m) => m.id === guardado.id)) return mensajes.filter((m) => m.id !== copia.id);
        if (mensajes.some((m) => m.id === copia.id)) return mensajes.map((m) => (m.id === copia.id ? guardado : m));
        // The copy was taken by the real-time copy of a twin message sent just before: this one is kept too.
        return enSuLugar(mensajes, guardado);
      });
      reclamar(guardado.id);
    } catch (e) {
      if (s !== canal.sesion()) return;
      alDia();
      alFallar(id, copia, { ...copia, pendiente: false, error: textoError(e) });
    }
  }

  function reintentar(id: string, mensajeId: string) {
    const copia = canal.mensajes(id)?.find((m) => m.id === mensajeId);
    if (!copia || copia.pendiente) return;
    quitarCopia(id, mensajeId);
    void enviar(id, copia.texto, copia.archivo ?? null);
  }

  return { enviar, reintentar, quitarCopia, recibido };
}
