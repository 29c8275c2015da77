// The community's services of this window, each built once, wired to the account, the settings and the shell.
import { autenticacion, clienteApi, sesionActual } from "../cuenta/api";
import { tiempoReal } from "../cuenta/tiempoReal";
import { ajustesApp } from "../nucleo/ajustesApp";
import { almacenLocal } from "../nucleo/almacenLocal";
import { modoOverlay } from "../nucleo/modoOverlay";
import { navegacion } from "../nucleo/navegacion";
import { notificacionNativa } from "../nucleo/notificacionNativa";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { idiomaActual } from "../textos/idioma";
import { puenteNativo } from "../nucleo/puente";
import { avisar } from "../ui/avisos";
import { abrirEnlace } from "../ui/enlaces";
import { crearGaleriaAvatares, subirFotoPropia } from "./avatares/galeriaAvatares";
import { crearChatAmigos } from "./comun/chatAmigos";
import type { ServiciosChat } from "./comun/contextoChat";
import { crearConversaciones } from "./comun/conversaciones";
import { crearApiForos } from "./foros/apiForos";
import { crearGruposChat } from "./comun/gruposChat";
import { crearNavComunidad } from "./comun/navComunidad";
import { crearSubidaAdjuntos, lienzoNavegador, subirPorShell } from "./comun/subidaAdjuntos";
import { textosAdjuntos } from "./comun/textosAdjuntos";
import { textosGrupos } from "./comun/textosGrupos";
import { crearPermisoAviso } from "./comun/permisoAviso";
import { crearSonidos } from "./comun/sonidos";
import { textosAvatares } from "./comun/textosAvatares";
import { textosChat } from "./comun/textosChat";
import { textosComunidad } from "./comun/textosComunidad";
import { textosForos } from "./comun/textosForos";
import { crearAvisosLogros } from "./notificaciones/avisosLogros";
import { crearCentroNotificaciones, seguirUsuario } from "./notificaciones/centroNotificaciones";
import { crearTarjetasAmigos } from "./notificaciones/tarjetasAmigos";
import { crearAdelantoPortada, seguirEntradaPortada } from "./noticias/adelantoPortada";
import { crearApiNoticias } from "./noticias/apiNoticias";
import { crearApiJams } from "./jams/apiJams";
import { textosJams } from "./comun/textosJams";
import { esWindowsPorAgente } from "../cuenta/plataforma";
import type { PerfilComunidad } from "./comun/tiposChat";
import { crearLlamadasVoz } from "./llamadas/llamadasVoz";
import { crearMalla } from "./llamadas/mallaLlamada";
import { textosAvisosLlamada } from "./llamadas/textosAvisosLlamada";

const textosDeChat = () => textosChat[idiomaActual()];
const textosDeComunidad = () => textosComunidad[idiomaActual()];
const nativa = (titulo: string, texto: string, accion: string) => notificacionNativa.nativa(titulo, texto, accion);
const juegoConOverlay = () => notificacionNativa.juegoConOverlay();

export const permisoAviso = crearPermisoAviso({
  ajustes: ajustesApp,
  jugando: () => notificacionNativa.jugando(),
  enOverlay: modoOverlay,
});

export const sonidos = crearSonidos();

export const tarjetasAmigos = crearTarjetasAmigos({
  permiso: permisoAviso,
  enOverlay: modoOverlay,
  juegoConOverlay,
  nativa,
  textos: textosDeComunidad,
  sonarTarjeta: sonidos.tarjeta,
});

export const chatAmigos = crearChatAmigos({
  clienteApi,
  conexion: tiempoReal,
  textos: textosDeChat,
  textosComunidad: textosDeComunidad,
  ingles: () => idiomaActual() === "en",
  avisar,
  nativa,
  usuarioSesion: () => sesionActual.get()?.user?.id ?? null,
  avisarSolicitudes: () => permisoAviso.preferencias().solicitudes,
  permiteAviso: permisoAviso.permiteAviso,
  sonarMensaje: () => {
    if (permisoAviso.preferencias().sonido) sonidos.mensaje();
  },
  alCambiarPresencia: (amigo, vieja, nueva) => void tarjetasAmigos.alCambiarPresencia(amigo, vieja, nueva),
});

const textosDeAdjuntos = () => textosAdjuntos[idiomaActual()];

export const subidaAdjuntos = crearSubidaAdjuntos({
  clienteApi,
  subir: subirPorShell(puenteNativo, textosDeAdjuntos),
  lienzo: lienzoNavegador,
});

