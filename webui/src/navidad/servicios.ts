// The December event's store of this window, over the platform's address and the launcher's version.
import { conectividad } from "../cuenta/api";
import { baseApi } from "../cuenta/direcciones";
import { caminos } from "../cuenta/rutas";
import { VERSION_LAUNCHER } from "../nucleo/config";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { crearEventoNavidad, pedirNavidad } from "./eventoNavidad";

export const eventoNavidad = crearEventoNavidad({
  pedir: () =>
    pedirNavidad({
      url: baseApi() + caminos.navidad,
      version: VERSION_LAUNCHER,
      sinConexion: () => conectividad.offline,
    }),
  ahora: () => Date.now(),
  alVolverEnLinea(fn) {
    let antes = conectividad.offline;
    return conectividad.subscribe(() => {
      const ahora = conectividad.offline;
      if (antes && !ahora) fn();
      antes = ahora;
    });
  },
});

export const usarNavidad = () => usarAlmacen(eventoNavidad.subscribe, eventoNavidad.estado);
