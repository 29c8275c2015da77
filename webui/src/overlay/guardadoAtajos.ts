// Saving the overlay's and the screenshot's shortcuts: the shell tries each combination before it is stored,
// and the two can never be the same key.
import type { Ajustes } from "../nucleo/ajustesApp";
import { textoError, type PuenteNativo } from "../nucleo/puente";
import type { TablaTextos } from "../textos/app";
import { rellenar } from "../textos/idioma";
import { ATAJO_CAPTURA, ATAJO_OVERLAY } from "./atajoTeclado";
import type { ClaveTextoOverlay } from "./textosOverlay";

export interface MensajeAtajo {
  tipo: "ok" | "error";
  texto: string;
}

interface Entorno {
  ajustes: { get(): Ajustes; update(parcial: Partial<Ajustes>): void };
  puente: Pick<PuenteNativo, "invocar" | "esNativo">;
  /** Hands the stored settings to the shell. */
  sincronizar(): void;
  textos(): TablaTextos<ClaveTextoOverlay>;
}

export const atajoOverlayDe = (a: Ajustes) => a.overlayAtajo || ATAJO_OVERLAY;
export const atajoCapturaDe = (a: Ajustes) => a.capturaAtajo ?? ATAJO_CAPTURA;

export function crearGuardadoAtajos(entorno: Entorno) {
  const { ajustes, puente } = entorno;

  /** The shell's refusal as an error message; nothing when it can use the combination (or runs no shell). */
  async function probar(atajo: string): Promise<MensajeAtajo | null> {
    if (!puente.esNativo) return null;
    try {
      await puente.invocar("overlay_probar_atajo", { atajo });
      return null;
    } catch (e) {
      return { tipo: "error", texto: textoError(e) };
    }
  }

  // The last save of each shortcut wins: one whose test answers after a later save started is dropped.
  const ultimo = { overlay: 0, captura: 0 };
  const chocaConCaptura = (atajo: string) => {
    const captura = atajoCapturaDe(ajustes.get());
    return captura !== "" && captura === atajo;
  };
  const chocaConOverlay = (atajo: string) => atajo !== "" && atajo === atajoOverlayDe(ajustes.get());

  return {
    /** The message to show, or null when a later save of the same shortcut took its place. */
    async guardarOverlay(atajo: string): Promise<MensajeAtajo | null> {
      const vuelta = ++ultimo.overlay;
      const t = entorno.textos();
      if (chocaConCaptura(atajo)) return { tipo: "error", texto: t.alreadyCapture };
      const rechazo = await probar(atajo);
      if (vuelta !== ultimo.overlay) return null;
      if (rechazo) return rechazo;
      // The other shortcut may have been saved while the shell tried this one.
      if (chocaConCaptura(atajo)) return { tipo: "error", texto: t.alreadyCapture };
      ajustes.update({ overlayAtajo: atajo });
      entorno.sincronizar();
      return { tipo: "ok", texto: rellenar(t.shortcutIs, { a: atajo }) };
    },

    /** The empty text means no screenshot shortcut; null as for the overlay's. */
    async guardarCaptura(atajo: string): Promise<MensajeAtajo | null> {
      const vuelta = ++ultimo.captura;
      const t = entorno.textos();
      if (chocaConOverlay(atajo)) return { tipo: "error", texto: t.alreadyOverlay };
      const rechazo = atajo === "" ? null : await probar(atajo);
      if (vuelta !== ultimo.captura) return null;
      if (rechazo) return rechazo;
      if (chocaConOverlay(atajo)) return { tipo: "error", texto: t.alreadyOverlay };
      ajustes.update({ capturaAtajo: atajo });
      entorno.sincronizar();
      return { tipo: "ok", texto: atajo === "" ? t.noShortcut : t.shortcutSaved + atajo };
    },
  };
}

export type GuardadoAtajos = ReturnType<typeof crearGuardadoAtajos>;
