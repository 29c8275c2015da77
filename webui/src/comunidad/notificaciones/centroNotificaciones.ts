// The notification centre: the platform's entries (kept in memory, replaced at every `listo`) and the
// page's own local entries (launcher and game updates, avatar unlocks), which belong to the user who was
// signed in when they were added and go with that user's sign-out.
import { propia } from "../../nucleo/propia";
import type { ClienteApi } from "../../cuenta/clienteApi";
import type { Marco } from "../../cuenta/conexionTiempoReal";
import { esObjeto, lista } from "../../cuenta/formas";
import { crearEstado } from "../../nucleo/emisor";
import { revisarEntrada, revisarMarco, type EntradaNotificacion } from "../comun/formasComunidad";
import { ruta } from "../../cuenta/rutas";
import { lugarDe, type Lugar } from "./vistaNotificaciones";

export type { EntradaNotificacion, Lugar };

export const CLAVE_LOCALES = "velquora.notificaciones-locales";
export const VIDA_LOCAL_MS = 30 * 86_400_000;
export const MAXIMO_LOCALES = 100;

/** A stored local entry: the entry and whose it is. */
type EntradaGuardada = EntradaNotificacion & { usuario: string };

const CATEGORIAS: Record<string, string> = {
  launcher: "launcher",
  juego_actualizacion: "juegos",
  mensaje: "mensajes",
  mensaje_grupo: "mensajes",
  grupo: "mensajes",
  solicitud: "solicitudes",
  foro_respuesta: "comunidad",
  medio_comentario: "comunidad",
  medio_megusta: "comunidad",
  noticia_comentario: "comunidad",
  mencion: "comunidad",
  avatar: "avatares",
  logro: "avatares",
  noticia: "noticias",
  envio: "envios",
  envio_nuevo: "envios",
  noticia_revision: "envios",
  noticia_nueva: "envios",
};

/** The bell's category of an entry type; an unknown type is its own. */
export const categoriaDe = (tipo: string) => propia(CATEGORIAS, tipo) ?? tipo;

interface Almacen {
  get<T>(clave: string, predeterminado: T): T;
  set(clave: string, valor: unknown): boolean;
}

interface Entorno {
  clienteApi: ClienteApi;
  almacen: Almacen;
  /** The signed-in user, or null. */
  usuarioId(): string | null;
  /** Categories switched off in the bell (`notifTipos`). */
  tipos(): Record<string, boolean>;
  alCambiarAjustes(oyente: () => void): () => void;
  escuchar(oyente: (m: Marco) => void): () => void;
  /** An unread single `logro` entry arrived: the achievement toast (and, in the main window, avatars). */
  alLogro(datos: Record<string, unknown>): void;
  /** The chat (a friend's id, or `g:` and a group's) is open in front and being read. */
  leyendo(chat: string): boolean;
  ahora?: () => number;
}

function leerGuardadas(almacen: Almacen): EntradaGuardada[] {
  const crudo = almacen.get<unknown>(CLAVE_LOCALES, []);
  if (!Array.isArray(crudo)) return [];
  return crudo.flatMap((e) => {
    const entrada = revisarEntrada(e);
    // An entry without its owner (written before entries had one) is nobody's to show.
    if (!entrada || !esObjeto(e) || typeof e.usuario !== "string" || e.usuario === "") return [];
    return [{ ...entrada, local: true, usuario: e.usuario }];
  });
}