// Beside the friends panel a chat window needs 380 px between the panel and the sidebar: below this width the
// panel takes its room. The overlay's page has no panel beside its strip.
const ESTRECHA = "(max-width: 980px)";
const anchoEstrecho =
  modoOverlay || typeof matchMedia !== "function"
    ? undefined
    : {
        ahora: () => matchMedia(ESTRECHA).matches,
        seguir(avisar: () => void) {
          const consulta = matchMedia(ESTRECHA);
          consulta.addEventListener("change", avisar);
          return () => consulta.removeEventListener("change", avisar);
        },
      };

const comunesChat = {
  crearYSubir: subidaAdjuntos.crearYSubir,
  crearUrl: (archivo: File) => URL.createObjectURL(archivo),
  liberarUrl: (url: string) => URL.revokeObjectURL(url),
  tieneFoco: () => document.hasFocus(),
  avisarMensajes: () => permisoAviso.preferencias().mensajes,
  textosAdjuntos: textosDeAdjuntos,
  alLeer: (chat: string) => centroNotificaciones.leerChat(chat),
};

export const conversaciones = crearConversaciones(chatAmigos, {
  ...comunesChat,
  ...(anchoEstrecho ? { anchoEstrecho } : {}),
});

export const gruposChat = crearGruposChat({
  ...comunesChat,
  chat: chatAmigos,
  conversaciones,
  textosGrupos: () => textosGrupos[idiomaActual()],
});

// The unread-replies count is asked again after each thread load.
export const apiForos = crearApiForos({ clienteApi, contar: () => navComunidad.contar() });

/** What the chat windows and the groups tab work with. */
export const serviciosChat: ServiciosChat = {
  chat: chatAmigos,
  conversaciones,
  grupos: gruposChat,
  subidas: subidaAdjuntos,
  silencio: permisoAviso,
  abrirEnlace,
  enOverlay: modoOverlay,
  ...(modoOverlay ? {} : { verPerfil: (id: string) => navegacion.abrirPerfil(id) }),
};

export const avisosLogros = crearAvisosLogros({
  enOverlay: modoOverlay,
  juegoConOverlay,
  nativa,
  textos: textosDeComunidad,
  conSonido: () => ajustesApp.get().notifSonido !== false,
  sonarLogro: sonidos.logro,
});

export const centroNotificaciones = crearCentroNotificaciones({
  clienteApi,
  almacen: almacenLocal,
  usuarioId: () => sesionActual.get()?.user?.id ?? null,
  tipos: () => permisoAviso.preferencias().tipos,
  alCambiarAjustes: ajustesApp.subscribe,
  escuchar: tiempoReal.escuchar,
  leyendo: (chat) => conversaciones.leyendo(chat),
  alLogro: (datos) => {
    avisosLogros.recibido(datos);
    if (!modoOverlay) void galeriaAvatares.revisarDesbloqueos();
  },
});

const textosDeAvatares = () => textosAvatares[idiomaActual()];

export const galeriaAvatares = crearGaleriaAvatares({
  clienteApi,
  almacen: almacenLocal,
  usuarioId: () => sesionActual.get()?.user?.id ?? null,
  refrescarUsuario: () => autenticacion.refreshMe(),
  agregarLocal: (tipo, texto, datos, clave) => centroNotificaciones.agregarLocal(tipo, texto, datos, clave),
  avisar,
  textos: textosDeAvatares,
  subirArchivo: subirFotoPropia(puenteNativo, textosDeAvatares),
});

const portadaNoticias = crearAdelantoPortada(crearApiNoticias(clienteApi));
export const apiNoticias = portadaNoticias.api;
export const portadaGuardada = () => portadaNoticias.ultima();
export const apiJams = crearApiJams(clienteApi, () => textosJams[idiomaActual()].voteIncomplete);

/** Moving inside the Community section, and the unread replies to the player's threads. */
export const navComunidad = crearNavComunidad({
  navegacion,
  clienteApi,
  aviso: {
    textos: () => ({ ...textosForos[idiomaActual()], view: textosDeComunidad().view }),
    nativa,
    avisar,
    sonar: () => {
      if (permisoAviso.preferencias().sonido) sonidos.mensaje();
    },
  },
});

