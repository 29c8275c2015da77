import { useSyncExternalStore } from "react";

/**
 * Re-renders the component when the store fires and the getter's value changed.
 * (Its inner name follows React's hook naming so the hook rules check it.)
 */
export const usarAlmacen = function useAlmacen<T>(subscribe: (oyente: () => void) => () => void, get: () => T): T {
  return useSyncExternalStore(subscribe, get, get);
};
