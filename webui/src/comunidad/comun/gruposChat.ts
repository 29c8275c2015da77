// The group chats store: the list by last activity, each group's members with their roles and read marks,
// and each group's loaded messages (the platform's system lines among them). Group windows live in the chat
// strip under "g:" and the group id.
import { motivoDeParada, type Marco } from "../../cuenta/conexionTiempoReal";
import { ErrorApi } from "../../cuenta/errorApi";
import { crearEstado } from "../../nucleo/emisor";
import { textoError } from "../../nucleo/puente";
import type { TablaTextos } from "../../textos/app";
import { cortarTexto } from "../../textos/formato";
import { etiquetaVistaPrevia } from "./adjuntos";
import type { ChatAmigos } from "./chatAmigos";
import { crearEnvio, esLocal } from "./envioChat";
import { chatDibujado, ventanaDibujada, type Conversaciones, type EntornoConversaciones } from "./conversaciones";
import {
  revisarDetalle,
  revisarGrupos,
  revisarMarcoGrupos,
  revisarMensajeGrupo,
  revisarPaginaGrupo,
} from "./formasGrupos";
import { mensajeDe } from "./formasComunidad";
import { ruta } from "../../cuenta/rutas";
import { crearCambiosEnCamino } from "./cambiosEnCamino";
import type { ClaveTextoGrupos } from "./textosGrupos";
import { PREFIJO_GRUPO, PREFIJO_LOCAL } from "./tiposChat";
import {
  ESTADO_INICIAL_GRUPOS,
  nuevoChatGrupo,
  type EstadoChatGrupo,
  type EstadoGrupos,
  type GrupoDetalle,
  type GrupoResumen,
  type MensajeGrupo,
} from "./tiposGrupos";

export interface EntornoGrupos extends Pick<
  EntornoConversaciones,
  | "crearYSubir"
  | "crearUrl"
  | "liberarUrl"
  | "tieneFoco"
  | "avisarMensajes"
  | "textosAdjuntos"
  | "alLeer"
  | "ahora"
  | "uuid"
> {
  chat: ChatAmigos;
  conversaciones: Pick<Conversaciones, "abrirChat" | "cerrarChat">;
  textosGrupos(): TablaTextos<ClaveTextoGrupos>;
}

const ESCRIBIENDO_MS = 4_500;
const REPINTAR_MS = 4_600;

const claveChat = (id: string) => PREFIJO_GRUPO + id;

/**
 * The read mark on the user's last sent message: how many other members read up to it, and whether that is
 * all of them. Null when there is nothing to mark.
 */
export function marcaLectura(
  detalle: GrupoDetalle | undefined,
  mensajes: readonly MensajeGrupo[],
  yo: string | undefined,
): { mensajeId: string; cuenta: number; todos: boolean } | null {
  if (!detalle || !yo) return null;
  const ultimo = [...mensajes].reverse().find((m) => m.de === yo && m.tipo === "texto" && !m.pendiente && !esLocal(m));
  if (!ultimo) return null;
  const otros = detalle.miembros.filter((m) => m.id !== yo);
  const cuenta = otros.filter((m) => m.leidoHasta !== undefined && m.leidoHasta >= ultimo.enviado).length;
  return cuenta > 0 ? { mensajeId: ultimo.id, cuenta, todos: cuenta === otros.length } : null;
}

