// The chat strip alone over real stores, with the platform played in the page: a friend's conversation of
// `total` messages served in pages newest first, a real-time connection fed by hand, and attachment
// addresses answered when the caller says. The browser tests and the chat benchmark both stand on it.
import "../../../src/estilos/base.css";
import { createRoot } from "react-dom/client";
import type { Marco } from "../../../src/cuenta/conexionTiempoReal";
import { FranjaChat } from "../../../src/comunidad/chat/FranjaChat";
import type { ClienteApi } from "../../../src/cuenta/clienteApi";
import { crearChatAmigos, type ConexionComunidad } from "../../../src/comunidad/comun/chatAmigos";
import { ContextoChat } from "../../../src/comunidad/comun/contextoChat";
import { crearConversaciones } from "../../../src/comunidad/comun/conversaciones";
import { crearGruposChat } from "../../../src/comunidad/comun/gruposChat";
import { textosAdjuntos } from "../../../src/comunidad/comun/textosAdjuntos";
import { textosChat } from "../../../src/comunidad/comun/textosChat";
import { textosComunidad } from "../../../src/comunidad/comun/textosComunidad";
import { textosGrupos } from "../../../src/comunidad/comun/textosGrupos";
import type { MensajeDirecto } from "../../../src/comunidad/comun/tiposChat";
import { crearEstado } from "../../../src/nucleo/emisor";

export interface OpcionesMontaje {
  /** Messages the platform holds for the conversation. */
  total: number;
  /** Messages a page brings. */
  pagina: number;
  /** Time between two messages, in ms. */
  paso: number;
  /** Every this many messages one carries a picture with no size given (its height comes with the picture). */
  imagenCada?: number;
  /** Pages, and attachment addresses, wait for `soltar` while these answer true. */
  retenerPaginas?: () => boolean;
  retenerImagenes?: () => boolean;
}

export const AMIGO = "ana";
const INICIO = Date.UTC(2025, 0, 1);

export function montarChat(op: OpcionesMontaje) {
  const mensaje = (i: number): MensajeDirecto => ({
    id: `m${i}`,
    de: i % 3 === 0 ? "yo" : AMIGO,
    para: i % 3 === 0 ? AMIGO : "yo",
    texto: `Mensaje número ${i}: ¿jugamos una partida más tarde? https://velquora.com/juegos/${i}`,
    enviado: new Date(INICIO + i * op.paso).toISOString(),
    leido: null,
    adjunto:
      op.imagenCada && i % op.imagenCada === 0
        ? {
            id: `a${i}`,
            tipo: "imagen",
            nombre: `f${i}.png`,
            mime: "image/png",
            bytes: 1000,
            ancho: null,
            alto: null,
            miniatura: false,
          }
        : null,
  });
  const historial = Array.from({ length: op.total }, (_, i) => mensaje(i));
  let siguiente = op.total;

  const esperando: (() => void)[] = [];
  const turno = (retener?: () => boolean) =>
    retener?.() ? new Promise<void>((listo) => esperando.push(listo)) : Promise.resolve();
  // Every answer is read through the stores' checks, so whatever is answered stands for an unchecked body.
  async function responder(camino: string): Promise<unknown> {
    await turno(op.retenerPaginas);
    const antes = new URL(camino, "http://x").searchParams.get("antes");
    const previos = antes === null ? historial : historial.filter((m) => m.enviado < antes);
    const pagina = previos.slice(-op.pagina);
    if (camino.endsWith("/leido")) return {};
    return { mensajes: [...pagina].reverse(), hayMas: previos.length > pagina.length };
  }
  const clienteApi: ClienteApi = <T,>(camino: string) => responder(camino) as Promise<T>;

  const oyentes = new Set<(m: Marco) => void>();
  const estadoConexion = crearEstado({ conexion: "conectado" as const, error: null });
  const conexion: ConexionComunidad = {
    ...estadoConexion,
    escuchar: (o: (m: Marco) => void) => (oyentes.add(o), () => void oyentes.delete(o)),
    mandar: () => true,
    avisarOyentes: (m: Marco) => oyentes.forEach((o) => o(m)),
    iniciar: async () => {},
    detener: () => {},
    setEstado: () => {},
    estadoManual: () => "conectado" as const,
    ganchos: { cargarComunidad: async () => {}, alListo: () => {}, alDetener: () => {} },
  };
  const chat = crearChatAmigos({
    clienteApi,
    conexion,
    textos: () => textosChat.es,
    textosComunidad: () => textosComunidad.es,
    ingles: () => false,
    avisar: () => {},
    nativa: () => false,
    usuarioSesion: () => null,
    avisarSolicitudes: () => false,
    permiteAviso: () => false,
    sonarMensaje: () => {},
    alCambiarPresencia: () => {},
  });
  chat.conectar();
  const comunes = {
    crearYSubir: async () => "",
    crearUrl: () => "",
    liberarUrl: () => {},
    tieneFoco: () => true,
    avisarMensajes: () => false,
    textosAdjuntos: () => textosAdjuntos.es,
    alLeer: () => {},
  };
  const conversaciones = crearConversaciones(chat, comunes);
  conversaciones.conectar();
  const grupos = crearGruposChat({ ...comunes, chat, conversaciones, textosGrupos: () => textosGrupos.es });
  chat.interno.cambiar({
    yo: {
      id: "yo",
      usuario: "Banco",
      codigoAmigo: "ABCD1234",
      emailVerificado: true,
      advertencias: 0,
      llamadas: false,
      pantalla: false,
      privacidad: { solicitudes: "todos", mostrarJugando: true, perfilPublico: true },
    },
    amigos: [{ id: AMIGO, usuario: AMIGO, presencia: { estado: "conectado", juego: null, movil: false }, noLeidos: 0 }],
  });

  // A picture of 200 x 150 drawn once; its address is handed out when the caller lets it.
  const lienzo = document.createElement("canvas");
  lienzo.width = 200;
  lienzo.height = 150;
  const pincel = lienzo.getContext("2d")!;
  pincel.fillStyle = "#3a8";
  pincel.fillRect(0, 0, 200, 150);
  const imagen = lienzo.toDataURL("image/png");

  const servicios = {
    chat,
    conversaciones,
    grupos,
    subidas: { direccion: async () => (await turno(op.retenerImagenes), imagen) },
    silencio: { silenciado: () => false, alternarSilencio: () => {} },
    abrirEnlace: () => {},
  };
  createRoot(document.getElementById("root")!).render(
    <ContextoChat.Provider value={servicios}>
      <FranjaChat />
    </ContextoChat.Provider>,
  );
  conversaciones.abrirChat(AMIGO);

  return {
    chat,
    conversaciones,
    /** Lets every page and address held so far answer. */
    soltar() {
      esperando.splice(0).forEach((listo) => listo());
    },
    /** A new message from the friend arrives over the connection. */
    llegar(): string {
      const m = mensaje(siguiente++);
      conexion.avisarOyentes({ tipo: "mensaje", mensaje: { ...m, de: AMIGO, para: "yo", adjunto: null } });
      return m.id;
    },
  };
}
