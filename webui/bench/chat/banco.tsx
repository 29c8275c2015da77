// The chat window alone over stores filled with `?n=` messages, for the chat benchmark: how long a
// newly arrived message and a keystroke in the composer take to reach the screen.
import "../../src/estilos/base.css";
import { createRoot } from "react-dom/client";
import { crearEstado } from "../../src/nucleo/emisor";
import type { Marco } from "../../src/cuenta/conexionTiempoReal";
import { FranjaChat } from "../../src/comunidad/chat/FranjaChat";
import { crearChatAmigos } from "../../src/comunidad/comun/chatAmigos";
import { ContextoChat } from "../../src/comunidad/comun/contextoChat";
import { crearConversaciones } from "../../src/comunidad/comun/conversaciones";
import { crearGruposChat } from "../../src/comunidad/comun/gruposChat";
import { textosAdjuntos } from "../../src/comunidad/comun/textosAdjuntos";
import { textosChat } from "../../src/comunidad/comun/textosChat";
import { textosComunidad } from "../../src/comunidad/comun/textosComunidad";
import { textosGrupos } from "../../src/comunidad/comun/textosGrupos";
import type { MensajeDirecto } from "../../src/comunidad/comun/tiposChat";

const n = Number(new URLSearchParams(location.search).get("n") ?? 50);
const oyentes = new Set<(m: Marco) => void>();
const estadoConexion = crearEstado({ conexion: "conectado" as const, error: null });
const conexion = {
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
  clienteApi: (async () => ({})) as never,
  conexion,
  textos: () => textosChat.es,
  textosComunidad: () => textosComunidad.es,
  ingles: () => false,
  avisar: () => {},
  nativa: () => false,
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
};
const conversaciones = crearConversaciones(chat, comunes);
conversaciones.conectar();
const grupos = crearGruposChat({ ...comunes, chat, conversaciones, textosGrupos: () => textosGrupos.es });

const inicio = Date.UTC(2025, 0, 1);
const mensaje = (i: number): MensajeDirecto => ({
  id: `m${i}`,
  de: i % 3 === 0 ? "yo" : "ana",
  para: i % 3 === 0 ? "ana" : "yo",
  texto: `Mensaje número ${i}: ¿jugamos una partida más tarde? https://velquora.com/juegos/${i}`,
  enviado: new Date(inicio + i * 47_000).toISOString(),
  leido: null,
  adjunto: null,
});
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
  amigos: [{ id: "ana", usuario: "ana", presencia: { estado: "conectado", juego: null, movil: false }, noLeidos: 0 }],
  chats: {
    ana: {
      mensajes: Array.from({ length: n }, (_, i) => mensaje(i)),
      hayMas: false,
      cargando: false,
      escribiendoHasta: 0,
    },
  },
  abiertos: ["ana"],
  activo: "ana",
});

const servicios = {
  chat,
  conversaciones,
  grupos,
  subidas: { direccion: async () => "" },
  silencio: { silenciado: () => false, alternarSilencio: () => {} },
  abrirEnlace: () => {},
};
createRoot(document.getElementById("root")!).render(
  <ContextoChat.Provider value={servicios}>
    <FranjaChat />
  </ContextoChat.Provider>,
);

/** After React's commit, the next frame painted. */
const pintado = () => new Promise<void>((listo) => requestAnimationFrame(() => setTimeout(listo, 0)));
let siguiente = n;

const banco = {
  listo: () => document.querySelector(`[data-prueba='burbuja-m${n - 1}']`) !== null,
  async mensaje(): Promise<number> {
    const t0 = performance.now();
    conexion.avisarOyentes({ tipo: "mensaje", mensaje: mensaje(siguiente++) });
    await pintado();
    return performance.now() - t0;
  },
  async tecla(): Promise<number> {
    const area = document.querySelector<HTMLTextAreaElement>("[data-prueba='compositor-texto']")!;
    const poner = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    const t0 = performance.now();
    poner.call(area, `${area.value}a`.slice(-200));
    area.dispatchEvent(new Event("input", { bubbles: true }));
    await pintado();
    return performance.now() - t0;
  },
};
(window as unknown as { __banco: typeof banco }).__banco = banco;
