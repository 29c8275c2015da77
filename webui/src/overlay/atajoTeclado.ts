// A key combination as the shell's shortcut text: held modifiers in a fixed order, then one key named after
// the physical key, whatever the keyboard layout.

export interface TeclaPulsada {
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  code: string;
}

export const ATAJO_OVERLAY = "Shift+F7";
export const ATAJO_CAPTURA = "F12";

const NOMBRADAS = new Set(["Tab", "Backquote", "Insert", "Home", "End", "PageUp", "PageDown", "Pause", "ScrollLock"]);

function tecla(code: string): { nombre: string; funcion: boolean } | null {
  const f = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (f) return { nombre: code, funcion: true };
  const letra = /^Key([A-Z])$/.exec(code);
  if (letra) return { nombre: letra[1]!, funcion: false };
  const digito = /^Digit([0-9])$/.exec(code);
  if (digito) return { nombre: digito[1]!, funcion: false };
  return NOMBRADAS.has(code) ? { nombre: code, funcion: false } : null;
}

/** The shortcut text of a key-down, or null for a lone modifier, another key, or a bare key that is not F1–F24. */
export function leerAtajo(e: TeclaPulsada): string | null {
  const t = tecla(e.code);
  if (!t) return null;
  const modificadores = [e.ctrlKey && "Control", e.altKey && "Alt", e.shiftKey && "Shift", e.metaKey && "Super"].filter(
    (m): m is string => typeof m === "string",
  );
  if (modificadores.length === 0 && !t.funcion) return null;
  return [...modificadores, t.nombre].join("+");
}
