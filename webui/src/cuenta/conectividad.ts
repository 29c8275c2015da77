// Is the platform reachable, and did the user choose offline mode. The probe is a plain GET /health.
import { crearEmisor } from "../nucleo/emisor";
import { senalConPlazo } from "../nucleo/plazo";

export const ESPERA_SONDEO_MS = 5_000;
export const INTERVALO_REINTENTO_MS = 30_000;

type Gancho = () => unknown;

interface Entorno {
  /** One probe: true when the platform answered with a 2xx. */
  sondear(): Promise<boolean>;
  /** Where the web view's online/offline events arrive (none in unit tests). */
  ventana?: Pick<Window, "addEventListener"> | null;
}

/** GET base + /health without headers or cache, given up after 5 s. */
export async function sondearSalud(base: string): Promise<boolean> {
  const { signal, soltar } = senalConPlazo(ESPERA_SONDEO_MS);
  try {
    const r = await fetch(`${base}/health`, { cache: "no-store", signal });
    return r.ok;
  } catch {
    return false;
  } finally {
    soltar();
  }
}

export function crearConectividad(entorno: Entorno) {
  const emisor = crearEmisor();
  const alVolverGanchos = new Set<Gancho>();
  const alIrseGanchos = new Set<Gancho>();
  let offline = false;
  let manual = false;
  let sondeo: Promise<boolean> | null = null;
  let reintento: ReturnType<typeof setInterval> | null = null;

  // While the platform is lost (and not by choice) it is probed every 30 s. This also holds after a
  // "go online" that failed, when the flag did not change: the page keeps trying by itself.
  function ajustarReintento() {
    const hayQueProbar = offline && !manual;
    if (hayQueProbar && reintento === null) {
      reintento = setInterval(() => void conectividad.comprobar(), INTERVALO_REINTENTO_MS);
    } else if (!hayQueProbar && reintento !== null) {
      clearInterval(reintento);
      reintento = null;
    }
  }

  function cambiarOffline(valor: boolean) {
    if (valor === offline) return;
    offline = valor;
    if (reintento !== null) clearInterval(reintento);
    reintento = null;
    ajustarReintento();
    emisor.emit();
    if (valor) {
      for (const gancho of [...alIrseGanchos]) gancho();
      return;
    }
    for (const gancho of [...alVolverGanchos]) {
      Promise.resolve()
        .then(gancho)
        .catch((e: unknown) => console.error("[Velquora] al volver la conexión:", e));
    }
  }

  const conectividad = {
    subscribe: emisor.subscribe,
    get offline() {
      return offline;
    },
    get manual() {
      return manual;
    },

    comprobar(): Promise<boolean> {
      if (manual) return Promise.resolve(false);
      sondeo ??= entorno
        .sondear()
        .catch(() => false)
        .then((alcanzable) => {
          sondeo = null;
          if (!manual) {
            cambiarOffline(!alcanzable);
            ajustarReintento();
          }
          return alcanzable;
        });
      return sondeo;
    },

    /** A request got no answer. */
    caida() {
      if (!offline) void conectividad.comprobar();
    },

    pasarSinConexion() {
      manual = true;
      cambiarOffline(true);
      ajustarReintento();
      emisor.emit();
    },

    volver(): Promise<boolean> {
      manual = false;
      emisor.emit();
      return conectividad.comprobar();
    },

    alVolver(gancho: Gancho): () => void {
      alVolverGanchos.add(gancho);
      return () => alVolverGanchos.delete(gancho);
    },

    alIrse(gancho: Gancho): () => void {
      alIrseGanchos.add(gancho);
      return () => alIrseGanchos.delete(gancho);
    },
  };

  entorno.ventana?.addEventListener("online", () => void conectividad.comprobar());
  entorno.ventana?.addEventListener("offline", () => {
    if (!manual) cambiarOffline(true);
  });
  return conectividad;
}

export type Conectividad = ReturnType<typeof crearConectividad>;