export function crearCentroNotificaciones(entorno: Entorno) {
  const ahora = entorno.ahora ?? Date.now;
  const estado = crearEstado<readonly EntradaNotificacion[]>([]);
  let servidor: EntradaNotificacion[] = [];
  let pedidoCarga = 0;
  // Entries received while a load is on its way: its answer may have been made before they existed.
  let llegadas: EntradaNotificacion[] = [];
  // What the user deleted or read while a load is on its way: its answer may still hold them as they were.
  let borradas = new Set<string>();
  let leidas: Set<string> | "todas" = new Set();
  let navegar: (lugar: Lugar) => void = () => {};

  const propias = (todas: EntradaGuardada[]) => {
    const usuario = entorno.usuarioId();
    return usuario === null ? [] : todas.filter((e) => e.usuario === usuario);
  };

  function reconstruir() {
    const apagadas = entorno.tipos();
    const visibles = (e: EntradaNotificacion) => apagadas[categoriaDe(e.tipo)] !== false;
    const locales = propias(leerGuardadas(entorno.almacen)).map(({ usuario: _u, ...e }) => e);
    const todas = [...servidor.filter(visibles), ...locales.filter(visibles)];
    // A stable sort keeps server entries before local ones of the same time.
    todas.sort((a, b) => (a.fecha < b.fecha ? 1 : a.fecha > b.fecha ? -1 : 0));
    estado.set(todas);
  }

  /** Saved cut to the last 30 days and then to the newest 100. */
  function guardar(todas: EntradaGuardada[]) {
    const limite = ahora() - VIDA_LOCAL_MS;
    const vigentes = todas.filter((e) => Date.parse(e.fecha) > limite).slice(0, MAXIMO_LOCALES);
    entorno.almacen.set(CLAVE_LOCALES, vigentes);
  }

  function cambiarGuardadas(cambio: (todas: EntradaGuardada[]) => EntradaGuardada[]) {
    guardar(cambio(leerGuardadas(entorno.almacen)));
  }

  async function cargar(): Promise<void> {
    const numero = ++pedidoCarga;
    llegadas = [];
    borradas = new Set();
    leidas = new Set();
    try {
      const r = await entorno.clienteApi<unknown>("/notificaciones");
      const entradas = lista(esObjeto(r) ? r.notificaciones : undefined, revisarEntrada);
      if (numero !== pedidoCarga) return;
      const nuevas = new Set(llegadas.map((e) => e.id));
      const leida = (id: string) => leidas === "todas" || leidas.has(id);
      const respuesta = entradas
        .filter((e) => !nuevas.has(e.id) && !borradas.has(e.id))
        .map((e) => ({ ...e, leida: e.leida || leida(e.id), local: false }));
      servidor = [...llegadas, ...respuesta];
      llegadas = [];
      reconstruir();
    } catch {
      // The entries already shown stay.
    }
  }

  function recibir(entrada: EntradaNotificacion) {
    const propia = { ...entrada, local: false };
    llegadas = [propia, ...llegadas.filter((e) => e.id !== entrada.id)];
    servidor = [propia, ...servidor.filter((e) => e.id !== entrada.id)];
    reconstruir();
  }

  function marcarLeidas(ids?: string[]) {
    const usuario = entorno.usuarioId();
    const toca = (e: EntradaNotificacion) => ids === undefined || ids.includes(e.id);
    const delServidor = servidor.filter((e) => toca(e) && (ids !== undefined || !e.leida)).map((e) => e.id);
    servidor = servidor.map((e) => (toca(e) ? { ...e, leida: true } : e));
    if (ids === undefined) leidas = "todas";
    else if (leidas !== "todas") for (const id of ids) leidas.add(id);
    cambiarGuardadas((todas) => todas.map((e) => (e.usuario === usuario && toca(e) ? { ...e, leida: true } : e)));
    reconstruir();
    if (delServidor.length === 0) return;
    const cuerpo = ids === undefined ? {} : { ids: delServidor };
    entorno
      .clienteApi("/notificaciones/leer", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(cuerpo),
      })
      .catch(() => {});
  }

  const chatDe = (e: EntradaNotificacion) => {
    const lugar = lugarDe(e, "");
    return lugar?.a === "chat" ? lugar.usuario : null;
  };

  /** A chat read in its window: the unread entries about it are read too. */
  function leerChat(chat: string) {
    const ids = servidor.filter((e) => !e.leida && chatDe(e) === chat).map((e) => e.id);
    if (ids.length > 0) marcarLeidas(ids);
  }

  function alMarco(crudo: Marco) {
    if (crudo.tipo === "listo") {
      void cargar();
      return;
    }
    if (crudo.tipo === "__detener") {
      pedidoCarga += 1;
      servidor = llegadas = [];
      reconstruir();
      return;
    }
    const m = revisarMarco(crudo);
    if (m?.tipo !== "notificacion") return;
    const e = m.notificacion;
    if (e.tipo === "logro" && !e.leida && e.cantidad === 1) entorno.alLogro(e.datos);
    recibir(e);
    // The entry of a message may come after the message itself, already read in its window.
    const chat = e.leida ? null : chatDe(e);
    if (chat !== null && entorno.leyendo(chat)) marcarLeidas([e.id]);
  }

  let quitar: (() => void)[] = [];

  return {
    subscribe: estado.subscribe,
    lista: estado.get,
    setNavegar(manejador: (lugar: Lugar) => void) {
      navegar = manejador;
    },
    ir: (lugar: Lugar) => navegar(lugar),
    cargar,
    recibir,

    agregarLocal(tipo: string, texto: string, datos: Record<string, unknown>, clave: string) {
      const usuario = entorno.usuarioId();
      if (usuario === null) return;
      const id = `local:${clave}`;
      const todas = leerGuardadas(entorno.almacen);
      if (todas.some((e) => e.id === id && e.usuario === usuario)) return;
      const fecha = new Date(ahora()).toISOString();
      const nueva: EntradaGuardada = { id, tipo, texto, datos, cantidad: 1, leida: false, fecha, local: true, usuario };
      guardar([nueva, ...todas]);
      reconstruir();
    },

    marcarLeidas,
    leerChat,

    borrar(id: string) {
      const usuario = entorno.usuarioId();
      const eraDelServidor = servidor.some((e) => e.id === id);
      servidor = servidor.filter((e) => e.id !== id);
      borradas.add(id);
      cambiarGuardadas((todas) => todas.filter((e) => !(e.usuario === usuario && e.id === id)));
      reconstruir();
      if (eraDelServidor) entorno.clienteApi(ruta`/notificaciones/${id}`, { method: "DELETE" }).catch(() => {});
    },

    /** A user signed out: their local entries leave the computer's list, their server ones the memory. */
    alCerrarSesion(usuarioId: string) {
      pedidoCarga += 1;
      servidor = llegadas = [];
      cambiarGuardadas((todas) => todas.filter((e) => e.usuario !== usuarioId));
      reconstruir();
    },

    /** Once per window: frames and settings changes rebuild the list. */
    iniciar() {
      if (quitar.length > 0) return;
      quitar = [entorno.escuchar(alMarco), entorno.alCambiarAjustes(reconstruir)];
      reconstruir();
    },
    detener() {
      for (const q of quitar) q();
      quitar = [];
    },
    /** The list again (a new user signed in). */
    reconstruir,
  };
}

export type CentroNotificaciones = ReturnType<typeof crearCentroNotificaciones>;

/**
 * Tells who signed out: when the session's user changes (to nobody or to someone else) the one before
 * has left; a renewed token of the same user is no change.
 */
export function seguirUsuario(
  sesion: { usuarioId(): string | null; alCambiar(oyente: () => void): () => void },
  hacer: { salio(usuarioId: string): void; cambio(): void },
): () => void {
  let usuario = sesion.usuarioId();
  return sesion.alCambiar(() => {
    const ahora = sesion.usuarioId();
    if (ahora === usuario) return;
    const antes = usuario;
    usuario = ahora;
    if (antes !== null) hacer.salio(antes);
    hacer.cambio();
  });
}
