// The layers over the page (a menu over a dialog over a dialog): Escape closes only the top one, and a
// modal layer keeps the keyboard inside its box. A layer that must stay on top (an update nobody may
// dismiss) takes Escape and the focus even from layers opened after it.
import { alFrente, type Punto } from "./flotantes";

type Cerrar = () => void;

export interface OpcionesCapa {
  /** The box of a modal layer: Tab cycles inside it and focus that leaves it is brought back. */
  caja?: () => HTMLElement | null;
  /** Stays the top layer while it lasts. */
  encima?: boolean;
}

interface Capa extends OpcionesCapa {
  cerrar: Cerrar;
}

const pila: Capa[] = [];
/** Closes the open popover; `reemplazado` when another one opens in its place. */
let emergenteAbierto: ((reemplazado?: boolean) => void) | null = null;
let escuchando = false;

const ENFOCABLES =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function superior(): Capa | undefined {
  for (let i = pila.length - 1; i >= 0; i--) if (pila[i].encima) return pila[i];
  return pila[pila.length - 1];
}

/** The box of the top layer, when it is a modal one. */
function cajaSuperior(): HTMLElement | null {
  return superior()?.caja?.() ?? null;
}

const enfocables = (caja: HTMLElement) =>
  [...caja.querySelectorAll<HTMLElement>(ENFOCABLES)].filter((e) => !e.closest("[inert]"));

function alPresionar(e: KeyboardEvent) {
  const capa = superior();
  if (!capa) return;
  if (e.key === "Escape") {
    e.preventDefault();
    capa.cerrar();
    return;
  }
  const caja = cajaSuperior();
  if (e.key !== "Tab" || !caja) return;
  const lista = enfocables(caja);
  const activo = document.activeElement;
  if (lista.length === 0) {
    e.preventDefault();
    caja.focus();
    return;
  }
  const primero = lista[0];
  const ultimo = lista[lista.length - 1];
  const dentro = activo instanceof Node && caja.contains(activo);
  if (!dentro || activo === caja || (e.shiftKey && activo === primero) || (!e.shiftKey && activo === ultimo)) {
    e.preventDefault();
    (e.shiftKey ? ultimo : primero).focus();
  }
}

function alEnfocar(e: FocusEvent) {
  const caja = cajaSuperior();
  if (caja && e.target instanceof Node && !caja.contains(e.target)) caja.focus();
}

/** Adds a layer closed by Escape; the returned function removes it. */
export function apilarCapa(cerrar: Cerrar, opciones: OpcionesCapa = {}): () => void {
  // A dialog comes over the open popover, whose press outside it never got: it closes first.
  if (opciones.caja) emergenteAbierto?.();
  const capa: Capa = { cerrar, ...opciones };
  pila.push(capa);
  if (!escuchando) {
    window.addEventListener("keydown", alPresionar);
    document.addEventListener("focusin", alEnfocar);
    escuchando = true;
  }
  const caja = capa.caja?.();
  // Into the box unless something inside already took the focus (a field drawn with autoFocus).
  if (caja && capa === superior() && !caja.contains(document.activeElement)) caja.focus();
  return () => {
    const i = pila.indexOf(capa);
    if (i >= 0) pila.splice(i, 1);
  };
}

/**
 * A popover (a menu, a bar's settings panel): a layer that also closes on a press outside what `dentro` gives
 * (its box first, then the button that opens it), and the only one open, so opening one closes the one before.
 * It is the floating thing brought forward last: a chat window or viewer it covers gives way while it stands, unless
 * it was opened from there (`desde`, else the middle of its button). Closed with the focus inside (by Escape, or an item
 * chosen), it gives the focus back to what had it when it opened, so the keyboard goes on from there; a press
 * outside leaves the focus where it was pressed. The returned function removes it.
 */
export function apilarEmergente(cerrar: Cerrar, dentro: () => (Node | null | undefined)[], desde?: Punto): () => void {
  const anterior = emergenteAbierto;
  emergenteAbierto = null;
  anterior?.(true);
  const contiene = (n: unknown) => n instanceof Node && dentro().some((caja) => caja?.contains(n));
  const activo = document.activeElement;
  const abridor = activo instanceof HTMLElement && activo !== document.body ? activo : null;
  let focoDentro = contiene(activo);
  let devolver = true;
  const propio = (reemplazado = false) => {
    if (reemplazado) devolver = false;
    cerrar();
  };
  emergenteAbierto = propio;
  const quitarCapa = apilarCapa(propio);
  const fuera = (e: MouseEvent) => {
    if (contiene(e.target)) return;
    devolver = false;
    cerrar();
  };
  const alEnfocar = (e: FocusEvent) => {
    focoDentro = contiene(e.target);
  };
  document.addEventListener("mousedown", fuera, true);
  document.addEventListener("focusin", alEnfocar, true);
  const cajaDe = (n: Node | null | undefined) => (n instanceof Element ? n.getBoundingClientRect() : null);
  const alFondo = alFrente(
    {
      caja: () => cajaDe(dentro()[0]),
      plegar: cerrar,
      desde: () => {
        const boton = cajaDe(dentro()[1]);
        return desde ?? (boton ? { x: boton.left + boton.width / 2, y: boton.top + boton.height / 2 } : null);
      },
    },
    true,
  );
  return () => {
    alFondo();
    quitarCapa();
    document.removeEventListener("mousedown", fuera, true);
    document.removeEventListener("focusin", alEnfocar, true);
    if (emergenteAbierto === propio) emergenteAbierto = null;
    // The focused element inside is gone with the popover (the focus fell to the page), or is still inside it.
    const ahora = document.activeElement;
    const dentroAun = ahora !== abridor && contiene(ahora);
    const caido = (ahora === null || ahora === document.body) && focoDentro;
    if (devolver && abridor?.isConnected && (dentroAun || caido)) abridor.focus();
  };
}
