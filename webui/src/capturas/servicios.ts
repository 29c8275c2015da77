// The captures area's stores of this window, wired to the shell and the platform's API.
import { clienteApi } from "../cuenta/api";
import { puenteNativo } from "../nucleo/puente";
import { idiomaActual } from "../textos/idioma";
import { avisosDeCapturas, crearCapturasLocales } from "./capturasLocales";
import { crearExportacionVertical } from "./exportacionVertical";
import { crearPanelCapturas } from "./panelCapturas";
import { textosCapturas } from "./textosCapturas";

export const capturasLocales = crearCapturasLocales({ puente: puenteNativo, clienteApi });

/** The capture events as toasts, for a window that shows them over the game. */
export const avisarCapturas = avisosDeCapturas(capturasLocales, () => textosCapturas[idiomaActual()]);

/** The overlay's capture column. */
export const panelCapturas = crearPanelCapturas({ capturas: capturasLocales });

/** The vertical export of a clip, for the editor the captures page opens. */
export const exportacionVertical = crearExportacionVertical(puenteNativo);
