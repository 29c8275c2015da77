// The friends and chat store: the community profile, friends with their live presence, requests both
// ways, blocks, the real-time connection's state, and the direct conversations with their windows.
// It owns the window's real-time connection: it fills in the connection's hooks and reads every frame.
import type { ClienteApi } from "../../cuenta/clienteApi";
import { ErrorApi } from "../../cuenta/errorApi";
import { TEXTO_NO_DISPONIBLE, type EstadoConexion, type Marco } from "../../cuenta/conexionTiempoReal";
import type { EstadoManual, MotivoParada } from "../../cuenta/conexionTiempoReal";
import { crearEstado } from "../../nucleo/emisor";
import type { TablaTextos } from "../../textos/app";
import { fechaHora } from "../../textos/formato";
import { rellenar } from "../../textos/idioma";
import type { AccionAviso, TipoAviso } from "../../ui/avisos";
import {
  mensajeDe,
  remitente,
  revisarBusqueda,
  revisarListaAmigos,
  revisarMarco,
  revisarPerfil,
  type MarcoComunidad,
} from "./formasComunidad";
import { ruta } from "../../cuenta/rutas";
import { crearCambiosEnCamino } from "./cambiosEnCamino";
import type { ClaveTextoChat } from "./textosChat";
import type { ClaveTextoComunidad } from "./textosComunidad";
import {
  ESTADO_INICIAL_CHAT_AMIGOS,
  PREFIJO_LOCAL,
  type Amigo,
  type EstadoChatAmigos,
  type PerfilComunidad,
  type PestanaPanel,
  type Presencia,
  type Privacidad,
  type ResultadoBusqueda,
} from "./tiposChat";

export type TipoPermiso = "amigo" | "mensaje";

/** The real-time connection as this store drives it (cuenta/tiempoReal). */
export interface ConexionComunidad {
  subscribe(oyente: () => void): () => void;
  get(): { conexion: EstadoConexion; error: string | null };
  escuchar(oyente: (m: Marco) => void): () => void;
  mandar(marco: Marco): boolean;
  avisarOyentes(marco: Marco): void;
  iniciar(): Promise<void>;
  detener(motivo?: MotivoParada): void;
  setEstado(estado: EstadoManual): void;
  estadoManual(): EstadoManual;
  ganchos: {
    cargarComunidad(): Promise<void>;
    alListo(reconexion: boolean): void;
    alDetener(motivo: MotivoParada): void;
  };
}

export interface EntornoChatAmigos {
  clienteApi: ClienteApi;
  conexion: ConexionComunidad;
  /** Read at each use, so a change of language applies at once. */
  textos(): TablaTextos<ClaveTextoChat>;
  textosComunidad(): TablaTextos<ClaveTextoComunidad>;
  ingles(): boolean;
  avisar(texto: string, tipo?: TipoAviso, accion?: AccionAviso): unknown;
  /** The desktop-notification gate: true when the alert went to the desktop. */
  nativa(titulo: string, texto: string, accion: string): boolean;
  /** The signed-in user's id, from the session (the community profile may not be loaded yet). */
  usuarioSesion(): string | null;
  /** The `solicitudes` preference. */
  avisarSolicitudes(): boolean;
  permiteAviso(tipo: TipoPermiso): boolean;
  sonarMensaje(): void;
  /** The activity cards see a friend's presence change before the store keeps it. */
  alCambiarPresencia(amigo: Amigo, vieja: Presencia, nueva: Presencia): void;
}

export type CambiosPrivacidad = Partial<Privacidad>;

const CLAVES_PRIVACIDAD = ["solicitudes", "mostrarJugando", "mostrarUltimaConexion", "perfilPublico"] as const;

export const esTextoNoDisponible = (texto: string | null) =>
  texto === TEXTO_NO_DISPONIBLE.es || texto === TEXTO_NO_DISPONIBLE.en;

const JSON_CABECERA = { "Content-Type": "application/json" };

type MarcoPresencia = Extract<MarcoComunidad, { tipo: "presencia" }>;

