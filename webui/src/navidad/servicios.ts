// The December event's store of this window, over the platform's address and the launcher's version.
import { conectividad } from "../cuenta/api";
import type { Conectividad } from "../cuenta/conectividad";
import { baseApi } from "../cuenta/direcciones";
import { caminos } from "../cuenta/rutas";
import { VERSION_LAUNCHER } from "../nucleo/config";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { crearEventoNavidad, pedirNavidad } from "./eventoNavidad";

/** The store over a connectivity and an API base; the window's own is built below. */
export function eventoNavidadSobre(red: Pick<Conectividad, "offline" | "alVolver">, base: () => string) {
  return crearEventoNavidad({
    pedir: () =>
      pedirNavidad({
        url: base() + caminos.navidad,
        version: VERSION_LAUNCHER,
        sinConexion: () => red.offline,
      }),
    ahora: () => Date.now(),
    alVolverEnLinea: (fn) => red.alVolver(fn),
  });
}

export const eventoNavidad = eventoNavidadSobre(conectividad, baseApi);

export const usarNavidad = () => usarAlmacen(eventoNavidad.subscribe, eventoNavidad.estado);
