import { useEffect, type ReactNode } from "react";
import { encendidoSalvoFalse, usarAjustes } from "../nucleo/ajustesApp";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { horaCorta, localeDe } from "../textos/formato";
import { usarTabla } from "../textos/idioma";
import { colaAvisos, usarAvisos } from "../ui/avisos";
import { ATAJO_OVERLAY } from "./atajoTeclado";
import { EsquinaAvisos, PanelOverlay } from "./PiezasOverlay";
import type { ComunidadOverlay, OyenteCapturas } from "./estadoOverlay";
import { estadoOverlay } from "./servicios";
import { textosOverlay } from "./textosOverlay";
import "./overlay.css";

/** The community's side of the overlay, handed in by the window: another area draws it. */
export interface SocialOverlay {
  /** Started with the window and stopped with it; keep the same object across renders. */
  comunidad: ComunidadOverlay;
  /** How many friend activity cards and achievement toasts are up now. */
  tarjetas: number;
  logros: number;
  /** The panel's friends column. */
  amigos: ReactNode;
  /** The friends panel and the chat windows, over the open panel. */
  chat: ReactNode;
  /** The call's floating bar and the ringing cards, over the open panel. */
  llamadas?: ReactNode;
  /** The friend activity cards in their passive form, and the achievement toasts. */
  pilaTarjetas: ReactNode;
  pilaLogros: ReactNode;
}

/**
 * The overlay window over a game: its panel while open, its passing notices while closed. `escucharCapturas`
 * brings the capture side's news (the hotkey's screenshots and errors) as toasts; `capturas` is the panel's
 * capture column; `social` the friends, chats, cards and achievements.
 */
export function RaizOverlay({
  escucharCapturas,
  capturas,
  social,
}: {
  escucharCapturas?: OyenteCapturas;
  capturas?: ReactNode;
  social?: SocialOverlay;
}) {
  const vista = usarAlmacen(estadoOverlay.subscribe, estadoOverlay.get);
  const ajustes = usarAjustes();
  const t = usarTabla(textosOverlay);
  const avisos = usarAvisos();
  const comunidad = social?.comunidad;

  useEffect(() => colaAvisos.duracionAvisos(4_000), []);
  useEffect(() => {
    void estadoOverlay.iniciar({ capturas: escucharCapturas, comunidad });
    const tecla = (e: KeyboardEvent) => estadoOverlay.tecla(e, document);
    window.addEventListener("keydown", tecla);
    return () => {
      window.removeEventListener("keydown", tecla);
      estadoOverlay.detener();
    };
  }, [escucharCapturas, comunidad]);
  useEffect(() => estadoOverlay.listaCambio("avisos", avisos.length), [avisos.length]);
  const tarjetas = social?.tarjetas ?? 0;
  const logros = social?.logros ?? 0;
  useEffect(() => estadoOverlay.listaCambio("tarjetas", tarjetas), [tarjetas]);
  useEffect(() => estadoOverlay.listaCambio("logros", logros), [logros]);

  const posicion = ajustes.overlayPosicion ?? "arriba-derecha";
  if (!vista.abierto) {
    const pasivos = encendidoSalvoFalse(ajustes.overlayAvisos);
    return (
      <>
        {pasivos && <EsquinaAvisos posicion={posicion} />}
        {pasivos && social?.pilaTarjetas}
        {social?.pilaLogros}
      </>
    );
  }
  return (
    <>
      <PanelOverlay
        juego={vista.juego}
        ahora={vista.ahora}
        hora={horaCorta(vista.ahora, localeDe(ajustes.language === "en"))}
        atajo={ajustes.overlayAtajo || ATAJO_OVERLAY}
        t={t}
        amigos={social?.amigos}
        capturas={capturas}
        abrirLauncher={estadoOverlay.abrirLauncher}
        volverAlJuego={estadoOverlay.volverAlJuego}
      />
      {social?.chat}
      {social?.llamadas}
      <EsquinaAvisos posicion={posicion}>{social?.pilaLogros}</EsquinaAvisos>
    </>
  );
}
