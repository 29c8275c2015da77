// Direct chat, the second half of the friends and chat store: the windows strip, each conversation's pages
// of history, sending with a local copy until the platform answers, read marks, typing, unread counts and
// the alerts of messages that arrive while their window is not in front.
import type { Marco } from "../../cuenta/conexionTiempoReal";
import { esObjeto, lista } from "../../cuenta/formas";
import type { TablaTextos } from "../../textos/app";
import { cortarTexto } from "../../textos/formato";
import { respuestaInvalida } from "../../cuenta/formas";
import { textoError } from "../../nucleo/puente";
import { etiquetaVistaPrevia } from "./adjuntos";
import { crearBorradores } from "./borradores";
import type { ChatAmigos } from "./chatAmigos";
import { crearEnvio, esLocal, type EntornoEnvio } from "./envioChat";
import { revisarMensaje, type MarcoComunidad } from "./formasComunidad";
import { ruta } from "../../cuenta/rutas";
import type { ClaveTextoAdjuntos } from "./textosAdjuntos";
import {
  nuevoEstadoChat,
  PREFIJO_GRUPO,
  type EstadoChat,
  type EstadoChatAmigos,
  type MensajeDirecto,
  type MotivoPliegue,
} from "./tiposChat";

export const MAXIMO_VENTANAS = 6;
export const ESCRIBIENDO_MS = 4_500;
const REPINTAR_ESCRIBIENDO_MS = 4_600;

export interface EntornoConversaciones extends EntornoEnvio {
  /** The page window has the focus. */
  tieneFoco(): boolean;
  /** The `mensajes` preference. */
  avisarMensajes(): boolean;
  textosAdjuntos(): TablaTextos<ClaveTextoAdjuntos>;
  /** A chat (a friend's id, or `g:` and a group's) was read in its window. */
  alLeer(chat: string): void;
  /**
   * The page window is too narrow for a chat window beside the friends panel; `seguir` hears each change.
   * Never, where not given.
   */
  anchoEstrecho?: { ahora(): boolean; seguir(avisar: () => void): () => void };
}

export const esGrupo = (id: string) => id.startsWith(PREFIJO_GRUPO);

/** The window in front: `activo`, or the last open one. */
export function ventanaAlFrente(e: { abiertos: string[]; activo: string | null }): string | null {
  return e.activo ?? e.abiertos[e.abiertos.length - 1] ?? null;
}

/**
 * A friend's messages counted during one reload of the friends list (`vuelta`): `base`, the count this window
 * had before them (0 after a read); `n`, how many; `respuesta`, the count the list's answer gave.
 */
interface Llegadas {
  vuelta: number;
  base: number;
  n: number;
  respuesta?: number;
}

type Franja = Pick<EstadoChatAmigos, "abiertos" | "activo" | "minimizado" | "plegadaPor">;

/**
 * The one rule of what the strip draws: the window in front, unless the user folded it or something takes
 * its room. Only a drawn chat is in front: what arrives in a hidden one is unread, and alerts.
 */
export const ventanaDibujada = (e: Franja): boolean => !e.minimizado && e.plegadaPor.length === 0;

/** The chat (a friend's id, or `g:` and a group's) is the window drawn. */
export const chatDibujado = (e: Franja, chat: string): boolean =>
  ventanaDibujada(e) && e.abiertos.includes(chat) && ventanaAlFrente(e) === chat;

/** A page of history (newest first), oldest first. */
function revisarPagina(v: unknown): { mensajes: MensajeDirecto[]; hayMas: boolean } {
  if (!esObjeto(v)) throw respuestaInvalida();
  const mensajes = lista(v.mensajes, revisarMensaje).reverse();
  return { mensajes, hayMas: v.hayMas === true };
}

function sinError(c: EstadoChat): EstadoChat {
  const limpio = { ...c };
  delete limpio.error;
  return limpio;
}

