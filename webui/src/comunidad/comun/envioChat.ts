// Sending in a chat, direct or group: the message shows at once as a local copy marked pending, the saved
// message takes its place, a failure marks it failed with its error, and a retry sends it again. Going
// offline empties the chats as any stop does, but what the user wrote waits, failed, for its chat to be made
// again; a sign-out drops it with the rest.
import type { MotivoParada } from "../../cuenta/conexionTiempoReal";
import { ErrorApi, sinSaberSi } from "../../cuenta/errorApi";
import { respuestaInvalida } from "../../cuenta/formas";
import { textosCuenta } from "../../cuenta/textosCuenta";
import { crearEstado } from "../../nucleo/emisor";
import { esPlazoVencido, senalConPlazo } from "../../nucleo/plazo";
import { textoError } from "../../nucleo/puente";
import { adjuntoLocal } from "./adjuntos";
import type { ChatAmigos } from "./chatAmigos";
import type { Destino } from "./subidaAdjuntos";
import { PREFIJO_LOCAL, type Adjunto, type Incierto, type Referencia } from "./tiposChat";

/** A local copy's picture stays readable a while after sending: the saved message may still be drawing it. */
export const LIBERAR_LOCAL_MS = 60_000;

/** A message's post given up after this: a stalled one would hold its copy, and a retry, for minutes. */
export const PLAZO_ENVIO_MS = 30_000;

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
  incierto?: Incierto;
}

/** What both chats' copies share; each chat adds its own fields. */
export type BaseCopia = Pick<MensajeEnviable, "id" | "texto" | "enviado" | "adjunto" | "pendiente" | "archivo">;

/** What sending needs of the page. */
export interface EntornoEnvio {
  /** Every request for `usuario`, the user who sends the file. */
  crearYSubir(destino: Destino, archivo: File, usuario: string | null): Promise<string>;
  crearUrl(archivo: File): string;
  liberarUrl(url: string): void;
  ahora?: () => number;
  uuid?: () => string;
}

type ChatEnviable<M> = { mensajes: M[]; cargando: boolean; error?: string };

