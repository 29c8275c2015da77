// Fakes the community stores are built over: the real-time connection and scripted platform answers.
import { vi } from "vitest";
import type { EstadoConexion, EstadoManual, Marco, MotivoParada } from "../../../src/cuenta/conexionTiempoReal";
import { crearEstado } from "../../../src/nucleo/emisor";
import { ErrorApi, type ClienteApi, type OpcionesPedido } from "../../../src/cuenta/clienteApi";
import { clienteFalso } from "../../clienteFalso";
import { crearChatAmigos, type EntornoChatAmigos } from "../../../src/comunidad/comun/chatAmigos";
import type { EntornoConversaciones } from "../../../src/comunidad/comun/conversaciones";
import { textosAdjuntos } from "../../../src/comunidad/comun/textosAdjuntos";
import { textosChat } from "../../../src/comunidad/comun/textosChat";
import { textosComunidad } from "../../../src/comunidad/comun/textosComunidad";

export function conexionFalsa() {
  const estado = crearEstado<{ conexion: EstadoConexion; error: string | null }>({ conexion: "apagado", error: null });
  const oyentes = new Set<(m: Marco) => void>();
  let manual: EstadoManual = "conectado";
  const conexion = {
    subscribe: estado.subscribe,
    get: estado.get,
    poner: (parcial: Partial<ReturnType<typeof estado.get>>) => estado.set({ ...estado.get(), ...parcial }),
    escuchar(o: (m: Marco) => void) {
      oyentes.add(o);
      return () => void oyentes.delete(o);
    },
    /** A frame from the platform, as the connection hands it to its listeners. */
    recibir(m: Marco) {
      for (const o of [...oyentes]) o(m);
    },
    avisarOyentes(m: Marco) {
      for (const o of [...oyentes]) o(m);
    },
    mandados: [] as Marco[],
    mandar(m: Marco) {
      conexion.mandados.push(m);
      return true;
    },
    iniciar: vi.fn(async () => {}),
    detener(motivo: MotivoParada = "salida") {
      conexion.poner({ conexion: "apagado", error: null });
      conexion.ganchos.alDetener(motivo);
      conexion.avisarOyentes({ tipo: "__detener", motivo });
    },
    setEstado: vi.fn((e: EstadoManual) => void (manual = e)),
    estadoManual: () => manual,
    ganchos: {
      cargarComunidad: async () => {},
      alListo: (_r: boolean) => {},
      alDetener: (_m: MotivoParada) => {},
    },
  };
  return conexion;
}

export const perfil = (extra: Record<string, unknown> = {}) => ({
  id: "yo",
  usuario: "Yo",
  codigoAmigo: "ABCD1234",
  emailVerificado: true,
  advertencias: 0,
  privacidad: { solicitudes: "todos", mostrarJugando: true, perfilPublico: true },
  ...extra,
});

export const amigoCrudo = (id: string, estado = "conectado", extra: Record<string, unknown> = {}) => ({
  id,
  usuario: id.toUpperCase(),
  presencia: { estado, juego: null, movil: false },
  noLeidos: 0,
  ...extra,
});

export const solicitudCruda = (id: string, usuario: string) => ({
  id,
  usuario: { id: `u-${usuario}`, usuario, nivel: 3 },
});

export const listas = (extra: Record<string, unknown> = {}) => ({
  amigos: [],
  recibidas: [],
  enviadas: [],
  bloqueados: [],
  ...extra,
});

/** What the fake platform answers: a value, or a function of the request. */
export type Guion = Record<string, unknown | ((opciones: OpcionesPedido) => unknown)>;

export const apagada = () => new ErrorApi(503, "Apagada", { error: "comunidad_apagada" });

/** The alerts and hooks the store calls, all recorded. */
const avisosFalsos = () => ({
  avisar: vi.fn<EntornoChatAmigos["avisar"]>(),
  nativa: vi.fn<EntornoChatAmigos["nativa"]>(() => false),
  usuarioSesion: vi.fn<EntornoChatAmigos["usuarioSesion"]>(() => "yo"),
  avisarSolicitudes: vi.fn<EntornoChatAmigos["avisarSolicitudes"]>(() => true),
  permiteAviso: vi.fn<EntornoChatAmigos["permiteAviso"]>(() => true),
  sonarMensaje: vi.fn<EntornoChatAmigos["sonarMensaje"]>(),
  alCambiarPresencia: vi.fn<EntornoChatAmigos["alCambiarPresencia"]>(),
});

export function montarChatAmigos(
  guion: Guion = {},
  extra: Partial<ReturnType<typeof avisosFalsos>> & { clienteApi?: ClienteApi } = {},
) {
  const respuestas: Guion = { "GET /comunidad/yo": perfil(), "GET /comunidad/amigos": listas(), ...guion };
  const { clienteApi, llamadas } = clienteFalso(async (camino, opciones) => {
    const clave = `${opciones.method ?? "GET"} ${camino}`;
    if (!(clave in respuestas)) return {};
    const r = respuestas[clave];
    const valor = typeof r === "function" ? await (r as (o: OpcionesPedido) => unknown)(opciones) : r;
    if (valor instanceof Error) throw valor;
    return valor;
  });
  const conexion = conexionFalsa();
  let ingles = false;
  const entorno = {
    clienteApi,
    conexion,
    textos: () => textosChat[ingles ? "en" : "es"],
    textosComunidad: () => textosComunidad[ingles ? "en" : "es"],
    ingles: () => ingles,
    ...avisosFalsos(),
    ...extra,
  };
  const store = crearChatAmigos(entorno);
  store.conectar();
  return {
    store,
    conexion,
    entorno,
    llamadas,
    respuestas,
    ponerIngles: (v: boolean) => void (ingles = v),
    /** The requests made, as "METHOD path" and the parsed body. */
    pedidos: () =>
      llamadas.mock.calls.map(([camino, o]) => ({
        pedido: `${o.method ?? "GET"} ${camino}`,
        cuerpo: o.body === undefined ? undefined : (JSON.parse(o.body) as unknown),
      })),
  };
}

/** Lets pending promise callbacks run. */
export const vaciar = async (veces = 5) => {
  for (let i = 0; i < veces; i++) await Promise.resolve();
};

/** What the conversations and group stores need of the page, quiet and focused; a test gives what it watches. */
export const entornoConversaciones = (extra: Partial<EntornoConversaciones> = {}): EntornoConversaciones => ({
  crearYSubir: async () => "adj",
  crearUrl: () => "blob:x",
  liberarUrl: () => {},
  tieneFoco: () => true,
  avisarMensajes: () => true,
  textosAdjuntos: () => textosAdjuntos.es,
  alLeer: () => {},
  ...extra,
});
