// Whether the main window is maximised: the frame then fills it edge to edge.
import { crearEstado } from "../nucleo/emisor";
import { puenteNativo, type PuenteNativo } from "../nucleo/puente";
import { usarAlmacen } from "../nucleo/usarAlmacen";

const maximizada = crearEstado(false);

export function usarMaximizada(): boolean {
  return usarAlmacen(maximizada.subscribe, maximizada.get);
}

/** Asks the shell at start and after the window's size changes. */
export function seguirMaximizada(puente: PuenteNativo = puenteNativo): () => void {
  if (!puente.esNativo) return () => {};
  let ultima = 0;
  const preguntar = () => {
    const esta = ++ultima;
    puente
      .invocar("plugin:window|is_maximized")
      .then((valor) => {
        if (esta !== ultima) return;
        maximizada.set(valor === true);
        // Layers drawn into the body (dialog backdrops) follow the margin too.
        document.documentElement.classList.toggle("ventana-maximizada", valor === true);
      })
      .catch(() => {});
  };
  // A drag of an edge fires many resizes: ask once it settles.
  let pendiente: ReturnType<typeof setTimeout> | undefined;
  const alCambiar = () => {
    clearTimeout(pendiente);
    pendiente = setTimeout(preguntar, 120);
  };
  preguntar();
  window.addEventListener("resize", alCambiar);
  return () => {
    clearTimeout(pendiente);
    window.removeEventListener("resize", alCambiar);
  };
}
