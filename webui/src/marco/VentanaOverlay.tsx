// The overlay window's whole page: a failure inside it shows there, with the way back to the game.
import { avisarCapturas } from "../capturas/servicios";
import { usarTabla, usarTextos } from "../textos/idioma";
import { LimiteError } from "../ui/LimiteError";
import { RaizOverlay } from "../overlay/RaizOverlay";
import { estadoOverlay } from "../overlay/servicios";
import { textosOverlay } from "../overlay/textosOverlay";

export function VentanaOverlay() {
  const t = usarTextos();
  const to = usarTabla(textosOverlay);
  return (
    <LimiteError area={t.overlayArea} volver={{ texto: to.ovBackToGame, accion: estadoOverlay.volverAlJuego }}>
      <RaizOverlay escucharCapturas={avisarCapturas} />
    </LimiteError>
  );
}
