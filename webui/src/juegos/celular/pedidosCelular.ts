// Installs asked from the phone app over the real-time connection: this computer introduces itself,
// mirrors its download queue, tells the phone about finished installs and updates, and decides each
// request (refused, installed at once for a trusted phone, or asked on this computer). Each request
// gets one answer; actions other than pause, resume and cancel are refused without touching anything.
import { almacenLocal } from "../../nucleo/almacenLocal";
import { crearEstado } from "../../nucleo/emisor";
import { textoError, type PuenteNativo } from "../../nucleo/puente";
import { rellenar } from "../../textos/idioma";
import type { TablaTextos } from "../../textos/app";
import { versionesJam } from "../actualizaciones/actualizacionesJuegos";
import type { InstalledGame } from "../comun/biblioteca";
import type { CatalogGame } from "../comun/catalogo";
import type { DownloadEntry } from "../comun/colaDescargas";
import { disponibleAqui } from "../comun/plataformas";
import type { ClaveTextoCelular } from "./textosCelular";

export type ModoCelular = "sin_preguntar" | "preguntar" | "desactivado";

export interface Celular {
  id: string;
  nombre: string;
}

export interface CelularConfiable extends Celular {
  desde: string;
}

export interface Pregunta {
  pedido: string;
  game: CatalogGame;
  celular: Celular | null;
  tipo: "confiar" | "confirmar";
  versionJam: boolean;
}

export interface AvisoInstalacion {
  pedido: string;
  juego: string;
  titulo: string;
  celular: string;
}

interface Marco {
  tipo: string;
  [campo: string]: unknown;
}

export const MAXIMO_ESTADO = 10;
export const ESPERA_ESTADO_MS = 1_000;
export const DURACION_AVISO_MS = 15_000;
const MIB = 1_048_576;
const LARGO_MENSAJE = 200;

interface Entorno {
  tiempoReal: {
    escuchar(oyente: (m: Marco) => void): () => void;
    mandar(marco: Marco): boolean;
    /** Whether the connection is up already (its `listo` came before this started). */
    conectado(): boolean;
  };
  puente: Pick<PuenteNativo, "invocar">;
  versionApp(): Promise<string>;
  plataforma(): string;
  cola: {
    subscribe(oyente: () => void): () => void;
    list(): readonly DownloadEntry[];
    get(slug: string): DownloadEntry | undefined;
    install(juego: CatalogGame): void;
    pause(slug: string): void;
    resume(slug: string): void;
    cancel(slug: string): Promise<void>;
  };
  biblioteca: {
    owned(): readonly string[];
    add(slug: string): Promise<void>;
    isInstalled(slug: string): InstalledGame | undefined;
  };
  instalarVersionJam(juego: CatalogGame): Promise<void>;
  /** Whether parental control lets the title through: one it hides is as unknown as one not listed. */
  permitido(juego: CatalogGame): boolean;
  modo(): ModoCelular;
  installDir(): Promise<string>;
  usuarioId(): string | null;
  hayJuegoCorriendo(): boolean;
  textos(): TablaTextos<ClaveTextoCelular>;
  ahora?: () => number;
}

const texto = (v: unknown) => (typeof v === "string" ? v : "");
const objeto = (v: unknown): Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

/** Whether a title fits: known free space at least its size plus the larger of 5 % and 200 MiB. */
export function cabe(tamano: number, libre: number | null): boolean {
  if (!(tamano > 0) || libre === null) return true;
  return libre >= tamano + Math.max(tamano * 0.05, 200 * MIB);
}

/** The queue as the phone sees it: the first ten entries that are not review builds. */
export function estadoParaCelular(lista: readonly DownloadEntry[]) {
  return lista
    .filter((e) => !e.review && !e.gameId.startsWith("rev:"))
    .slice(0, MAXIMO_ESTADO)
    .map((e) => ({
      juego: e.gameId,
      titulo: e.title,
      fase: e.phase,
      bajado: e.downloaded,
      total: e.total,
      velocidad: Math.round(e.speed),
      automatica: e.automatica,
    }));
}

