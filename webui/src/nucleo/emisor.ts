// Listener sets without payloads: a listener re-reads the state it cares about.

export interface Emisor {
  subscribe(oyente: () => void): () => void;
  emit(): void;
}

export function crearEmisor(): Emisor {
  const oyentes = new Set<() => void>();
  return {
    subscribe(oyente) {
      // A wrapper keeps two subscriptions of the same function apart.
      const propio = () => oyente();
      oyentes.add(propio);
      return () => {
        oyentes.delete(propio);
      };
    },
    emit() {
      for (const oyente of [...oyentes]) oyente();
    },
  };
}

/**
 * One value replaced whole on every change, so readers may compare by identity.
 * The common body of the page's stores.
 */
export function crearEstado<T>(inicial: T) {
  const emisor = crearEmisor();
  let valor = inicial;
  return {
    subscribe: emisor.subscribe,
    get: (): T => valor,
    set(nuevo: T) {
      if (Object.is(nuevo, valor)) return;
      valor = nuevo;
      emisor.emit();
    },
  };
}
