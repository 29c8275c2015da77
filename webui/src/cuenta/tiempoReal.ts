// This window's real-time connection, wired to the session, the API client and the settings.
import { ajustesApp } from "../nucleo/ajustesApp";
import { clienteApi, ErrorApi, refrescarToken, sesionActual } from "./api";
import { direccionTiempoReal } from "./direcciones";
import { puenteNativo } from "../nucleo/puente";
import { elegirTexto } from "../textos/idioma";
import { crearTiempoReal, type Comunidad, type EstadoManual, type Marco } from "./conexionTiempoReal";

export type { EstadoConexion, EstadoManual, Marco } from "./conexionTiempoReal";

const ESTADOS: readonly string[] = ["conectado", "ausente", "invisible"];

/** GET /comunidad/yo: a 503 `comunidad_apagada` means the service is switched off. */
async function comprobarComunidad(): Promise<Comunidad> {
  try {
    await clienteApi("/comunidad/yo");
    return "encendida";
  } catch (e) {
    if (!(e instanceof ErrorApi) || e.status === 0) return "desconocida";
    if (e.status === 503 && e.code === "comunidad_apagada") return "apagada";
    return e.status < 500 ? "encendida" : "desconocida";
  }
}

export const tiempoReal = crearTiempoReal({
  direccion: () => direccionTiempoReal(),
  token: () => sesionActual.get()?.token,
  refrescarToken,
  comprobarComunidad,
  estadoManual: () => {
    const e = ajustesApp.get().estadoManual;
    return e && ESTADOS.includes(e) ? e : "conectado";
  },
  guardarEstadoManual: (estadoManual: EstadoManual) => ajustesApp.update({ estadoManual }),
  alCambiarAjustes: ajustesApp.subscribe,
  bandejaEstado: (estado: EstadoManual) => puenteNativo.invocar("bandeja_estado", { estado }),
  elegirTexto,
  ventana: typeof window === "undefined" ? null : window,
});

export const escucharTiempoReal = (oyente: (m: Marco) => void) => tiempoReal.escuchar(oyente);
export const mandarTiempoReal = (marco: Marco) => tiempoReal.mandar(marco);
