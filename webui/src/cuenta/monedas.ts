// The user's Velquora Coins balance, as the platform writes it.
import { numero as numeroTexto } from "../textos/formato";
import { crearEmisor } from "../nucleo/emisor";
import type { ClienteApi } from "./clienteApi";
import { esObjeto, numero, respuestaInvalida } from "./formas";

export interface Saldo {
  total: number;
  compradas: number;
  regalo: number;
  /** The ready-made balance text the sidebar shows. */
  texto: string;
}

/** The balance of a `/coins` answer; one without its text cannot be shown. */
function revisarSaldo(respuesta: unknown): Saldo {
  const s = esObjeto(respuesta) ? respuesta.saldo : undefined;
  if (!esObjeto(s) || typeof s.texto !== "string") throw respuestaInvalida();
  return { total: numero(s.total), compradas: numero(s.compradas), regalo: numero(s.regalo), texto: s.texto };
}

export function crearMonedas(clienteApi: ClienteApi) {
  const emisor = crearEmisor();
  let saldo: Saldo | null = null;
  let carga: Promise<void> | null = null;
  // Bumped by `limpiar`: a load asked for by the user who left gives its answer to nobody.
  let vuelta = 0;
  return {
    subscribe: emisor.subscribe,
    get saldo(): Saldo | null {
      return saldo;
    },
    /** Never rejects: a failed load keeps the previous balance. */
    cargar(): Promise<void> {
      if (carga) return carga;
      const mia = vuelta;
      const esta = clienteApi<unknown>("/coins")
        .then(revisarSaldo)
        .then(
          (nuevo) => {
            if (mia !== vuelta) return;
            saldo = nuevo;
            emisor.emit();
          },
          () => {},
        )
        .finally(() => {
          if (carga === esta) carga = null;
        });
      carga = esta;
      return esta;
    },
    limpiar() {
      vuelta += 1;
      carga = null;
      saldo = null;
      emisor.emit();
    },
  };
}

/** Whole coins (truncated) with digit grouping of the language, then "VC". */
export function formatoMonedas(cantidad: unknown, idioma = "es"): string {
  const n = Number(cantidad);
  const entero = Number.isFinite(n) ? Math.trunc(n) || 0 : 0;
  return `${numeroTexto(entero, idioma === "en")} VC`;
}
