// The overlay window's whole page: a failure inside it shows there, with the way back to the game.
import { PanelCapturasOverlay } from "../capturas/PanelCapturasOverlay";
import { avisarCapturas, panelCapturas } from "../capturas/servicios";
import { encendidoSoloTrue, usarAjustes } from "../nucleo/ajustesApp";
import { usarTabla, usarTextos } from "../textos/idioma";
import { LimiteError } from "../ui/LimiteError";
import { atajoCapturaDe } from "../overlay/guardadoAtajos";
import { RaizOverlay } from "../overlay/RaizOverlay";
import { estadoOverlay } from "../overlay/servicios";
import { textosOverlay } from "../overlay/textosOverlay";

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

export function VentanaOverlay() {
  const t = usarTextos();
  const to = usarTabla(textosOverlay);
  return (
    <LimiteError area={t.overlayArea} volver={{ texto: to.ovBackToGame, accion: estadoOverlay.volverAlJuego }}>
      <RaizOverlay escucharCapturas={avisarCapturas} capturas={<ColumnaCapturasOverlay />} />
    </LimiteError>
  );
}
