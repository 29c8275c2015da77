// The page's one WebSocket to the platform's community service: the `auth` frame, the heartbeat with
// the automatic away status, reconnection with back-off, and a bus through which every store sees the
// frames and sends its own.
import { crearEstado } from "../nucleo/emisor";

export type EstadoConexion = "apagado" | "conectando" | "reconectando" | "conectado" | "no_disponible";
export type EstadoManual = "conectado" | "ausente" | "invisible";
export type Comunidad = "encendida" | "apagada" | "desconocida";
/** Why the connection stops: the user leaves (sign-out, another user, the window closes), or the page went offline. */
export type MotivoParada = "salida" | "sin_conexion";
export const motivoDeParada = (m: Marco): MotivoParada => (m.motivo === "sin_conexion" ? "sin_conexion" : "salida");

export interface Marco {
  tipo: string;
  [campo: string]: unknown;
}

export const LATIDO_MS = 30_000;
export const INACTIVIDAD_MS = 600_000;
export const CIERRE_TOKEN = 4401;
const ABIERTO = 1;
const CERRADO = 3;
/** What a socket that failed without a close frame reports (the browser's own code for it). */
const CIERRE_ANORMAL = 1006;

export const TEXTO_NO_DISPONIBLE = {
  es: "El chat no está disponible en este momento.",
  en: "Chat is not available right now.",
};

/** Wait before the attempt after `fallos` consecutive closes: 1, 2, 4, 8, 16, then 30 s, plus jitter. */
export function esperaReconexion(fallos: number, aleatorio: number): number {
  return Math.min(30_000, 1000 * 2 ** Math.min(fallos - 1, 5)) + aleatorio * 500;
}

interface Entorno {
  /** The wss:// address, or null when none may be used. */
  direccion(): string | null;
  token(): string | null | undefined;
  refrescarToken(tokenEnUso?: string): Promise<boolean>;
  comprobarComunidad(): Promise<Comunidad>;
  estadoManual(): EstadoManual;
  guardarEstadoManual(estado: EstadoManual): void;
  /**
   * Calls `oyente` when the stored settings change, also from the other window; answers how to stop. The
   * other window's connection is another session of the same user: a status chosen there must reach this
   * one too, or the server would still show the user as this session last told it.
   */
  alCambiarAjustes?(oyente: () => void): () => void;
  bandejaEstado(estado: EstadoManual): Promise<unknown>;
  elegirTexto(es: string, en: string): string;
  ventana?: Pick<Window, "addEventListener" | "removeEventListener"> | null;
  WebSocket?: new (url: string) => WebSocket;
  aleatorio?: () => number;
  ahora?: () => number;
}

