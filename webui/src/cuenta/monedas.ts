// The user's Velquora Coins balance, as the platform writes it.
import { numero } from "../textos/formato";
import { crearEmisor } from "../nucleo/emisor";
import type { ClienteApi } from "./clienteApi";

export interface Saldo {
  total: number;
  compradas: number;
  regalo: number;
  /** The ready-made balance text the sidebar shows. */
  texto: string;
}

export function crearMonedas(clienteApi: ClienteApi) {
  const emisor = crearEmisor();
  let saldo: Saldo | null = null;
  let carga: Promise<void> | null = null;
  return {
    subscribe: emisor.subscribe,
    get saldo(): Saldo | null {
      return saldo;
    },
    /** Never rejects: a failed load keeps the previous balance. */
    cargar(): Promise<void> {
      carga ??= clienteApi<{ saldo: Saldo }>("/coins")
        .then(
          (r) => {
            saldo = r.saldo;
            emisor.emit();
          },
          () => {},
        )
        .finally(() => {
          carga = null;
        });
      return carga;
    },
    limpiar() {
      saldo = null;
      emisor.emit();
    },
  };
}

/** Whole coins (truncated) with digit grouping of the language, then "VC". */
export function formatoMonedas(cantidad: unknown, idioma = "es"): string {
  const n = Number(cantidad);
  const entero = Number.isFinite(n) ? Math.trunc(n) || 0 : 0;
  return `${numero(entero, idioma === "en")} VC`;
}
