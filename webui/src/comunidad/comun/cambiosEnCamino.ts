// A list asked for again may answer with data older than the frames that changed it while the request was
// on its way (a presence, a new message's unread count and order, a read mark): those changes are kept
// and applied again over the answer.

export function crearCambiosEnCamino<T>() {
  let enCamino = false;
  let vuelta = 0;
  let cambios: ((lista: T) => T)[] = [];
  return {
    /** A reload starts: what changed before it is in its answer. */
    empezar() {
      enCamino = true;
      vuelta += 1;
      cambios = [];
    },
    /** The reload on its way, by a number each one takes; null when none is. */
    vuelta: (): number | null => (enCamino ? vuelta : null),
    /** A change made to the list now, kept only while a reload is on its way. */
    anotar(cambio: (lista: T) => T) {
      if (enCamino) cambios.push(cambio);
    },
    /** The newest reload's answer with the changes made meanwhile applied again, in their order. */
    sobre(lista: T): T {
      const resultado = cambios.reduce((l, c) => c(l), lista);
      this.soltar();
      return resultado;
    },
    /** The reload ended without a list (failed, or its session stopped). */
    soltar() {
      enCamino = false;
      cambios = [];
    },
  };
}