export function crearGruposChat(entorno: EntornoGrupos) {
  const { chat, conversaciones } = entorno;
  const { enviarJson } = chat.interno;
  const base = chat.interno.entorno;
  const { clienteApi, conexion } = base;
  const ahora = entorno.ahora ?? Date.now;
  const estado = crearEstado<EstadoGrupos>(ESTADO_INICIAL_GRUPOS);
  const cambiar = (parcial: Partial<EstadoGrupos>) => estado.set({ ...estado.get(), ...parcial });
  const envio = crearEnvio<MensajeGrupo, EstadoChatGrupo>(chat, entorno, {
    chats: () => estado.get().chats,
    ponerChats: (chats) => cambiar({ chats }),
    nuevoChat: nuevoChatGrupo,
    copia(id, base) {
      const yo = chat.estado().yo;
      return { ...base, grupo: id, de: yo?.id ?? null, deUsuario: yo?.usuario ?? null, tipo: "texto", datos: null };
    },
    destino: (id) => ({ grupo: id }),
    camino: (id) => ruta`/comunidad/grupos/${id}/mensajes`,
    revisar: revisarMensajeGrupo,
  });
  const { ponerChat } = envio;
  // A stop ends every answer asked for before it; each list reload and first page takes a number, so an
  // older answer never replaces a newer one.
  let sesion = 0;
  let pedidoLista = 0;
  const cargas = new Map<string, number>();
  // Unread counts and order changed while the list is on its way: the answer may predate them.
  const gruposEnCamino = crearCambiosEnCamino<GrupoResumen[]>();

  /** A change to the list: made now, and again over a list still on its way. */
  function cambiarGrupos(cambio: (grupos: GrupoResumen[]) => GrupoResumen[]) {
    gruposEnCamino.anotar(cambio);
    const antes = estado.get().grupos;
    const despues = cambio(antes);
    if (despues !== antes) cambiar({ grupos: despues });
  }

  async function recargar(): Promise<void> {
    const numero = ++pedidoLista;
    const s = sesion;
    const vigente = () => numero === pedidoLista && s === sesion;
    gruposEnCamino.empezar();
    try {
      const grupos = revisarGrupos(await clienteApi<unknown>("/comunidad/grupos"));
      if (vigente()) cambiar({ grupos: gruposEnCamino.sobre(grupos), cargado: true, noDisponible: false, error: null });
    } catch (e) {
      if (!vigente()) return;
      gruposEnCamino.soltar();
      if (e instanceof ErrorApi && e.status === 503) cambiar({ noDisponible: true, cargado: true, grupos: [] });
      else cambiar({ error: textoError(e), cargado: true });
    }
  }

  const pedidosDetalle = new Map<string, number>();

  async function detalle(id: string): Promise<GrupoDetalle> {
    const s = sesion;
    const numero = (pedidosDetalle.get(id) ?? 0) + 1;
    pedidosDetalle.set(id, numero);
    const d = revisarDetalle(await clienteApi<unknown>(ruta`/comunidad/grupos/${id}`));
    if (s === sesion && pedidosDetalle.get(id) === numero) cambiar({ detalles: { ...estado.get().detalles, [id]: d } });
    return d;
  }

  async function primeraPagina(id: string): Promise<void> {
    const numero = (cargas.get(id) ?? 0) + 1;
    cargas.set(id, numero);
    const s = sesion;
    const vigente = () => s === sesion && cargas.get(id) === numero;
    try {
      const pagina = revisarPaginaGrupo(await clienteApi<unknown>(ruta`/comunidad/grupos/${id}/mensajes`));
      if (!vigente()) return;
      ponerChat(id, (c) => {
        const limpio = {
          ...c,
          mensajes: envio.sobrePrimera(id, c.mensajes, pagina.mensajes),
          hayMas: pagina.hayMas,
          cargando: false,
        };
        delete limpio.error;
        return limpio;
      });
    } catch (e) {
      if (vigente()) ponerChat(id, (c) => ({ ...c, cargando: false, error: textoError(e) }));
    }
  }

  async function cargar(id: string): Promise<void> {
    const trabajos: Promise<unknown>[] = [];
    if (!estado.get().detalles[id]) trabajos.push(detalle(id).catch(() => {}));
    if (!estado.get().chats[id]) {
      envio.crearChat(id, { cargando: true });
      trabajos.push(primeraPagina(id));
    }
    await Promise.all(trabajos);
  }

  /** A window's opening: its group loaded, then read, by the session that opened it. */
  async function cargarYLeer(id: string): Promise<void> {
    const s = sesion;
    await cargar(id);
    if (s === sesion) marcarLeido(id);
  }

  async function masViejos(id: string): Promise<void> {
    const c = estado.get().chats[id];
    if (!c || c.cargando || !c.hayMas) return;
    const numero = cargas.get(id) ?? 0;
    const s = sesion;
    const primero = c.mensajes.find((m) => !esLocal(m));
    ponerChat(id, (x) => ({ ...x, cargando: true }));
    const camino =
      ruta`/comunidad/grupos/${id}/mensajes` + (primero ? `?antes=${encodeURIComponent(primero.enviado)}` : "");
    try {
      const pagina = revisarPaginaGrupo(await clienteApi<unknown>(camino));
      if (s !== sesion || cargas.get(id) !== numero) return;
      ponerChat(id, (x) => {
        const ids = new Set(x.mensajes.map((m) => m.id));
        const limpio = {
          ...x,
          mensajes: [...pagina.mensajes.filter((m) => !ids.has(m.id)), ...x.mensajes],
          hayMas: pagina.hayMas,
          cargando: false,
        };
        delete limpio.error;
        return limpio;
      });
    } catch (e) {
      if (s === sesion && cargas.get(id) === numero)
        ponerChat(id, (x) => ({ ...x, cargando: false, error: textoError(e) }));
    }
  }

  function marcarLeido(id: string) {
    cambiarGrupos((grupos) =>
      grupos.some((g) => g.id === id && g.noLeidos > 0)
        ? grupos.map((g) => (g.id === id ? { ...g, noLeidos: 0 } : g))
        : grupos,
    );
    enviarJson("POST", ruta`/comunidad/grupos/${id}/leido`).catch(() => {});
    entorno.alLeer(claveChat(id));
  }

  function alFrente(id: string): boolean {
    return chatDibujado(chat.estado(), claveChat(id)) && entorno.tieneFoco();
  }

  function alMensaje(m: MensajeGrupo) {
    const id = m.grupo;
    const yo = chat.estado().yo?.id ?? base.usuarioSesion() ?? undefined;
    const c = estado.get().chats[id];
    if (c && !c.mensajes.some((x) => x.id === m.id)) {
      const escribiendo = { ...c.escribiendo };
      if (m.deUsuario) delete escribiendo[m.deUsuario];
      ponerChat(id, (x) => ({ ...x, mensajes: envio.recibido(id, x.mensajes, m), escribiendo }));
    }
    const mio = yo !== undefined && m.de === yo;
    const sistema = m.tipo === "sistema";
    const enFrente = alFrente(id);
    if (estado.get().grupos.some((g) => g.id === id)) {
      const suma = mio || enFrente || sistema ? 0 : 1;
      let enVivo = true;
      cambiarGrupos((grupos) => {
        // Over a list's answer: a group whose answer already holds this message (or later activity) counts it.
        const yaEsta =
          !enVivo && grupos.some((g) => g.id === id && (g.ultimoMensaje?.id === m.id || g.actividad > m.enviado));
        if (yaEsta || !grupos.some((g) => g.id === id)) return grupos;
        return grupos
          .map((g) => (g.id === id ? { ...g, ultimoMensaje: m, actividad: m.enviado, noLeidos: g.noLeidos + suma } : g))
          .sort((a, b) => (a.actividad < b.actividad ? 1 : a.actividad > b.actividad ? -1 : 0));
      });
      enVivo = false;
    } else if (estado.get().cargado) {
      // A group the list does not know yet (just created or joined): the list comes again.
      void recargar();
    }
    if (sistema) {
      if (estado.get().detalles[id]) detalle(id).catch(() => {});
      return;
    }
    if (mio) return;
    if (enFrente) {
      marcarLeido(id);
      return;
    }
    if (!entorno.avisarMensajes() || !base.permiteAviso("mensaje")) return;
    const e = chat.estado();
    if (!e.abiertos.includes(claveChat(id)) || !ventanaDibujada(e)) {
      const nombre = estado.get().grupos.find((g) => g.id === id)?.nombre ?? entorno.textosGrupos().group;
      const titulo = `${nombre} · ${m.deUsuario ?? "—"}`;
      const vista = etiquetaVistaPrevia(m, entorno.textosAdjuntos());
      if (!base.nativa(titulo, cortarTexto(vista, 140), `chat:${claveChat(id)}`)) {
        base.avisar(`${titulo}: ${cortarTexto(vista, 90)}`, "ok", {
          texto: base.textosComunidad().reply,
          hacer: () => conversaciones.abrirChat(claveChat(id)),
        });
      }
    }
    base.sonarMensaje();
  }

  function alEscribiendo(grupo: string, usuario: string) {
    if (!estado.get().chats[grupo]) return;
    ponerChat(grupo, (c) => ({ ...c, escribiendo: { ...c.escribiendo, [usuario]: ahora() + ESCRIBIENDO_MS } }));
    setTimeout(() => cambiar({ chats: { ...estado.get().chats } }), REPINTAR_MS);
  }

  function alVisto(grupo: string, usuarioId: string, hasta: string) {
    const d = estado.get().detalles[grupo];
    if (!d) return;
    const miembros = d.miembros.map((m) => (m.id === usuarioId ? { ...m, leidoHasta: hasta } : m));
    cambiar({ detalles: { ...estado.get().detalles, [grupo]: { ...d, miembros } } });
  }

  async function alGrupos(grupo: string) {
    const s = sesion;
    await recargar();
    if (s !== sesion) return;
    const sigue = estado.get().grupos.some((g) => g.id === grupo);
    if (sigue) {
      if (estado.get().detalles[grupo]) detalle(grupo).catch(() => {});
      return;
    }
    const detalles = { ...estado.get().detalles };
    delete detalles[grupo];
    cambiar({ detalles });
    conversaciones.cerrarChat(claveChat(grupo));
  }

  function alMarco(crudo: Marco) {
    switch (crudo.tipo) {
      case "__iniciar":
        void recargar();
        return;
      case "__detener":
        envio.alParar(motivoDeParada(crudo));
        sesion += 1;
        gruposEnCamino.soltar();
        cargas.clear();
        estado.set(ESTADO_INICIAL_GRUPOS);
        return;
      case "__leer_grupo":
        if (typeof crudo.grupo === "string" && crudo.grupo) marcarLeido(crudo.grupo);
        return;
      case "listo":
        if (!estado.get().cargado) return;
        void recargar();
        for (const clave of chat.estado().abiertos) {
          const id = clave.startsWith(PREFIJO_GRUPO) ? clave.slice(PREFIJO_GRUPO.length) : null;
          if (id && estado.get().chats[id]) void primeraPagina(id);
        }
        return;
    }
    const m = revisarMarcoGrupos(crudo);
    if (!m) return;
    // A blocked member still writes in the group: the history shows their messages, so the live ones show too.
    if (m.tipo === "grupo_mensaje") alMensaje(m.mensaje);
    else if (m.tipo === "grupo_escribiendo") alEscribiendo(m.grupo, m.usuario);
    else if (m.tipo === "grupo_visto") alVisto(m.grupo, m.usuarioId, m.hasta);
    else void alGrupos(m.grupo);
  }

  let quitar: (() => void) | null = null;

  /** An action that changes the group and then reloads what it changed. */
  async function cambiarGrupo(metodo: string, camino: string, cuerpo?: unknown): Promise<unknown> {
    return enviarJson(metodo, camino, cuerpo);
  }

  return {
    subscribe: estado.subscribe,
    estado: estado.get,
    recargar,
    detalle,
    cargar,
    cargarYLeer,
    abrir: (id: string) => conversaciones.abrirChat(claveChat(id)),
    masViejos,
    enviar: envio.enviar,
    descartarFallido: envio.quitarCopia,
    reintentar: envio.reintentar,
    conFallidos: envio.conFallidos,
    escribiendo: (id: string) => void conexion.mandar({ tipo: "escribiendo", grupo: id }),
    marcarLeido,
    /** The new group's id; null when the answer does not name it (the group exists all the same). */
    async crear(nombre: string, usuarios: string[]): Promise<string | null> {
      const r = await cambiarGrupo("POST", "/comunidad/grupos", { nombre, miembros: usuarios });
      const nuevo = typeof r === "object" && r !== null ? (r as { id?: unknown }).id : undefined;
      await recargar();
      return typeof nuevo === "string" && nuevo ? nuevo : null;
    },
    renombrar: (id: string, nombre: string) => cambiarGrupo("PATCH", ruta`/comunidad/grupos/${id}`, { nombre }),
    agregar: (id: string, usuarios: string[]) =>
      cambiarGrupo("POST", ruta`/comunidad/grupos/${id}/miembros`, { usuarios }),
    sacar: (id: string, usuarioId: string) =>
      cambiarGrupo("DELETE", ruta`/comunidad/grupos/${id}/miembros/${usuarioId}`),
    admin: (id: string, usuarioId: string, si: boolean) =>
      cambiarGrupo("PUT", ruta`/comunidad/grupos/${id}/admins/${usuarioId}`, { admin: si }),
    async salir(id: string): Promise<void> {
      await cambiarGrupo("POST", ruta`/comunidad/grupos/${id}/salir`);
      conversaciones.cerrarChat(claveChat(id));
      await recargar();
    },
    async denunciar(id: string, motivo: string, mensajeId?: string): Promise<string> {
      const cuerpo = { motivo, ...(mensajeId && !mensajeId.startsWith(PREFIJO_LOCAL) ? { mensajeId } : {}) };
      return mensajeDe(await cambiarGrupo("POST", ruta`/comunidad/grupos/${id}/reportes`, cuerpo));
    },
    /** Once per window: the group frames come here; with a profile already there the list loads at once. */
    conectar() {
      if (quitar) return;
      quitar = conexion.escuchar(alMarco);
      if (chat.estado().yo) void recargar();
    },
  };
}

export type GruposChat = ReturnType<typeof crearGruposChat>;