/** The friend with a presence frame's news; the last-seen time only while offline. */
function conPresencia(amigo: Amigo, m: MarcoPresencia | undefined): Amigo {
  if (!m) return amigo;
  const nuevo: Amigo = { ...amigo, presencia: m.presencia };
  if (m.presencia.estado === "desconectado" && m.ultimaConexion) nuevo.ultimaConexion = m.ultimaConexion;
  else delete nuevo.ultimaConexion;
  return nuevo;
}

export function crearChatAmigos(entorno: EntornoChatAmigos) {
  const { clienteApi, conexion } = entorno;
  const estado = crearEstado<EstadoChatAmigos>(ESTADO_INICIAL_CHAT_AMIGOS);
  // Each reload and each stop takes a number: an answer that comes back after a newer one started (or
  // after the session that asked ended) is dropped, so a stale list never replaces a newer one.
  let pedidoRecarga = 0;
  let vigenteDesde = 0;
  // Presence, unread counts and read marks that change while the lists are on their way: the answer may
  // predate them.
  const amigosEnCamino = crearCambiosEnCamino<Amigo[]>();
  let pestanaPanel: PestanaPanel = "amigos";

  const cambiar = (parcial: Partial<EstadoChatAmigos>) => estado.set({ ...estado.get(), ...parcial });

  /**
   * `usuario`: the call is a step of that user's action, refused once someone else is signed in; `signal`
   * gives it up.
   */
  const enviarJson = (
    metodo: string,
    camino: string,
    cuerpo?: unknown,
    usuario?: string | null,
    signal?: AbortSignal,
  ) =>
    clienteApi<unknown>(camino, {
      method: metodo,
      ...(cuerpo === undefined ? {} : { headers: JSON_CABECERA, body: JSON.stringify(cuerpo) }),
      ...(usuario === undefined ? {} : { usuario }),
      ...(signal ? { signal } : {}),
    });

  function textoNoDisponible() {
    return entorno.ingles() ? TEXTO_NO_DISPONIBLE.en : TEXTO_NO_DISPONIBLE.es;
  }

  /** Profile and lists again; never throws. */
  async function recargar(): Promise<void> {
    const numero = ++pedidoRecarga;
    const vigente = () => numero === pedidoRecarga && numero > vigenteDesde;
    amigosEnCamino.empezar();
    try {
      const [yo, listas] = await Promise.all([
        clienteApi<unknown>("/comunidad/yo").then(revisarPerfil),
        clienteApi<unknown>("/comunidad/amigos").then(revisarListaAmigos),
      ]);
      if (!vigente()) return;
      cambiar({ yo, ...listas, amigos: amigosEnCamino.sobre(listas.amigos), error: null });
    } catch (e) {
      if (!vigente()) return;
      amigosEnCamino.soltar();
      if (e instanceof ErrorApi && e.status === 503 && e.code === "comunidad_apagada") {
        const actual = estado.get().conexion;
        cambiar({ error: textoNoDisponible(), conexion: actual === "apagado" ? actual : "no_disponible" });
      } else {
        cambiar({ error: e instanceof Error ? e.message : String(e) });
      }
    }
  }

  async function buscar(consulta: string): Promise<ResultadoBusqueda> {
    const q = encodeURIComponent(consulta.trim());
    return revisarBusqueda(await clienteApi<unknown>(`/comunidad/buscar?q=${q}`));
  }

  async function solicitar(usuarioId: string): Promise<string> {
    const r = await enviarJson("POST", "/comunidad/solicitudes", { usuarioId });
    await recargar();
    return mensajeDe(r);
  }

  async function responder(solicitudId: string, aceptar: boolean): Promise<void> {
    await enviarJson(
      "POST",
      aceptar
        ? ruta`/comunidad/solicitudes/${solicitudId}/aceptar`
        : ruta`/comunidad/solicitudes/${solicitudId}/rechazar`,
    );
    await recargar();
  }

  async function cancelar(solicitudId: string): Promise<void> {
    await enviarJson("DELETE", ruta`/comunidad/solicitudes/${solicitudId}`);
    await recargar();
  }

  function cerrarChat(id: string) {
    const { abiertos, activo } = estado.get();
    if (!abiertos.includes(id)) return;
    const quedan = abiertos.filter((a) => a !== id);
    cambiar({ abiertos: quedan, activo: activo === id ? (quedan[quedan.length - 1] ?? null) : activo });
  }

  async function eliminarAmigo(usuarioId: string): Promise<void> {
    await enviarJson("DELETE", ruta`/comunidad/amigos/${usuarioId}`);
    cerrarChat(usuarioId);
    await recargar();
  }

  async function bloquear(usuarioId: string): Promise<void> {
    await enviarJson("POST", "/comunidad/bloqueos", { usuarioId });
    cerrarChat(usuarioId);
    await recargar();
  }

  async function desbloquear(usuarioId: string): Promise<void> {
    await enviarJson("DELETE", ruta`/comunidad/bloqueos/${usuarioId}`);
    await recargar();
  }

  async function reportar(usuarioId: string, motivo: string, mensajeId?: string, avatar = false): Promise<string> {
    const cuerpo = {
      usuarioId,
      motivo,
      avatar,
      ...(mensajeId && !mensajeId.startsWith(PREFIJO_LOCAL) ? { mensajeId } : {}),
    };
    return mensajeDe(await enviarJson("POST", "/comunidad/reportes", cuerpo));
  }

  async function privacidad(cambios: CambiosPrivacidad): Promise<void> {
    const cuerpo: Record<string, unknown> = {};
    for (const clave of CLAVES_PRIVACIDAD) if (cambios[clave] !== undefined) cuerpo[clave] = cambios[clave];
    await enviarJson("PATCH", "/comunidad/privacidad", cuerpo);
    await recargar();
  }

  const estaBloqueado = (usuarioId: string) => estado.get().bloqueados.some((b) => b.id === usuarioId);

  /** A change to the friends: made now, and again over a list still on its way. */
  function cambiarAmigos(cambio: (amigos: Amigo[]) => Amigo[]) {
    amigosEnCamino.anotar(cambio);
    const antes = estado.get().amigos;
    const despues = cambio(antes);
    if (despues !== antes) cambiar({ amigos: despues });
  }

  /** The friends with one friend changed; the same list when that user is no friend. */
  const conAmigo = (id: string, cambio: (a: Amigo) => Amigo) => (amigos: Amigo[]) => {
    const i = amigos.findIndex((a) => a.id === id);
    const nuevo = i < 0 ? undefined : cambio(amigos[i]);
    return nuevo === undefined || nuevo === amigos[i] ? amigos : amigos.map((a, j) => (j === i ? nuevo : a));
  };

  function alPresencia(m: MarcoPresencia) {
    const amigo = estado.get().amigos.find((a) => a.id === m.usuarioId);
    if (amigo) entorno.alCambiarPresencia(amigo, amigo.presencia, m.presencia);
    cambiarAmigos(conAmigo(m.usuarioId, (a) => conPresencia(a, m)));
  }

  async function alAmigos() {
    const antes = new Set(estado.get().recibidas.map((s) => s.id));
    const gen = vigenteDesde;
    await recargar();
    if (gen !== vigenteDesde) return;
    const nueva = estado.get().recibidas.find((s) => !antes.has(s.id));
    if (!nueva || estado.get().panel || !entorno.avisarSolicitudes() || !entorno.permiteAviso("amigo")) return;
    const tc = entorno.textosComunidad();
    const texto = rellenar(tc.requestText, { u: nueva.usuario.usuario });
    if (!entorno.nativa(tc.requestTitle, texto, "solicitudes")) {
      entorno.avisar(texto, "ok", { texto: tc.view, hacer: () => abrirPanel("solicitudes") });
    }
    entorno.sonarMensaje();
  }

  async function alCuenta() {
    const viejo = estado.get().yo;
    const gen = vigenteDesde;
    await recargar();
    if (gen !== vigenteDesde) return;
    const nuevo = estado.get().yo;
    if (nuevo?.suspension && !viejo?.suspension) {
      entorno.avisar(textoSuspension(nuevo, entorno.textos(), entorno.ingles()), "alerta");
    } else if (viejo && nuevo && nuevo.advertencias > viejo.advertencias) {
      const motivo = nuevo.ultimaAdvertencia?.motivo || "—";
      entorno.avisar(rellenar(entorno.textosComunidad().warning, { m: motivo }), "alerta");
    }
  }

  /** The direct-chat half reloads the open conversations after a reconnection's reload. */
  const recargarConversaciones = { ahora: async (): Promise<void> => {} };
  // The direct-chat half sees a stop before the state is emptied: going offline keeps what the user wrote.
  const pararConversaciones = { ahora: (_motivo: MotivoParada): void => {} };

  /** Handlers of the other half of the store (direct chat) for its frames. */
  const manejadoresChat: Partial<Record<MarcoComunidad["tipo"], (m: MarcoComunidad) => void>> = {};

  function alMarco(crudo: Marco) {
    const m = revisarMarco(crudo);
    if (!m) return;
    const de = remitente(m);
    if (de !== null && estaBloqueado(de)) return;
    if (m.tipo === "presencia") alPresencia(m);
    else if (m.tipo === "amigos") void alAmigos();
    else if (m.tipo === "cuenta") void alCuenta();
    else manejadoresChat[m.tipo]?.(m);
  }

  function abrirPanel(pestana?: PestanaPanel) {
    if (pestana) pestanaPanel = pestana;
    cambiar({ panel: true });
  }

  let quitarConexion: (() => void) | null = null;
  let quitarMarcos: (() => void) | null = null;

  const store = {
    subscribe: estado.subscribe,
    estado: estado.get,
    get pestanaPanel(): PestanaPanel {
      return pestanaPanel;
    },

    /** Once per window: the connection's hooks and its frames come to this store. */
    conectar() {
      if (quitarConexion) return;
      conexion.ganchos.cargarComunidad = recargar;
      conexion.ganchos.alListo = (reconexion) => {
        const { error, yo } = estado.get();
        if (esTextoNoDisponible(error)) cambiar({ error: null });
        if (reconexion || error !== null || yo === null) void recargar().then(() => recargarConversaciones.ahora());
      };
      conexion.ganchos.alDetener = (motivo) => {
        pararConversaciones.ahora(motivo);
        vigenteDesde = ++pedidoRecarga;
        amigosEnCamino.soltar();
        estado.set({ ...ESTADO_INICIAL_CHAT_AMIGOS, conexion: conexion.get().conexion });
      };
      let anterior = conexion.get();
      quitarConexion = conexion.subscribe(() => {
        const ahora = conexion.get();
        const parcial: Partial<EstadoChatAmigos> = {};
        if (ahora.conexion !== anterior.conexion) parcial.conexion = ahora.conexion;
        if (ahora.error !== anterior.error && ahora.error !== null) parcial.error = ahora.error;
        anterior = ahora;
        if (Object.keys(parcial).length > 0) cambiar(parcial);
      });
      quitarMarcos = conexion.escuchar(alMarco);
    },
    desconectar() {
      quitarConexion?.();
      quitarMarcos?.();
      quitarConexion = quitarMarcos = null;
    },
    iniciar: () => conexion.iniciar(),
    detener: (motivo?: MotivoParada) => conexion.detener(motivo),
    setEstado: (e: EstadoManual) => conexion.setEstado(e),
    estadoManual: () => conexion.estadoManual(),

    recargar,
    buscar,
    solicitar,
    responder,
    cancelar,
    eliminarAmigo,
    bloquear,
    desbloquear,
    reportar,
    privacidad,
    estaBloqueado,
    abrirPanel,
    cerrarPanel: () => cambiar({ panel: false }),
    alternarPanel: () => cambiar({ panel: !estado.get().panel }),
    cerrarChat,

    /** For the direct-chat half: its frame handlers and its way into the state. */
    interno: {
      cambiar,
      cambiarAmigos,
      recargaEnCamino: amigosEnCamino.vuelta,
      conAmigo,
      manejadoresChat,
      recargarConversaciones,
      pararConversaciones,
      enviarJson,
      entorno,
    },
  };
  return store;
}

export type ChatAmigos = ReturnType<typeof crearChatAmigos>;

/** "Tu cuenta está suspendida en la comunidad hasta el <fecha>. Motivo: <motivo>". */
export function textoSuspension(yo: PerfilComunidad, t: TablaTextos<ClaveTextoChat>, ingles: boolean): string {
  const s = yo.suspension ?? {};
  const hasta = s.hasta ? ` ${t.until} ${fechaHora(s.hasta, ingles)}` : "";
  return `${t.suspended}${hasta}. ${t.reason}: ${s.motivo || "—"}`;
}
