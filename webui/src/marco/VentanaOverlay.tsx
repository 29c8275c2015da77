// The overlay window's whole page: a failure inside it shows there, with the way back to the game.
import { PanelCapturasOverlay } from "../capturas/PanelCapturasOverlay";
import { avisarCapturas, panelCapturas } from "../capturas/servicios";
import { ColumnaAmigos } from "../comunidad/amigos/ColumnaAmigos";
import { ContextoChat } from "../comunidad/comun/contextoChat";
import { PilaLogros, PilaTarjetas } from "../comunidad/notificaciones/Pilas";
import {
  chatAmigos,
  conversaciones,
  iniciarComunidad,
  llamadasVoz,
  serviciosChat,
  usarChatAmigos,
  usarGruposChat,
  usarLogros,
  usarTarjetas,
} from "../comunidad/servicios";
import { sesionActual } from "../cuenta/api";
import { encendidoSoloTrue, usarAjustes } from "../nucleo/ajustesApp";
import type { ComunidadOverlay } from "../overlay/estadoOverlay";
import { usarTabla, usarTextos } from "../textos/idioma";
import { LimiteError } from "../ui/LimiteError";
import { perezoso } from "../ui/Perezoso";
import { atajoCapturaDe } from "../overlay/guardadoAtajos";
import { RaizOverlay } from "../overlay/RaizOverlay";
import { estadoOverlay } from "../overlay/servicios";
import { CapaLlamadasVentana, ProveedorLlamadas } from "./LlamadasMarco";
import { llamadasVentana } from "./llamadasVentana";
import { textosOverlay } from "../overlay/textosOverlay";

const PanelAmigos = perezoso(() => import("../comunidad/amigos/PanelAmigos").then((m) => m.PanelAmigos));
const FranjaChat = perezoso(() => import("../comunidad/chat/FranjaChat").then((m) => m.FranjaChat));
const ListaGrupos = perezoso(() => import("../comunidad/grupos/ListaGrupos").then((m) => m.ListaGrupos));

// The overlay's store only mirrors the main window's call; it is there before this window is drawn.
llamadasVentana.voz = llamadasVoz;

const usuarioActual = () => sesionActual.get()?.user?.id ?? null;
let dejarSesion: (() => void) | null = null;

/**
 * This window's own friends store and connection, alive while the overlay is mounted and someone is signed
 * in: a sign-out in the main window closes this connection too, and the next user's sign-in opens it again.
 */
const comunidadOverlay: ComunidadOverlay = {
  iniciar() {
    iniciarComunidad();
    let usuario = usuarioActual();
    dejarSesion?.();
    dejarSesion = sesionActual.alCambiar(() => {
      const nuevo = usuarioActual();
      if (nuevo === usuario) return;
      usuario = nuevo;
      chatAmigos.detener();
      if (nuevo !== null) void chatAmigos.iniciar();
    });
    return usuario !== null ? chatAmigos.iniciar() : Promise.resolve();
  },
  detener() {
    dejarSesion?.();
    dejarSesion = null;
    chatAmigos.detener();
  },
};

/** The captures area's column in the overlay's panel, with the capture settings the overlay area keeps. */
function ColumnaCapturasOverlay() {
  const ajustes = usarAjustes();
  return (
    <PanelCapturasOverlay
      panel={panelCapturas}
      atajo={atajoCapturaDe(ajustes)}
      buffer={encendidoSoloTrue(ajustes.clipsBuffer)}
    />
  );
}

/** The friends panel (a request toast's "View" opens it) and the chat windows, over the open overlay. */
function ChatsOverlay() {
  const { panel, abiertos } = usarChatAmigos();
  const g = usarGruposChat();
  const grupos = g.noDisponible
    ? undefined
    : { cuantos: g.grupos.length, noLeidos: g.grupos.reduce((n, x) => n + x.noLeidos, 0), lista: <ListaGrupos /> };
  return (
    <>
      {panel && <PanelAmigos abrirChat={conversaciones.abrirChat} grupos={grupos} />}
      {abiertos.length > 0 && <FranjaChat />}
    </>
  );
}

export function VentanaOverlay() {
  const t = usarTextos();
  const to = usarTabla(textosOverlay);
  const tarjetas = usarTarjetas().length;
  const logros = usarLogros().length;
  return (
    <LimiteError area={t.overlayArea} volver={{ texto: to.ovBackToGame, accion: estadoOverlay.volverAlJuego }}>
      <ContextoChat.Provider value={serviciosChat}>
        <ProveedorLlamadas>
          <RaizOverlay
            escucharCapturas={avisarCapturas}
            capturas={<ColumnaCapturasOverlay />}
            social={{
              comunidad: comunidadOverlay,
              tarjetas,
              logros,
              amigos: <ColumnaAmigos abrirChat={conversaciones.abrirChat} />,
              chat: <ChatsOverlay />,
              pilaTarjetas: <PilaTarjetas interactiva={false} />,
              pilaLogros: <PilaLogros />,
              llamadas: <CapaLlamadasVentana />,
            }}
          />
        </ProveedorLlamadas>
      </ContextoChat.Provider>
    </LimiteError>
  );
}