export function crearPedidosCelular(entorno: Entorno) {
  const { tiempoReal, puente, cola, biblioteca, textos } = entorno;
  const ahora = entorno.ahora ?? Date.now;
  const pregunta = crearEstado<Pregunta | null>(null);
  // Questions that arrive while one is open wait their turn: every request gets its one answer.
  let enEspera: Pregunta[] = [];
  const preguntar = (q: Pregunta) => {
    if (pregunta.get()) enEspera.push(q);
    else pregunta.set(q);
  };
  const siguientePregunta = () => pregunta.set(enEspera.shift() ?? null);
  const avisos = crearEstado<readonly AvisoInstalacion[]>([]);
  const confiables = crearEstado<readonly CelularConfiable[]>([]);
  let catalogo: () => readonly CatalogGame[] = () => [];
  let conectado = false;
  let ultimoEstado: string | null = null;
  let ultimoEnvio = 0;
  let pendienteEstado: ReturnType<typeof setTimeout> | null = null;
  const terminadasAvisadas = new Set<string>();
  const actualizacionesEnEspera = new Map<string, string>();
  // Requests seen: each gets one answer, and a repeated one is not handled again.
  const vistos = new Set<string>();

  const claveCelulares = () => `velquora.celulares.${entorno.usuarioId() ?? "nadie"}`;
  const leerCelulares = (): CelularConfiable[] => {
    const v = almacenLocal.get<unknown>(claveCelulares(), []);
    return (Array.isArray(v) ? v : [])
      .map(objeto)
      .filter((c) => texto(c.id) !== "")
      .map((c) => ({ id: texto(c.id), nombre: texto(c.nombre), desde: texto(c.desde) }));
  };
  const guardarCelulares = (lista: CelularConfiable[]) => {
    almacenLocal.set(claveCelulares(), lista);
    confiables.set(lista);
  };

  const responder = (pedido: string, resultado: string, mensaje?: string) => {
    tiempoReal.mandar({
      tipo: "remoto_respuesta",
      pedido,
      resultado,
      ...(mensaje ? { mensaje: mensaje.slice(0, LARGO_MENSAJE) } : {}),
    });
  };

  function mandarEstado() {
    if (!conectado) return;
    const textoEstado = JSON.stringify(estadoParaCelular(cola.list()));
    if (textoEstado === ultimoEstado) return;
    const espera = ultimoEnvio + ESPERA_ESTADO_MS - ahora();
    if (espera > 0) {
      pendienteEstado ??= setTimeout(() => {
        pendienteEstado = null;
        mandarEstado();
      }, espera);
      return;
    }
    if (tiempoReal.mandar({ tipo: "remoto_estado", descargas: JSON.parse(textoEstado) as unknown })) {
      ultimoEstado = textoEstado;
      ultimoEnvio = ahora();
    }
  }

  function avisarTerminadas() {
    for (const e of cola.list()) {
      if (e.phase !== "done" || e.review || e.automatica || e.gameId.startsWith("rev:")) continue;
      const clave = `${e.gameId}@${e.version}`;
      if (terminadasAvisadas.has(clave)) continue;
      terminadasAvisadas.add(clave);
      tiempoReal.mandar({ tipo: "remoto_aviso", aviso: "terminada", juego: e.gameId });
    }
  }

  function mandarActualizaciones() {
    if (!conectado) return;
    for (const [juego, version] of actualizacionesEnEspera) {
      tiempoReal.mandar({ tipo: "remoto_aviso", aviso: "actualizacion", juego, version });
    }
    actualizacionesEnEspera.clear();
  }

  async function alConectar() {
    conectado = true;
    ultimoEstado = null;
    const nombre = await puente.invocar("nombre_equipo").catch(() => "");
    const version = await entorno.versionApp().catch(() => "");
    tiempoReal.mandar({ tipo: "remoto_hola", nombre: texto(nombre), version, sistema: entorno.plataforma() });
    mandarEstado();
    mandarActualizaciones();
  }

  function agregarAviso(aviso: AvisoInstalacion) {
    avisos.set([...avisos.get().filter((a) => a.juego !== aviso.juego), aviso]);
    setTimeout(() => pedidos.cerrarAviso(aviso.pedido), DURACION_AVISO_MS);
  }

  async function instalarAhora(pedido: string, juego: CatalogGame, celular: Celular | null, jam: boolean) {
    try {
      if (!biblioteca.owned().includes(juego.id)) await biblioteca.add(juego.id);
    } catch (e) {
      responder(pedido, "error", textoError(e));
      return;
    }
    responder(pedido, "aceptado");
    if (celular) agregarAviso({ pedido, juego: juego.id, titulo: juego.title, celular: celular.nombre });
    // Already answered: a later failure shows in the queue the phone mirrors.
    if (jam) {
      await entorno
        .instalarVersionJam(juego)
        .catch((e: unknown) => console.error("[Velquora] celular:", textoError(e)));
    } else {
      cola.install(juego);
    }
  }

  async function libre(): Promise<number | null> {
    try {
      const n = await puente.invocar("espacio_libre", { ruta: await entorno.installDir() });
      return typeof n === "number" ? n : null;
    } catch {
      return null;
    }
  }

  async function accionDescarga(pedido: string, accion: string, slug: string) {
    if (accion !== "pausar" && accion !== "reanudar" && accion !== "cancelar") {
      responder(pedido, "error", rellenar(textos().unknownPhoneAction, { accion: accion.slice(0, 40) }));
      return;
    }
    const entrada = slug ? cola.get(slug) : undefined;
    if (!entrada) {
      responder(pedido, "error", "Esa descarga ya no está.");
      return;
    }
    if (accion === "pausar") cola.pause(slug);
    else if (accion === "reanudar") cola.resume(slug);
    else await cola.cancel(slug);
    responder(pedido, "hecho");
  }

  async function alPedir(crudo: unknown) {
    const p = objeto(crudo);
    const pedido = texto(p.id);
    if (!pedido || vistos.has(pedido)) return;
    vistos.add(pedido);
    const accion = texto(p.accion);
    const slug = texto(objeto(p.juego).slug);
    try {
      if (accion !== "instalar") {
        await accionDescarga(pedido, accion, slug);
        return;
      }
      const juego = catalogo().find((j) => j.id === slug);
      if (
        !juego ||
        !entorno.permitido(juego) ||
        juego.comingSoon ||
        juego.unavailable ||
        !disponibleAqui(juego, entorno.plataforma())
      ) {
        responder(pedido, "no_disponible", "No hay versión para esta PC.");
        return;
      }
      const jam = p.versionJam === true;
      const versionJam = jam ? versionesJam(juego, entorno.plataforma()).pc : null;
      if (jam && !versionJam) {
        responder(pedido, "no_disponible", "No hay versión de la jam para esta PC.");
        return;
      }
      const instalado = biblioteca.isInstalled(slug);
      if (instalado && (!jam || instalado.versionFija === versionJam)) {
        responder(pedido, "ya_instalado");
        return;
      }
      const enCola = cola.get(slug);
      if (enCola && enCola.phase !== "done") {
        responder(pedido, "ya_instalado", "Ya se está descargando.");
        return;
      }
      const modo = entorno.modo();
      if (modo === "desactivado") {
        responder(pedido, "desactivado");
        return;
      }
      if (!cabe(juego.sizeBytes, juego.sizeBytes > 0 ? await libre() : null)) {
        responder(pedido, "sin_espacio");
        return;
      }
      const c = objeto(p.celular);
      const celular = texto(c.id) ? { id: texto(c.id), nombre: texto(c.nombre) } : null;
      const confiable = !!celular && leerCelulares().some((x) => x.id === celular.id);
      if (confiable && modo === "sin_preguntar") {
        await instalarAhora(pedido, juego, celular, jam);
        return;
      }
      const tipo = celular && !confiable ? "confiar" : "confirmar";
      preguntar({ pedido, game: juego, celular, tipo, versionJam: jam });
      if (entorno.hayJuegoCorriendo()) {
        const t = textos();
        const cuerpo =
          tipo === "confiar"
            ? rellenar(t.phoneTrustNotification, { nombre: celular?.nombre ?? "" })
            : rellenar(t.phoneConfirmNotification, { title: juego.title });
        await puente.invocar("notificar", { titulo: t.phoneRequestTitle, texto: cuerpo, accion: "pc" }).catch(() => {});
      } else {
        await puente.invocar("mostrar_ventana").catch(() => {});
      }
    } catch (e) {
      responder(pedido, "error", textoError(e));
    }
  }

  function alMarco(m: Marco) {
    if (m.tipo === "listo") void alConectar();
    else if (m.tipo === "__detener") {
      conectado = false;
      enEspera = [];
      pregunta.set(null);
    } else if (m.tipo === "remoto_resuelto") {
      const resuelto = texto(m.pedido);
      enEspera = enEspera.filter((q) => q.pedido !== resuelto);
      if (pregunta.get()?.pedido === resuelto) siguientePregunta();
    } else if (m.tipo === "remoto_pedido") void alPedir(m.pedido);
  }

  const pedidos = {
    subscribePregunta: pregunta.subscribe,
    pregunta: pregunta.get,
    subscribeAvisos: avisos.subscribe,
    instalando: avisos.get,
    subscribeCelulares: confiables.subscribe,
    celulares: confiables.get,

    /** Listens to the connection and the queue until the returned stop is called. */
    iniciar(getter: () => readonly CatalogGame[]): () => void {
      catalogo = getter;
      confiables.set(leerCelulares());
      const soltarMarcos = tiempoReal.escuchar(alMarco);
      if (tiempoReal.conectado()) void alConectar();
      const soltarCola = cola.subscribe(() => {
        mandarEstado();
        avisarTerminadas();
      });
      return () => {
        soltarMarcos();
        soltarCola();
        if (pendienteEstado !== null) clearTimeout(pendienteEstado);
        pendienteEstado = null;
        conectado = false;
        enEspera = [];
        pregunta.set(null);
        avisos.set([]);
        confiables.set([]);
      };
    },

    /** Answers the open question, when it still is the one asked about (a late click answers nothing). */
    async aceptar(pedido: string): Promise<void> {
      const q = pregunta.get();
      if (!q || q.pedido !== pedido) return;
      siguientePregunta();
      if (q.tipo === "confiar" && q.celular) {
        pedidos.vincular(q.celular);
        await instalarAhora(q.pedido, q.game, q.celular, q.versionJam);
      } else {
        await instalarAhora(q.pedido, q.game, null, q.versionJam);
      }
    },

    rechazar(pedido: string): void {
      const q = pregunta.get();
      if (!q || q.pedido !== pedido) return;
      siguientePregunta();
      responder(q.pedido, "rechazado");
    },

    cerrarAviso(pedido: string): void {
      const lista = avisos.get();
      if (lista.some((a) => a.pedido === pedido)) avisos.set(lista.filter((a) => a.pedido !== pedido));
    },

    async cancelarInstalacion(pedido: string): Promise<void> {
      const aviso = avisos.get().find((a) => a.pedido === pedido);
      pedidos.cerrarAviso(pedido);
      if (aviso) await cola.cancel(aviso.juego).catch(() => {});
    },

    vincular(celular: Celular): void {
      const lista = leerCelulares().filter((c) => c.id !== celular.id);
      guardarCelulares([...lista, { ...celular, desde: new Date(ahora()).toISOString() }]);
    },

    quitar(id: string): void {
      guardarCelulares(leerCelulares().filter((c) => c.id !== id));
    },

    avisarActualizacion(slug: string, version: string): void {
      actualizacionesEnEspera.set(slug, version);
      mandarActualizaciones();
    },
  };
  return pedidos;
}

export type PedidosCelular = ReturnType<typeof crearPedidosCelular>;