export function crearTiempoReal(entorno: Entorno) {
  const ahora = entorno.ahora ?? Date.now;
  const aleatorio = entorno.aleatorio ?? Math.random;
  const estado = crearEstado<{ conexion: EstadoConexion; error: string | null }>({ conexion: "apagado", error: null });
  const oyentes = new Set<(m: Marco) => void>();
  let socket: WebSocket | null = null;
  let fallos = 0;
  let reconexion: ReturnType<typeof setTimeout> | null = null;
  let latido: ReturnType<typeof setInterval> | null = null;
  let iniciado = false;
  // Bumped by `detener`: work that awaited across a stop (and maybe a new start) ends there.
  let generacion = 0;
  let ausente = false;
  let ultimaActividad = ahora();
  let jugandoSlug: string | null = null;
  let manualVisto = entorno.estadoManual();
  let dejarAjustes: (() => void) | null = null;

  /** Filled in by the stores that own the community (profile, friends, forum count, notifications). */
  const ganchos = {
    cargarComunidad: async (): Promise<void> => {},
    alListo: (_reconexion: boolean): void => {},
    alDetener: (_motivo: MotivoParada): void => {},
  };

  const cambiar = (parcial: Partial<ReturnType<typeof estado.get>>) => estado.set({ ...estado.get(), ...parcial });
  const efectivo = (): EstadoManual => {
    const manual = entorno.estadoManual();
    return manual === "conectado" && ausente ? "ausente" : manual;
  };

  function repartir(marco: Marco) {
    for (const oyente of [...oyentes]) {
      try {
        oyente(marco);
      } catch (e) {
        console.error("[Velquora] tiempo real:", e);
      }
    }
  }

  function mandar(marco: Marco): boolean {
    if (!socket || socket.readyState !== ABIERTO) return false;
    socket.send(JSON.stringify(marco));
    return true;
  }

  function pararLatido() {
    if (latido !== null) clearInterval(latido);
    latido = null;
  }

  function latir() {
    mandar({ tipo: "latido" });
    const inactivo = ahora() - ultimaActividad > INACTIVIDAD_MS;
    if (entorno.estadoManual() === "conectado" && inactivo !== ausente) {
      ausente = inactivo;
      mandar({ tipo: "estado", estado: inactivo ? "ausente" : "conectado" });
    }
  }

  function alActividad() {
    ultimaActividad = ahora();
    if (ausente && entorno.estadoManual() === "conectado") {
      ausente = false;
      mandar({ tipo: "estado", estado: "conectado" });
    }
  }

  function alCambiarAjustes() {
    const manual = entorno.estadoManual();
    if (manual === manualVisto) return;
    manualVisto = manual;
    // This window's own idleness still counts: an idle window stays away under "conectado".
    mandar({ tipo: "estado", estado: efectivo() });
    cambiar({});
  }

  function programar(ms: number) {
    if (reconexion !== null) clearTimeout(reconexion);
    reconexion = setTimeout(conectar, ms);
  }

  function esTextoNoDisponible(texto: string | null) {
    return texto === TEXTO_NO_DISPONIBLE.es || texto === TEXTO_NO_DISPONIBLE.en;
  }

  function despachar(marco: Marco) {
    repartir(marco);
    if (marco.tipo !== "listo") return;
    const eraReconexion = fallos > 0;
    fallos = 0;
    const { error } = estado.get();
    cambiar({ conexion: "conectado", error: esTextoNoDisponible(error) ? null : error });
    pararLatido();
    latido = setInterval(latir, LATIDO_MS);
    if (jugandoSlug !== null) mandar({ tipo: "jugando", juego: jugandoSlug });
    ganchos.alListo(eraReconexion);
  }

  async function alCerrar(cerrado: WebSocket, codigo: number, tokenUsado: string) {
    if (cerrado !== socket) return;
    socket = null;
    pararLatido();
    if (!iniciado) return;
    const gen = generacion;
    if (codigo === CIERRE_TOKEN) await entorno.refrescarToken(tokenUsado).catch(() => false);
    fallos += 1;
    if (codigo !== CIERRE_TOKEN) {
      const comunidad = await entorno.comprobarComunidad().catch((): Comunidad => "desconocida");
      if (gen !== generacion) return;
      if (comunidad === "apagada") {
        cambiar({
          conexion: "no_disponible",
          error: entorno.elegirTexto(TEXTO_NO_DISPONIBLE.es, TEXTO_NO_DISPONIBLE.en),
        });
        programar(60_000 + aleatorio() * 60_000);
        return;
      }
    }
    if (gen !== generacion) return;
    cambiar({ conexion: "reconectando" });
    programar(esperaReconexion(fallos, aleatorio()));
  }

  function conectar() {
    reconexion = null;
    if (!iniciado || socket) return;
    const token = entorno.token();
    if (!token) return;
    const url = entorno.direccion();
    if (!url) {
      console.error("[Velquora] Sin conexión en tiempo real: su dirección no es segura (hace falta wss://).");
      return;
    }
    if (estado.get().conexion !== "no_disponible") cambiar({ conexion: fallos > 0 ? "reconectando" : "conectando" });
    const Constructor = entorno.WebSocket ?? WebSocket;
    const ws = new Constructor(url);
    socket = ws;
    ws.onopen = () => {
      if (ws === socket) ws.send(JSON.stringify({ tipo: "auth", token, estado: efectivo() }));
    };
    ws.onmessage = (e: MessageEvent) => {
      if (ws !== socket || typeof e.data !== "string") return;
      let marco: unknown;
      try {
        marco = JSON.parse(e.data);
      } catch {
        return;
      }
      if (marco && typeof marco === "object" && typeof (marco as Marco).tipo === "string") despachar(marco as Marco);
    };
    ws.onclose = (e: CloseEvent) => void alCerrar(ws, e.code, token);
    // A socket the engine refuses before it opens (the page's policy, for one) may report `error` and
    // never `close`: left alone it would stay "conectando" for good.
    ws.onerror = () => {
      if (ws.readyState === CERRADO) void alCerrar(ws, CIERRE_ANORMAL, token);
    };
  }

  const actividad: [string, AddEventListenerOptions | undefined][] = [
    ["mousemove", { passive: true }],
    ["keydown", undefined],
    ["focus", undefined],
  ];

  const tiempoReal = {
    subscribe: estado.subscribe,
    get: estado.get,
    ganchos,

    async iniciar(): Promise<void> {
      if (iniciado) return;
      iniciado = true;
      const gen = generacion;
      repartir({ tipo: "__iniciar" });
      for (const [evento, opciones] of actividad) entorno.ventana?.addEventListener(evento, alActividad, opciones);
      manualVisto = entorno.estadoManual();
      dejarAjustes = entorno.alCambiarAjustes?.(alCambiarAjustes) ?? null;
      await ganchos.cargarComunidad().catch(() => {});
      if (gen === generacion) conectar();
    },

    detener(motivo: MotivoParada = "salida") {
      iniciado = false;
      generacion += 1;
      if (reconexion !== null) clearTimeout(reconexion);
      reconexion = null;
      pararLatido();
      for (const [evento, opciones] of actividad) entorno.ventana?.removeEventListener(evento, alActividad, opciones);
      dejarAjustes?.();
      dejarAjustes = null;
      const viejo = socket;
      socket = null;
      viejo?.close();
      fallos = 0;
      ausente = false;
      cambiar({ conexion: "apagado", error: null });
      ganchos.alDetener(motivo);
      repartir({ tipo: "__detener", motivo });
    },

    /** A listener for every received frame and the local pseudo-messages; returns its removal. */
    escuchar(oyente: (m: Marco) => void): () => void {
      const propio = (m: Marco) => oyente(m);
      oyentes.add(propio);
      return () => void oyentes.delete(propio);
    },

    /** Pseudo-messages of other stores (`__leer_grupo`) go to the listeners only. */
    avisarOyentes: repartir,

    /** Sent only while the socket is open; nothing is queued. */
    mandar,

    jugando(slug: string | null) {
      jugandoSlug = slug;
      mandar({ tipo: "jugando", juego: slug });
    },

    estadoManual: (): EstadoManual => entorno.estadoManual(),

    setEstado(nuevo: EstadoManual) {
      // Seen before it is stored, so the settings' own change does not send it twice.
      manualVisto = nuevo;
      entorno.guardarEstadoManual(nuevo);
      ausente = false;
      mandar({ tipo: "estado", estado: nuevo });
      entorno.bandejaEstado(nuevo).catch(() => {});
      cambiar({});
    },
  };
  return tiempoReal;
}

export type TiempoReal = ReturnType<typeof crearTiempoReal>;