export function crearConversaciones(chat: ChatAmigos, entorno: EntornoConversaciones) {
  const { cambiar, cambiarAmigos, conAmigo, enviarJson, entorno: base } = chat.interno;
  const ahora = entorno.ahora ?? Date.now;
  const estado = chat.estado;
  // A stop (sign-out) ends every answer asked for before it; a newer first page ends the older pages
  // asked for before it, so a late answer never replaces a newer view.
  let sesion = 0;
  const cargas = new Map<string, number>();
  /** Each friend's messages counted while the friends list is on its way, since it went out or since a read. */
  const llegadas = new Map<string, Llegadas>();
  /** The reload whose answer asks the list once more, and that second reload's own, once it is out. */
  let repregunta: { de: number; vuelta: number | null } | null = null;

  const envio = crearEnvio<MensajeDirecto, EstadoChat>(chat, entorno, {
    chats: () => estado().chats,
    ponerChats: (chats) => cambiar({ chats }),
    nuevoChat: nuevoEstadoChat,
    copia: (id, base) => ({ ...base, de: estado().yo?.id ?? "", para: id, leido: null }),
    destino: (id) => ({ para: id }),
    camino: (id) => ruta`/comunidad/chat/${id}`,
    revisar: revisarMensaje,
  });
  const { enviar, reintentar, ponerChat } = envio;
  const borradores = crearBorradores();

  async function cargarPrimera(id: string): Promise<void> {
    const numero = (cargas.get(id) ?? 0) + 1;
    cargas.set(id, numero);
    const s = sesion;
    const vigente = () => s === sesion && cargas.get(id) === numero;
    try {
      const pagina = revisarPagina(await base.clienteApi<unknown>(ruta`/comunidad/chat/${id}`));
      if (!vigente()) return;
      ponerChat(id, (c) =>
        sinError({
          ...c,
          mensajes: envio.sobrePrimera(id, c.mensajes, pagina.mensajes),
          hayMas: pagina.hayMas,
          cargando: false,
        }),
      );
    } catch (e) {
      if (vigente()) ponerChat(id, (c) => ({ ...c, cargando: false, error: textoError(e) }));
    }
  }

  async function masViejos(id: string): Promise<void> {
    const c = estado().chats[id];
    if (!c || c.cargando || !c.hayMas) return;
    const numero = cargas.get(id) ?? 0;
    const s = sesion;
    const primero = c.mensajes.find((m) => !esLocal(m));
    ponerChat(id, (x) => ({ ...x, cargando: true }));
    const camino = ruta`/comunidad/chat/${id}` + (primero ? `?antes=${encodeURIComponent(primero.enviado)}` : "");
    try {
      const pagina = revisarPagina(await base.clienteApi<unknown>(camino));
      if (s !== sesion || cargas.get(id) !== numero) return;
      ponerChat(id, (x) => {
        const ids = new Set(x.mensajes.map((m) => m.id));
        const nuevos = pagina.mensajes.filter((m) => !ids.has(m.id));
        return sinError({ ...x, mensajes: [...nuevos, ...x.mensajes], hayMas: pagina.hayMas, cargando: false });
      });
    } catch (e) {
      if (s === sesion && cargas.get(id) === numero) {
        ponerChat(id, (x) => ({ ...x, cargando: false, error: textoError(e) }));
      }
    }
  }

  function marcarLeido(id: string) {
    if (esGrupo(id)) {
      chat.interno.entorno.conexion.avisarOyentes({ tipo: "__leer_grupo", grupo: id.slice(PREFIJO_GRUPO.length) });
      return;
    }
    cambiarAmigos(conAmigo(id, (a) => (a.noLeidos > 0 ? { ...a, noLeidos: 0 } : a)));
    const vuelta = chat.interno.recargaEnCamino();
    if (vuelta === null) llegadas.delete(id);
    else llegadas.set(id, { vuelta, base: 0, n: 0 });
    enviarJson("POST", ruta`/comunidad/chat/${id}/leido`).catch(() => {});
    entorno.alLeer(id);
  }

  function abrirChat(id: string) {
    const { abiertos, chats } = estado();
    const nuevos = abiertos.includes(id) ? abiertos : [...abiertos, id].slice(-MAXIMO_VENTANAS);
    cambiar({ abiertos: nuevos, activo: id, minimizado: false });
    if (esGrupo(id)) return;
    if (!chats[id]) {
      envio.crearChat(id, { cargando: true });
      void cargarPrimera(id);
    }
    if (ventanaDibujada(estado())) marcarLeido(id);
  }

  function enfocar(id: string) {
    cambiar({ activo: id, minimizado: false });
    if (ventanaDibujada(estado())) marcarLeido(id);
  }

  /** A change of the strip that may draw its window again: what it shows is read, if the page is in front. */
  function cambiarFranja(parcial: Partial<Pick<EstadoChatAmigos, "minimizado" | "plegadaPor">>) {
    const antes = ventanaDibujada(estado());
    cambiar(parcial);
    const id = ventanaAlFrente(estado());
    if (!antes && id && ventanaDibujada(estado()) && entorno.tieneFoco()) marcarLeido(id);
  }

  /** Something takes the window's room (`si`) or gives it back. */
  function plegar(motivo: MotivoPliegue, si: boolean) {
    const { plegadaPor } = estado();
    if (plegadaPor.includes(motivo) === si) return;
    cambiarFranja({ plegadaPor: si ? [...plegadaPor, motivo] : plegadaPor.filter((m) => m !== motivo) });
  }

  function alFrente(peer: string): boolean {
    return chatDibujado(estado(), peer) && entorno.tieneFoco();
  }

  function alMensaje(m: MensajeDirecto) {
    // Before the profile loads, the session still says who the user is: a message of theirs from another
    // device is never a friend's.
    const yo = estado().yo?.id ?? base.usuarioSesion() ?? undefined;
    const mio = yo !== undefined && m.de === yo;
    if (yo !== undefined && !mio && m.para !== yo) return;
    const peer = mio ? m.para : m.de;
    const c = estado().chats[peer];
    if (c && !c.mensajes.some((x) => x.id === m.id)) {
      ponerChat(peer, (x) => ({ ...x, mensajes: envio.recibido(peer, x.mensajes, m), escribiendoHasta: 0 }));
    }
    if (mio) return;
    if (alFrente(peer)) {
      marcarLeido(peer);
      return;
    }
    contarNoLeido(peer);
    if (!entorno.avisarMensajes() || !base.permiteAviso("mensaje")) return;
    const e = estado();
    if (!e.abiertos.includes(peer) || !ventanaDibujada(e)) {
      const nombre = e.amigos.find((a) => a.id === peer)?.usuario ?? base.textosComunidad().someFriend;
      const vista = etiquetaVistaPrevia(m, entorno.textosAdjuntos());
      if (!base.nativa(nombre, cortarTexto(vista, 140), `chat:${peer}`)) {
        base.avisar(`${nombre}: ${cortarTexto(vista, 90)}`, "ok", {
          texto: base.textosComunidad().reply,
          hacer: () => abrirChat(peer),
        });
      }
    }
    base.sonarMensaje();
  }

  /**
   * The list's answer came with messages counted while it was on its way: it may count them already or not, and
   * the count this window had may have been read on another device meanwhile; it cannot tell which. The list is
   * asked once more, which settles the count unless messages arrive during that one too.
   */
  function repreguntar(vuelta: number) {
    if (repregunta && (repregunta.de === vuelta || repregunta.vuelta === vuelta)) return;
    const propia: { de: number; vuelta: number | null } = { de: vuelta, vuelta: null };
    repregunta = propia;
    // After the answer is in: the replay runs while the store takes it.
    queueMicrotask(() => {
      void chat.recargar();
      propia.vuelta = chat.interno.recargaEnCamino();
    });
  }

  /**
   * One more unread message of a friend. A friends list on its way may answer after the message was stored,
   * counting it already: over that answer the messages counted meanwhile are a floor, not more on top. An
   * answer below the count this window had proves that count stale (read on another device): then only what
   * came during the request is the floor, not that count plus it. An answer at or over that count may still
   * be stale and count what came (the floor then over by as much as this window had): the list asked once more
   * settles it; were messages to come during that one too, its answer is left with the same floor.
   */
  function contarNoLeido(peer: string) {
    const vuelta = chat.interno.recargaEnCamino();
    let tramo: Llegadas | undefined;
    if (vuelta !== null) {
      tramo = llegadas.get(peer);
      if (tramo?.vuelta !== vuelta) {
        tramo = { vuelta, base: estado().amigos.find((a) => a.id === peer)?.noLeidos ?? 0, n: 0 };
        llegadas.set(peer, tramo);
      }
      tramo.n += 1;
    }
    const n = tramo?.n ?? 0;
    let enVivo = true;
    cambiarAmigos(
      conAmigo(peer, (a) => {
        if (enVivo || !tramo) return { ...a, noLeidos: a.noLeidos + 1 };
        repreguntar(tramo.vuelta);
        tramo.respuesta ??= a.noLeidos;
        const piso = tramo.respuesta < tramo.base ? n : tramo.base + n;
        return a.noLeidos >= piso ? a : { ...a, noLeidos: piso };
      }),
    );
    enVivo = false;
  }

  function alVisto(de: string, hasta: string) {
    ponerChat(de, (c) => {
      let cambio = false;
      const mensajes = c.mensajes.map((m) => {
        if (m.para !== de || m.leido || esLocal(m) || m.enviado > hasta) return m;
        cambio = true;
        return { ...m, leido: hasta };
      });
      return cambio ? { ...c, mensajes } : null;
    });
  }

  function alEscribiendo(de: string) {
    if (!estado().chats[de]) return;
    ponerChat(de, (c) => ({ ...c, escribiendoHasta: ahora() + ESCRIBIENDO_MS }));
    setTimeout(() => cambiar({ chats: { ...estado().chats } }), REPINTAR_ESCRIBIENDO_MS);
  }

  let quitar: (() => void) | null = null;

  // In a narrow page window the friends panel takes the chat window's room.
  const ancho = entorno.anchoEstrecho;
  const seguirPanel = () => plegar("panel", estado().panel && (ancho?.ahora() ?? false));

  return {
    /** Once per window: the store's chat frames, the reloads after a reconnection and the panel come here. */
    conectar() {
      if (quitar) return;
      chat.subscribe(seguirPanel);
      ancho?.seguir(seguirPanel);
      const { manejadoresChat, recargarConversaciones, pararConversaciones } = chat.interno;
      manejadoresChat.mensaje = (m: MarcoComunidad) => m.tipo === "mensaje" && alMensaje(m.mensaje);
      manejadoresChat.visto = (m: MarcoComunidad) => m.tipo === "visto" && alVisto(m.de, m.hasta);
      manejadoresChat.escribiendo = (m: MarcoComunidad) => m.tipo === "escribiendo" && alEscribiendo(m.de);
      pararConversaciones.ahora = (motivo) => {
        envio.alParar(motivo);
        // Going offline keeps what the user was writing, as it keeps their unsent copies; a leave does not.
        if (motivo === "salida") borradores.vaciar();
      };
      recargarConversaciones.ahora = async () => {
        for (const id of estado().abiertos) {
          if (!esGrupo(id) && estado().chats[id]) await cargarPrimera(id);
        }
      };
      quitar = chat.interno.entorno.conexion.escuchar((m: Marco) => {
        if (m.tipo === "__detener") {
          sesion += 1;
          cargas.clear();
        }
      });
    },
    abrirChat,
    cerrarChat: chat.cerrarChat,
    /** What the user is writing in each chat, direct or group, kept while its window is taken down. */
    borradores,
    minimizar: (si: boolean) => cambiarFranja({ minimizado: si }),
    plegar,
    enfocar,
    masViejos,
    enviar,
    descartarFallido: envio.quitarCopia,
    reintentar,
    conFallidos: envio.conFallidos,
    escribiendo: (id: string) => {
      chat.interno.entorno.conexion.mandar({ tipo: "escribiendo", para: id });
    },
    marcarLeido,
    /** The chat is in front and the page has the focus: what arrives in it is read at once. */
    leyendo: alFrente,
    /** A focus of the page window marks the conversation in front read. */
    alEnfocarVentana() {
      const e = estado();
      const id = ventanaAlFrente(e);
      if (id && ventanaDibujada(e)) marcarLeido(id);
    },
  };
}

export type Conversaciones = ReturnType<typeof crearConversaciones>;