/** Resolves with the profile once the friends store holds one. */
const esperarPerfil = () =>
  new Promise<PerfilComunidad>((resolver) => {
    const ya = chatAmigos.estado().yo;
    if (ya) return resolver(ya);
    const dejar = chatAmigos.subscribe(() => {
      const yo = chatAmigos.estado().yo;
      if (!yo) return;
      dejar();
      resolver(yo);
    });
  });

// The engine's media objects are read when a call needs them: a page without them (tests, an old engine)
// still loads, and the call's failure says what was missing.
const mediosDelNavegador: Pick<MediaDevices, "getUserMedia" | "enumerateDevices"> = {
  getUserMedia: (restricciones) => navigator.mediaDevices.getUserMedia(restricciones),
  enumerateDevices: () => navigator.mediaDevices.enumerateDevices(),
};

/** The voice calls: run by the main window, mirrored by the overlay's. */
export const llamadasVoz = crearLlamadasVoz({
  clienteApi,
  conexion: tiempoReal,
  perfil: () => chatAmigos.estado().yo,
  esperarPerfil,
  amigos: () => chatAmigos.estado().amigos,
  detallesGrupos: () => gruposChat.estado().detalles,
  avisar,
  nativa,
  textos: () => textosAvisosLlamada[idiomaActual()],
  ingles: () => idiomaActual() === "en",
  windows: esWindowsPorAgente,
  medios: mediosDelNavegador,
  RTCPeerConnection: globalThis.RTCPeerConnection,
  crearAudio: () => document.createElement("audio"),
  AudioContext: typeof AudioContext === "undefined" ? null : AudioContext,
  crearMalla,
  almacenLocal,
  pantalla: {
    capturar: (opciones) => navigator.mediaDevices.getDisplayMedia(opciones),
    crearLienzo: () => document.createElement("canvas"),
    decodificar: (imagen) => createImageBitmap(imagen),
    crearFlujo: (pistas) => new MediaStream(pistas),
  },
  puente: puenteNativo,
  enOverlay: modoOverlay,
});

let iniciada = false;

/**
 * Once per window, before the connection first starts: the store takes the connection's hooks and frames,
 * the bell its frames, the calls theirs (the overlay's calls the main window's state), and a user's
 * sign-out takes their local entries with it.
 */
export function iniciarComunidad() {
  if (iniciada) return;
  iniciada = true;
  chatAmigos.conectar();
  conversaciones.conectar();
  gruposChat.conectar();
  centroNotificaciones.iniciar();
  llamadasVoz.iniciar();
  // Left while the token is still valid: after the sign-out the platform would count the user in them.
  if (!modoOverlay) autenticacion.antesDeSalir(llamadasVoz.dejarTodas);
  // The news come from the platform while the News tab draws (a sign-in lands there), not after.
  if (!modoOverlay) seguirEntradaPortada(navegacion, portadaNoticias.adelantar);
  seguirUsuario(
    { usuarioId: () => sesionActual.get()?.user?.id ?? null, alCambiar: sesionActual.alCambiar },
    {
      salio: (usuarioId) => {
        centroNotificaciones.alCerrarSesion(usuarioId);
        tarjetasAmigos.vaciar();
        avisosLogros.vaciar();
        subidaAdjuntos.vaciar();
        portadaNoticias.olvidar();
      },
      cambio: centroNotificaciones.reconstruir,
    },
  );
}

/** The unread number of the friends button and the tray: friends' unread messages and received requests. */
export const contarNoLeidos = () => {
  const e = chatAmigos.estado();
  return e.amigos.reduce((n, a) => n + a.noLeidos, 0) + e.recibidas.length;
};

export const usarChatAmigos = () => usarAlmacen(chatAmigos.subscribe, chatAmigos.estado);
/** The friends whose chat holds a message that was not sent. */
export const usarNoEnviados = () => usarAlmacen(conversaciones.conFallidos.subscribe, conversaciones.conFallidos.get);
export const usarGruposChat = () => usarAlmacen(gruposChat.subscribe, gruposChat.estado);
export const usarNotificaciones = () => usarAlmacen(centroNotificaciones.subscribe, centroNotificaciones.lista);
export const usarTarjetas = () => usarAlmacen(tarjetasAmigos.subscribe, tarjetasAmigos.tarjetas);
export const usarNavComunidad = () => usarAlmacen(navComunidad.subscribe, navComunidad.estado);
export const usarLogros = () => usarAlmacen(avisosLogros.subscribe, avisosLogros.toasts);
export const usarGaleriaAbierta = () => usarAlmacen(galeriaAvatares.subscribe, galeriaAvatares.abierta);
