// The strip of chat windows at the bottom right: one tab per open window, the one in front below them.
import { ChevronDown, ChevronUp } from "lucide-react";
import { useLayoutEffect } from "react";
import { usarTabla } from "../../textos/idioma";
import { usarAltoEnRaiz } from "../../ui/altoEnRaiz";
import { alFrente } from "../../ui/flotantes";
import { tieneAlgo } from "../comun/borradores";
import { usarEstadoChat, usarEstadoGrupos, usarServiciosChat } from "../comun/contextoChat";
import { esGrupo, ventanaAlFrente, ventanaDibujada } from "../comun/conversaciones";
import { textosChat } from "../comun/textosChat";
import { PREFIJO_GRUPO } from "../comun/tiposChat";
import { VentanaGrupo } from "../grupos/VentanaGrupo";
import { Pestana } from "./PiezasFranja";
import { VentanaChat } from "./VentanaChat";
import "../comun/chat.css";

export function FranjaChat() {
  const s = usarServiciosChat();
  const t = usarTabla(textosChat);
  const e = usarEstadoChat(s);
  const g = usarEstadoGrupos(s);
  // Folded while the friends panel takes its room: opening a tab makes way by closing the panel.
  const sinLugar = e.plegadaPor.includes("panel");
  const dibujada = ventanaDibujada(e);
  // The page leaves the strip's height at its foot, so its last controls scroll up from under it.
  const franja = usarAltoEnRaiz("--alto-franja-chat", e.abiertos.length > 0 && !s.enOverlay);
  const frente = ventanaAlFrente(e);
  const desplegada = frente !== null && dibujada && !s.enOverlay;
  // A window unfolded comes to the front of the floating ones; one brought over it folds it to its tab, through
  // the store's fold, so it counts as hidden there too, and a popover's unfolds it again when it closes. One that shows by itself leaves it alone while the user
  // writes in it (the composer has the focus, or the chat has a draft).
  useLayoutEffect(() => {
    if (!desplegada) return;
    return alFrente({
      caja: () => franja.current?.getBoundingClientRect() ?? null,
      plegar: () => s.conversaciones.minimizar(true),
      volver: () => s.conversaciones.minimizar(false),
      ocupado: () => {
        const activo = document.activeElement;
        const escribe =
          activo instanceof Element && !!franja.current?.contains(activo) && !!activo.closest(".cv-compositor");
        return escribe || (frente !== null && tieneAlgo(s.conversaciones.borradores.leer(frente)));
      },
    });
  }, [desplegada, frente, franja, s.conversaciones]);
  if (e.abiertos.length === 0) return null;
  const amigoDe = (id: string) => e.amigos.find((a) => a.id === id);
  const grupoDe = (id: string) => g.grupos.find((x) => x.id === id.slice(PREFIJO_GRUPO.length));
  // With no room for the window, what would show it shows it where there is room.
  const mostrar = (id?: string) => {
    if (id) s.conversaciones.enfocar(id);
    if (sinLugar) {
      s.chat.cerrarPanel();
      if (e.minimizado) s.conversaciones.minimizar(false);
    } else if (!id) s.conversaciones.minimizar(!e.minimizado);
  };
  const estadoConexion =
    e.conexion === "reconectando" ? t.reconnecting : e.conexion === "no_disponible" ? t.unavailableShort : null;

  const ventana = () => {
    if (!frente) return null;
    if (esGrupo(frente)) return <VentanaGrupo key={frente} id={frente.slice(PREFIJO_GRUPO.length)} />;
    const amigo = amigoDe(frente);
    return amigo ? (
      <VentanaChat key={frente} amigo={amigo} />
    ) : (
      <div className="cv-ventana cv-vacia" data-prueba="ventana-vacia">
        —
      </div>
    );
  };

  return (
    <div
      ref={franja}
      className={`cv-franja${e.panel ? " con-panel" : ""}${dibujada ? "" : " min"}${s.enOverlay ? " en-overlay" : ""}`}
      data-prueba="franja-chat"
      data-tira-chat
    >
      <div className="cv-pestanas" role="tablist">
        {e.abiertos.map((id) => {
          const grupo = esGrupo(id);
          const amigo = grupo ? undefined : amigoDe(id);
          const resumen = grupo ? grupoDe(id) : undefined;
          const nombre =
            (grupo ? (resumen?.nombre ?? g.detalles[id.slice(PREFIJO_GRUPO.length)]?.nombre) : amigo?.usuario) ?? "…";
          return (
            <Pestana
              key={id}
              id={id}
              nombre={nombre}
              presencia={amigo?.presencia}
              grupo={grupo}
              alFrente={id === frente && dibujada}
              noLeidos={(grupo ? resumen?.noLeidos : amigo?.noLeidos) ?? 0}
              tituloCerrar={t.close}
              enfocar={() => mostrar(id)}
              cerrar={() => s.conversaciones.cerrarChat(id)}
            />
          );
        })}
        <div className="cv-relleno" data-prueba="franja-alternar" onClick={() => mostrar()} />
        {estadoConexion && (
          <span className="cv-conexion tenue" data-prueba="franja-conexion">
            {estadoConexion}
          </span>
        )}
        <button
          type="button"
          className="cv-icono"
          title={t.minimize}
          data-prueba="franja-minimizar"
          onClick={() => mostrar()}
        >
          {dibujada ? <ChevronDown size={16} /> : <ChevronUp size={16} />}
        </button>
      </div>
      {dibujada && ventana()}
    </div>
  );
}
