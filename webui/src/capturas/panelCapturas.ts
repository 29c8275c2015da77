// The overlay's capture column: whether a clip is recording and for how long, asked of the shell every second,
// the three buttons' commands and the line that shows the last one's failure, or the recorder's: a clip that could
// not be kept says why there until the next press, not only in a toast that goes.
import { crearEstado } from "../nucleo/emisor";
import { textoError } from "../nucleo/puente";
import type { CapturasLocales } from "./capturasLocales";

export interface VistaPanelCapturas {
  /** Seconds the running clip has recorded; null while none records. */
  segundos: number | null;
  /** The shell's text of the last press's failure, or of the recorder's since. */
  error: string | null;
}

export type AccionPanel = "capturar" | "alternarClip" | "guardarUltimos";

interface Entorno {
  capturas: Pick<CapturasLocales, AccionPanel | "estado" | "escucharCapturas">;
  /** Calls `f` every second until the returned function is called. */
  cadaSegundo?: (f: () => void) => () => void;
}

const cadaSegundoReal = (f: () => void) => {
  const id = setInterval(f, 1_000);
  return () => clearInterval(id);
};

const INICIAL: VistaPanelCapturas = { segundos: null, error: null };

export function crearPanelCapturas({ capturas, cadaSegundo = cadaSegundoReal }: Entorno) {
  const estado = crearEstado<VistaPanelCapturas>(INICIAL);
  const cambiar = (parcial: Partial<VistaPanelCapturas>) => estado.set({ ...estado.get(), ...parcial });
  // Each start counts: answers that arrive after a stop belong to the stopped column.
  let ronda = 0;
  let vivo = false;
  // Questions are numbered: an answer older than the one shown is stale (a toggle asks again at once, and the
  // tick's question that crossed it must not bring the old state back).
  let preguntas = 0;
  let mostrada = 0;
  let enVuelo = 0;
  const ocupadas = new Set<AccionPanel>();

  async function preguntar(aunqueHayaOtra: boolean) {
    if (!vivo || (enVuelo > 0 && !aunqueHayaOtra)) return;
    const esta = ++preguntas;
    const suya = ronda;
    enVuelo++;
    try {
      const { clip } = await capturas.estado();
      if (suya !== ronda || esta < mostrada) return;
      mostrada = esta;
      cambiar({ segundos: clip ? clip.segundos : null });
    } catch {
      // A failed answer changes nothing: the next second asks again.
    } finally {
      enVuelo--;
    }
  }

  return {
    subscribe: estado.subscribe,
    get: estado.get,

    /** Asks at once and every second; answers how to stop. */
    iniciar(): () => void {
      const suya = ++ronda;
      vivo = true;
      estado.set(INICIAL);
      void preguntar(true);
      const parar = cadaSegundo(() => void preguntar(false));
      let dejarDeOir: (() => void) | null = null;
      let oyendo = true;
      void capturas
        .escucharCapturas(
          (tipo, datos) => {
            if (suya === ronda && tipo === "error" && typeof datos === "string" && datos !== "")
              cambiar({ error: datos });
          },
          { recargar: false },
        )
        .then((p) => (oyendo ? (dejarDeOir = p) : p()))
        .catch(() => undefined);
      return () => {
        parar();
        oyendo = false;
        dejarDeOir?.();
        if (suya !== ronda) return;
        vivo = false;
        ronda++;
      };
    },

    /**
     * A press clears the error line first; its failure shows the shell's text. A second press of a button whose
     * command has not answered yet does nothing: a double click must not start a clip and stop it at once.
     */
    async pulsar(accion: AccionPanel): Promise<void> {
      if (ocupadas.has(accion)) return;
      ocupadas.add(accion);
      const suya = ronda;
      cambiar({ error: null });
      try {
        await capturas[accion]();
      } catch (e) {
        if (suya === ronda) cambiar({ error: textoError(e) });
      } finally {
        ocupadas.delete(accion);
      }
      if (accion === "alternarClip") await preguntar(true);
    },
  };
}

export type PanelCapturas = ReturnType<typeof crearPanelCapturas>;