/** One chat store's conversations as sending sees them. */
export interface CanalEnvio<M extends MensajeEnviable, C extends ChatEnviable<M>> {
  chats(): Readonly<Record<string, C>>;
  ponerChats(chats: Record<string, C>): void;
  /** A conversation's state before anything is loaded. */
  nuevoChat(): C;
  /** The local copy with this chat's own fields. */
  copia(id: string, base: BaseCopia): M;
  /** Where the chat's files go, where its messages are posted, and the check of the saved one. */
  destino(id: string): Destino;
  camino(id: string): string;
  revisar(v: unknown): M | null;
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

function pendienteOtraVez<M extends MensajeEnviable>(m: M): M {
  const otra = { ...m, pendiente: true };
  delete otra.error;
  delete otra.incierto;
  return otra;
}

/**
 * Where a chat stands on the platform's own clock: its newest saved message. Unknown (null) while its first
 * page has not come (on its way, or failed), as what it holds before the copy cannot be told from what came
 * after.
 */
function referencia<M extends MensajeEnviable>(c: ChatEnviable<M> | undefined): Referencia | null {
  const guardados = c?.mensajes.filter((m) => !esLocal(m)) ?? [];
  if (!c || ((c.cargando || c.error !== undefined) && guardados.length === 0)) return null;
  const enviado = guardados.reduce((max, m) => (m.enviado > max ? m.enviado : max), "");
  return { enviado, ids: guardados.filter((m) => m.enviado === enviado).map((m) => m.id) };
}

/**
 * A message is the one a failed copy's lost post stored: mine, with its text and the attachment it carried,
 * and saved after the chat's newest message when the copy was made. A live one is new by its coming.
 */
function esSuMensaje<M extends MensajeEnviable>(copia: M, m: M, enVivo: boolean): boolean {
  const { incierto } = copia;
  if (!incierto || !esLocal(copia) || copia.pendiente || esLocal(m)) return false;
  if (m.de !== copia.de || m.texto !== copia.texto || !incierto.adjuntos.includes(m.adjunto?.id ?? null)) return false;
  if (enVivo) return true;
  const { desde } = incierto;
  return desde !== null && (m.enviado > desde.enviado || (m.enviado === desde.enviado && !desde.ids.includes(m.id)));
}

export function crearEnvio<M extends MensajeEnviable, C extends ChatEnviable<M>>(
  chat: ChatAmigos,
  entorno: EntornoEnvio,
  canal: CanalEnvio<M, C>,
) {
  const { enviarJson, entorno: base } = chat.interno;
  const ahora = entorno.ahora ?? Date.now;
  const uuid = entorno.uuid ?? (() => crypto.randomUUID());
  // A received message takes a pending copy of the same text; only the send's own answer tells whether it
  // was that copy's message or a twin's. A failed copy whose post had no answer is taken by the message its
  // post stored, as soon as one shows (live, in a page, or already there at the failure), but only until an
  // answer claims that message for another copy. `tomadas`: the message that took each copy still out;
  // `reclamados`: the messages an answer said were its own, kept until a sign-out, as a claimed message is
  // never a lost post's; `apartados`: failed copies whose taker no answer has claimed yet (the message
  // itself, most likely, delivered though its answer was lost), by that taker.
  const tomadas = new Map<string, string>();
  const reclamados = new Set<string>();
  const apartados = new Map<string, { chat: string; fallido: M }>();
  const usados = () => new Set<string>([...tomadas.values(), ...reclamados, ...apartados.keys()]);
  // `paradas` grows at every stop, `salidas` at a sign-out: an answer from before a sign-out is dropped, one
  // from before going offline still settles its copy. `guardadas`: the copies kept from going offline, by
  // chat, for `dueno`; `enCamino`: copies whose request is still out. Going offline keeps the takes and the
  // copies set aside as they stand: what took a copy still stands for it.
  let paradas = 0;
  let salidas = 0;
  const guardadas = new Map<string, M[]>();
  let dueno: string | null = null;
  const enCamino = new Set<string>();
  // The chats holding a failed copy, in their window or kept from going offline: their rows say so, as
  // going offline closes the windows.
  const conFallidos = crearEstado<readonly string[]>([]);

  function revisarFallidos() {
    const ids = new Set(guardadas.keys());
    for (const [id, c] of Object.entries(canal.chats())) {
      if (c.mensajes.some((m) => esLocal(m) && !m.pendiente && m.error !== undefined)) ids.add(id);
    }
    const nuevos = [...ids].sort();
    const viejos = conFallidos.get();
    if (nuevos.length !== viejos.length || nuevos.some((x, i) => x !== viejos[i])) conFallidos.set(nuevos);
  }

  function ponerChat(id: string, cambio: (c: C) => C | null) {
    const actual = canal.chats()[id];
    if (!actual) return;
    const nuevo = cambio(actual);
    if (!nuevo || nuevo === actual) return;
    canal.ponerChats({ ...canal.chats(), [id]: nuevo });
    revisarFallidos();
  }

  function ponerMensajes(id: string, cambio: (mensajes: M[]) => M[] | null) {
    ponerChat(id, (c) => {
      const mensajes = cambio(c.mensajes);
      return mensajes && { ...c, mensajes };
    });
  }

  /** Makes the chat's state when there is none, with what was kept of it from going offline. */
  function crearChat(id: string, inicio: Partial<C> = {}) {
    if (canal.chats()[id]) return;
    const mias = dueno === base.usuarioSesion() ? (guardadas.get(id) ?? []) : [];
    guardadas.delete(id);
    canal.ponerChats({ ...canal.chats(), [id]: { ...canal.nuevoChat(), ...inicio, mensajes: mias } });
    revisarFallidos();
  }

  /** Called before the store empties its chats at a stop. */
  function alParar(motivo: MotivoParada) {
    paradas += 1;
    if (motivo === "salida") {
      salidas += 1;
      tomadas.clear();
      apartados.clear();
      reclamados.clear();
      guardadas.clear();
      enCamino.clear();
      conFallidos.set([]);
      return;
    }
    const error = textosCuenta[base.ingles() ? "en" : "es"].offlineNeedsInternet;
    if (dueno !== base.usuarioSesion()) guardadas.clear();
    dueno = base.usuarioSesion();
    for (const [id, c] of Object.entries(canal.chats())) {
      const mias = c.mensajes.filter(esLocal).map((m) => (m.pendiente ? { ...m, pendiente: false, error } : m));
      if (mias.length > 0) guardadas.set(id, [...(guardadas.get(id) ?? []), ...mias]);
    }
    // A copy set aside stays hidden behind its message, dated by it while the chat still holds it: were that
    // message claimed later, a page judges the copy from there.
    for (const [tomador, apartado] of apartados) {
      apartados.set(tomador, { ...apartado, fallido: fechada(apartado.chat, tomador, apartado.fallido) });
    }
    revisarFallidos();
  }

  /** A failed copy whose chat is closed (gone offline): kept for it, shown when it is made again. */
  function conservar(id: string, fallido: M) {
    guardadas.set(id, [...(guardadas.get(id) ?? []), fallido]);
    revisarFallidos();
  }

  /** A kept copy's answer came: saved, it is no longer kept; failed, it stays kept with why. */
  function resolverGuardada(id: string, copiaId: string, fallido: M | null): boolean {
    const lista = guardadas.get(id);
    if (!lista?.some((m) => m.id === copiaId)) return false;
    const resto = fallido ? lista.map((m) => (m.id === copiaId ? fallido : m)) : lista.filter((m) => m.id !== copiaId);
    if (resto.length > 0) guardadas.set(id, resto);
    else guardadas.delete(id);
    revisarFallidos();
    return true;
  }

  /** A failed copy hidden behind the message taken for it; its picture goes until it shows again. */
  function apartar(id: string, tomador: string, fallido: M) {
    if (fallido.adjunto?.local) entorno.liberarUrl(fallido.adjunto.local);
    apartados.set(tomador, { chat: id, fallido });
  }

  /**
   * A copy made before its chat's history came has no reference: the message that took it came after it, so
   * a page may judge it from there.
   */
  function fechada(id: string, tomador: string, fallido: M): M {
    const { incierto } = fallido;
    const suyo = canal.chats()[id]?.mensajes.find((m) => m.id === tomador);
    if (!incierto || incierto.desde || !suyo) return fallido;
    return { ...fallido, incierto: { ...incierto, desde: { enviado: suyo.enviado, ids: [] } } };
  }

  /** A copy set aside shows again with a picture of its own file. */
  function otraUrl(m: M): M {
    if (!m.adjunto?.local || !m.archivo) return m;
    return { ...m, adjunto: adjuntoLocal(m.archivo, entorno.crearUrl(m.archivo)) };
  }

  /**
   * A failed copy among the chat's messages: set aside when one of them, no other copy's, is what its lost
   * post stored; else shown, failed, in its place or last.
   */
  function asentar(id: string, mensajes: readonly M[], fallido: M): M[] {
    const libres = usados();
    const suyo = mensajes.find((m) => !libres.has(m.id) && esSuMensaje(fallido, m, false));
    if (suyo) {
      apartar(id, suyo.id, fallido);
      return mensajes.filter((m) => m.id !== fallido.id);
    }
    if (mensajes.some((m) => m.id === fallido.id)) return mensajes.map((m) => (m.id === fallido.id ? fallido : m));
    return [...mensajes, fallido];
  }

  /** A message no copy stands for (any more): a failed copy whose lost post stored it takes it. */
  function ofrecer(id: string, mensajes: M[], m: M, enVivo: boolean): M[] {
    const copia = mensajes.find((x) => esSuMensaje(x, m, enVivo));
    if (!copia || usados().has(m.id)) return mensajes;
    apartar(id, m.id, copia);
    return mensajes.filter((x) => x !== copia);
  }

  /** The chat's messages with a received one in its place, taking the copy it stands for. */
  function recibido(id: string, mensajes: readonly M[], m: M): M[] {
    const copia = copiaDe(mensajes, m);
    if (!copia) return ofrecer(id, enSuLugar(mensajes, m), m, true);
    tomadas.set(copia.id, m.id);
    return enSuLugar(
      mensajes.filter((x) => x !== copia),
      m,
    );
  }

  /**
   * A failed send. When a received message took its copy: with no answer, that was most likely its own, and
   * the copy waits aside; refused, that message was another's, and may be a lost post's. Else the copy
   * shows failed, unless its lost post's message is already there.
   */
  function alFallar(id: string, copia: M, fallido: M) {
    const tomador = tomadas.get(copia.id);
    tomadas.delete(copia.id);
    ponerMensajes(id, (mensajes) => {
      if (tomador === undefined || mensajes.some((m) => m.id === copia.id) || reclamados.has(tomador)) {
        return asentar(id, mensajes, fallido);
      }
      if (fallido.incierto) {
        apartar(id, tomador, fallido);
        return null;
      }
      const suyo = mensajes.find((m) => m.id === tomador);
      const con = [...mensajes, fallido];
      return suyo ? ofrecer(id, con, suyo, false) : con;
    });
  }

  /**
   * A taken copy's failure after going offline, its chat not made again: it stays behind its taker as
   * `alFallar` would leave it, or is kept failed for its chat.
   */
  function alFallarCerrado(id: string, copia: M, fallido: M) {
    const tomador = tomadas.get(copia.id);
    tomadas.delete(copia.id);
    if (tomador !== undefined && fallido.incierto && !reclamados.has(tomador)) apartar(id, tomador, fallido);
    else conservar(id, fallido);
  }

  /** An answer claims its message: a failed copy that message had taken was another's, and shows again. */
  function reclamar(mensajeId: string) {
    reclamados.add(mensajeId);
    const apartado = apartados.get(mensajeId);
    if (!apartado) return;
    apartados.delete(mensajeId);
    const { chat: id } = apartado;
    const fallido = otraUrl(apartado.fallido);
    if (!canal.chats()[id]) conservar(id, fallido);
    else ponerMensajes(id, (mensajes) => asentar(id, mensajes, fallido));
  }

  function quitarCopia(id: string, mensajeId: string) {
    ponerMensajes(id, (mensajes) => {
      const copia = mensajes.find((m) => m.id === mensajeId);
      if (!copia) return null;
      if (copia.adjunto?.local) entorno.liberarUrl(copia.adjunto.local);
      return mensajes.filter((m) => m.id !== mensajeId);
    });
  }

  /** `post.adjunto` is set as the post goes out, to the attachment it carries. */
  async function guardar(
    id: string,
    texto: string,
    archivo: File | null,
    usuario: string | null,
    post: { adjunto?: string | null },
  ): Promise<M> {
    const sinRespuesta = () =>
      new ErrorApi(0, textosCuenta[base.ingles() ? "en" : "es"].serverUnreachable, { error: "sin_conexion" });
    let adjunto: string | undefined;
    try {
      adjunto = archivo ? await entorno.crearYSubir(canal.destino(id), archivo, usuario) : undefined;
    } catch (e) {
      // The message was not posted: given up or not, nothing of it is on the platform yet.
      throw esPlazoVencido(e) ? sinRespuesta() : e;
    }
    const cuerpo = { texto, ...(adjunto ? { adjunto } : {}) };
    post.adjunto = adjunto ?? null;
    const { signal, soltar } = senalConPlazo(PLAZO_ENVIO_MS);
    let respuesta: unknown;
    try {
      respuesta = await enviarJson("POST", canal.camino(id), cuerpo, usuario, signal);
    } catch (e) {
      if (!signal.aborted) throw e;
      throw sinRespuesta();
    } finally {
      soltar();
    }
    const guardado = canal.revisar(respuesta);
    if (!guardado) throw respuestaInvalida();
    return guardado;
  }

  /**
   * The chat's messages over the first page of its history, which holds what was saved up to it. A failed
   * copy whose post had no answer is taken by the message its post stored, if the page holds it.
   */
  function sobrePrimera(id: string, mensajes: readonly M[], pagina: readonly M[]): M[] {
    // What arrived while the page was on its way (a frame, a copy being sent) stays after it.
    const ids = new Set(pagina.map((m) => m.id));
    const ultimo = pagina[pagina.length - 1]?.enviado ?? "";
    const despues = mensajes.filter((m) => !ids.has(m.id) && (esLocal(m) || m.enviado >= ultimo));
    let todos = [...pagina, ...despues];
    for (const copia of despues) if (copia.incierto && !copia.pendiente) todos = asentar(id, todos, copia);
    return todos;
  }

  /**
   * Sends a new message, or a failed copy again (`previo`: its earlier posts that may have stored it). Only a
   * post known to have stored a message settles those; a Retry that stored nothing leaves the copy as uncertain
   * as it was, for the message an earlier post stored to take it.
   */
  async function mandar(id: string, texto: string, archivo: File | null, previo: Incierto | null): Promise<void> {
    const limpio = texto.trim();
    if (!limpio && !archivo) return;
    const parada = paradas;
    const salida = salidas;
    const usuario = base.usuarioSesion();
    const local = archivo ? entorno.crearUrl(archivo) : null;
    const desde = previo ? previo.desde : referencia(canal.chats()[id]);
    const copia = canal.copia(id, {
      id: PREFIJO_LOCAL + uuid(),
      texto: limpio,
      enviado: new Date(ahora()).toISOString(),
      adjunto: archivo && local ? adjuntoLocal(archivo, local) : null,
      pendiente: true,
      ...(archivo ? { archivo } : {}),
    });
    crearChat(id);
    ponerMensajes(id, (mensajes) => [...mensajes, copia]);
    enCamino.add(copia.id);
    const post: { adjunto?: string | null } = {};
    try {
      const guardado = await guardar(id, limpio, archivo ?? null, usuario, post);
      if (local) setTimeout(() => entorno.liberarUrl(local), LIBERAR_LOCAL_MS);
      if (salida !== salidas) return;
      enCamino.delete(copia.id);
      const tomador = tomadas.get(copia.id);
      tomadas.delete(copia.id);
      reclamar(guardado.id);
      if (parada !== paradas && resolverGuardada(id, copia.id, null)) return;
      ponerMensajes(id, (mensajes) => {
        if (mensajes.some((m) => m.id === guardado.id)) return mensajes.filter((m) => m.id !== copia.id);
        if (mensajes.some((m) => m.id === copia.id)) return mensajes.map((m) => (m.id === copia.id ? guardado : m));
        // The copy was taken by the real-time copy of a twin message sent just before: this one is kept too,
        // and that one may be a lost post's.
        const con = enSuLugar(mensajes, guardado);
        const otro = con.find((m) => m.id === tomador);
        return otro ? ofrecer(id, con, otro, false) : con;
      });
    } catch (e) {
      if (salida !== salidas) return;
      enCamino.delete(copia.id);
      const fallido: M = { ...copia, pendiente: false, error: textoError(e) };
      const propio = post.adjunto !== undefined && sinSaberSi(e) ? post.adjunto : undefined;
      const incierto = propio === undefined ? previo : { adjuntos: [...(previo?.adjuntos ?? []), propio], desde };
      if (incierto) fallido.incierto = incierto;
      if (parada === paradas) {
        alFallar(id, copia, fallido);
        return;
      }
      // Gone offline meanwhile: the copy is kept, or hidden behind the message that took it, or back in its
      // chat, or the user already dealt with it.
      if (resolverGuardada(id, copia.id, fallido)) return;
      if (tomadas.has(copia.id)) {
        if (canal.chats()[id]) alFallar(id, copia, fallido);
        else alFallarCerrado(id, copia, fallido);
        return;
      }
      ponerMensajes(id, (mensajes) =>
        mensajes.some((m) => m.id === copia.id) ? asentar(id, mensajes, fallido) : null,
      );
    }
  }

  function reintentar(id: string, mensajeId: string) {
    const copia = canal.chats()[id]?.mensajes.find((m) => m.id === mensajeId);
    if (!copia || copia.pendiente) return;
    // Its first request, out when the page went offline, may still be saved: that answer settles it.
    if (enCamino.has(mensajeId)) {
      ponerMensajes(id, (mensajes) => mensajes.map((m) => (m.id === mensajeId ? pendienteOtraVez(m) : m)));
      return;
    }
    quitarCopia(id, mensajeId);
    void mandar(id, copia.texto, copia.archivo ?? null, copia.incierto ?? null);
  }

  return {
    enviar: (id: string, texto: string, archivo?: File | null) => mandar(id, texto, archivo ?? null, null),
    reintentar,
    quitarCopia,
    recibido,
    sobrePrimera,
    ponerChat,
    crearChat,
    alParar,
    /** The ids of the chats holding a failed copy, sorted. */
    conFallidos: { subscribe: conFallidos.subscribe, get: conFallidos.get },
  };
}
