// The page's one set of account services, built once per window.
import { puenteNativo } from "../nucleo/puente";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { elegirTexto } from "../textos/idioma";
import { crearAutenticacion } from "./autenticacion";
import { crearClienteApi } from "./clienteApi";
import { crearConectividad, sondearSalud } from "./conectividad";
import { baseApi } from "./direcciones";
import { crearMonedas } from "./monedas";
import { sesionActual } from "./sesion";
import { crearColaSinConexion, crearPaseSinConexion } from "./sinConexion";

export { ErrorApi } from "./clienteApi";
export { DesafioDosPasos } from "./autenticacion";
export { sesionActual };

export const conectividad = crearConectividad({
  sondear: () => sondearSalud(baseApi()),
  ventana: typeof window === "undefined" ? null : window,
});

const cliente = crearClienteApi({ base: baseApi, sesion: sesionActual, conectividad, elegirTexto });
export const clienteApi = cliente.clienteApi;
export const refrescarToken = cliente.refrescarToken;

export const autenticacion = crearAutenticacion({
  clienteApi,
  ganchos: cliente.ganchos,
  sesion: sesionActual,
  conectividad,
  puente: puenteNativo,
  elegirTexto,
  agente: typeof navigator === "undefined" ? "" : navigator.userAgent,
});

export const monedas = crearMonedas(clienteApi);
export const paseSinConexion = crearPaseSinConexion({ clienteApi, puente: puenteNativo });
export const colaSinConexion = crearColaSinConexion({ clienteApi, puente: puenteNativo, sesion: sesionActual });

export const usarSesion = () => usarAlmacen(autenticacion.subscribe, autenticacion.getSession);
export const usarSaldo = () => usarAlmacen(monedas.subscribe, () => monedas.saldo);
export const usarSinConexion = () => usarAlmacen(conectividad.subscribe, () => conectividad.offline);
export const usarSinConexionManual = () => usarAlmacen(conectividad.subscribe, () => conectividad.manual);
