import { useEffect, type ReactNode } from "react";
import { encendidoSalvoFalse, usarAjustes } from "../nucleo/ajustesApp";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { horaCorta, localeDe } from "../textos/formato";
import { usarTabla } from "../textos/idioma";
import { colaAvisos, usarAvisos } from "../ui/avisos";
import { ATAJO_OVERLAY } from "./atajoTeclado";
import { EsquinaAvisos, PanelOverlay } from "./PiezasOverlay";
import type { OyenteCapturas } from "./estadoOverlay";
import { estadoOverlay } from "./servicios";
import { textosOverlay } from "./textosOverlay";
import "./overlay.css";

/**
 * The overlay window over a game: its panel while open, its passing notices while closed. `escucharCapturas`
 * brings the capture side's news (the hotkey's screenshots and errors) as toasts; `capturas` is the panel's
 * capture column.
 */
export function RaizOverlay({
  escucharCapturas,
  capturas,
}: {
  escucharCapturas?: OyenteCapturas;
  capturas?: ReactNode;
}) {
  const vista = usarAlmacen(estadoOverlay.subscribe, estadoOverlay.get);
  const ajustes = usarAjustes();
  const t = usarTabla(textosOverlay);
  const avisos = usarAvisos();

  useEffect(() => colaAvisos.duracionAvisos(4_000), []);
  useEffect(() => {
    void estadoOverlay.iniciar(escucharCapturas);
    const tecla = (e: KeyboardEvent) => estadoOverlay.tecla(e, document);
    window.addEventListener("keydown", tecla);
    return () => {
      window.removeEventListener("keydown", tecla);
      estadoOverlay.detener();
    };
  }, [escucharCapturas]);
  useEffect(() => estadoOverlay.avisosCambiaron(avisos.length), [avisos.length]);

  const posicion = ajustes.overlayPosicion ?? "arriba-derecha";
  if (!vista.abierto) return encendidoSalvoFalse(ajustes.overlayAvisos) ? <EsquinaAvisos posicion={posicion} /> : null;
  return (
    <>
      <PanelOverlay
        juego={vista.juego}
        ahora={vista.ahora}
        hora={horaCorta(vista.ahora, localeDe(ajustes.language === "en"))}
        atajo={ajustes.overlayAtajo || ATAJO_OVERLAY}
        t={t}
        capturas={capturas}
        abrirLauncher={estadoOverlay.abrirLauncher}
        volverAlJuego={estadoOverlay.volverAlJuego}
      />
      <EsquinaAvisos posicion={posicion} />
    </>
  );
}
