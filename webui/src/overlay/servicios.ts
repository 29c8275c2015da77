// The overlay area's one instance of each store, wired to the real bridge and settings.
import { ajustesApp, encendidoSalvoFalse } from "../nucleo/ajustesApp";
import { puenteNativo } from "../nucleo/puente";
import { colaAvisos } from "../ui/avisos";
import { crearEstadoOverlay } from "./estadoOverlay";

export const estadoOverlay = crearEstadoOverlay({
  puente: puenteNativo,
  avisosActivos: () => encendidoSalvoFalse(ajustesApp.get().overlayAvisos),
  avisar: (texto, tipo) => void colaAvisos.avisar(texto, tipo),
});
