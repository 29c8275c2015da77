// A conversation's rows drawn only near the view, so a history of thousands costs what a screenful does.
// Row heights are measured as drawn (an image that arrives late changes its row's), the rest estimated; the
// view holds on to the row at its top, so nothing moves under the reader when rows above it are put in
// front, measured again or grow. At the bottom it stays at the bottom.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";

/** Within this many pixels of an edge counts as at it (the bottom sticks, the top asks for older rows). */
export const CERCA = 40;
/** Rows drawn beyond each edge of the view, in pixels: a fling does not outrun them. */
const MARGEN = 800;
/** A row's height before any row was measured. */
const ESTIMADA = 64;

/** Each row's top (and at `n` the whole height), read one at a time. */
export interface Cimas {
  n: number;
  en(i: number): number;
}

/**
 * Measured heights by row key; an unmeasured row counts as the mean of the measured ones. Tops are kept as
 * two running sums (measured pixels, unmeasured rows), worked out again only from the first row that changed,
 * so a message arriving at the end of a long history costs a few rows, not the history.
 */
export class Alturas {
  private medidas = new Map<string, number>();
  private suma = 0;
  private cambiadas = new Set<string>();
  private claves: readonly string[] = [];
  private medido = new Float64Array(1);
  private faltan = new Uint32Array(1);

  /** Stores a measure; answers whether it changed. */
  poner(clave: string, alto: number): boolean {
    const antes = this.medidas.get(clave);
    if (antes === alto) return false;
    this.suma += alto - (antes ?? 0);
    this.medidas.set(clave, alto);
    this.cambiadas.add(clave);
    return true;
  }

  /** Forgets the rows no longer in the list, once there are enough of them to matter. */
  podar(claves: readonly string[]) {
    if (this.medidas.size <= claves.length + 64) return;
    const vivas = new Set(claves);
    for (const [clave, alto] of this.medidas) {
      if (vivas.has(clave)) continue;
      this.suma -= alto;
      this.medidas.delete(clave);
    }
  }

  get estimada(): number {
    return this.medidas.size ? this.suma / this.medidas.size : ESTIMADA;
  }

  cimas(claves: readonly string[]): Cimas {
    const n = claves.length;
    const previas = this.claves;
    let desde = 0;
    // Rows only added after the known ones: the same first and last known ids (a row replaced in between keeps
    // its old height until it is measured, as good as an estimate).
    if (
      previas.length <= n &&
      previas.length > 0 &&
      claves[0] === previas[0] &&
      claves[previas.length - 1] === previas[previas.length - 1]
    )
      desde = previas.length;
    if (this.cambiadas.size) {
      let quedan = this.cambiadas.size;
      for (let i = n - 1; i >= 0 && quedan > 0; i--) {
        if (!this.cambiadas.has(claves[i])) continue;
        quedan--;
        desde = Math.min(desde, i);
      }
      this.cambiadas.clear();
    }
    if (this.medido.length < n + 1) {
      const medido = new Float64Array(Math.max(n + 1, this.medido.length * 2));
      const faltan = new Uint32Array(medido.length);
      medido.set(this.medido.subarray(0, desde + 1));
      faltan.set(this.faltan.subarray(0, desde + 1));
      this.medido = medido;
      this.faltan = faltan;
    }
    const { medido, faltan, medidas } = this;
    for (let i = desde; i < n; i++) {
      const alto = medidas.get(claves[i]);
      medido[i + 1] = medido[i] + (alto ?? 0);
      faltan[i + 1] = faltan[i] + (alto === undefined ? 1 : 0);
    }
    this.claves = claves;
    const estimada = this.estimada;
    return { n, en: (i) => medido[i] + estimada * faltan[i] };
  }
}

/** The row under a height (the last one when below them all); 0 for no rows. */
export function filaEn(cimas: Cimas, y: number): number {
  let bajo = 0;
  let alto = cimas.n - 1;
  while (bajo < alto) {
    const medio = (bajo + alto + 1) >> 1;
    if (cimas.en(medio) <= y) bajo = medio;
    else alto = medio - 1;
  }
  return Math.max(0, bajo);
}

/**
 * The rows to draw for a view from `arriba`, `alto` pixels tall: those within `margen` of it, widened to
 * take in every row in `fijas` (a selection's ends, the focus), so the browser keeps what the reader holds.
 * Answers [first, past the last).
 */
export function rangoVisible(
  cimas: Cimas,
  arriba: number,
  alto: number,
  margen: number,
  fijas: readonly number[] = [],
): [number, number] {
  const n = cimas.n;
  if (n === 0) return [0, 0];
  let inicio = filaEn(cimas, arriba - margen);
  let fin = filaEn(cimas, arriba + alto + margen) + 1;
  for (const f of fijas) {
    if (f < 0 || f >= n) continue;
    inicio = Math.min(inicio, f);
    fin = Math.max(fin, f + 1);
  }
  return [inicio, fin];
}

/** Where the view's top is: a row and how far into it. */
interface Ancla {
  clave: string;
  dentro: number;
}

/** What the rows drawn are chosen from: the view as it stood when last looked at. */
interface Vista {
  abajo: boolean;
  ancla: Ancla | null;
  /** The view's top, counted from the first row. */
  y: number;
  alto: number;
}

export interface ManejoLista {
  /** Sending keeps the view at the bottom. */
  alFondo(): void;
}

/** How far the view may move before the rows drawn are chosen again (well inside MARGEN). */
const PASO = 120;

/**
 * The scrolling of a list of keyed rows: `caja` scrolls, `contenido` holds all it shows, `filas` the rows (its
 * padding stands for the rows not drawn). `masViejos` is asked for when the view comes within 40 px of the top.
 */
export const usarListaVirtual = function useListaVirtual(claves: readonly string[], masViejos: () => void) {
  const caja = useRef<HTMLDivElement>(null);
  const contenido = useRef<HTMLDivElement>(null);
  const filas = useRef<HTMLDivElement>(null);
  const [alturas] = useState(() => new Alturas());
  const [medidas, setMedidas] = useState(0);
  const [vista, setVista] = useState<Vista>({ abajo: true, ancla: null, y: 0, alto: 600 });
  // Rows the reader holds: the ends of a text selection and the one with the focus.
  const [seleccion, setSeleccion] = useState<readonly string[]>([]);
  const [foco, setFoco] = useState<string | null>(null);
  // The view as it is now, for the handlers (the state above follows it in steps).
  const actual = useRef<Vista>(vista);
  // Where the list itself last put the view.
  const puesto = useRef<number | null>(null);
  // The reader asked for the bottom (End, sending): until their next input, a scroll they did not make is put
  // back. The engine finishes an animated scroll begun before (Page Up, a wheel) on its own, and its rest
  // would otherwise land after the jump and read as the reader leaving the bottom.
  const pedido = useRef(false);
  const elementos = useRef(new Map<string, HTMLElement>());

  // eslint-disable-next-line react-hooks/exhaustive-deps -- `medidas` stands for the heights measured
  const cimas = useMemo(() => alturas.cimas(claves), [alturas, claves, medidas]);
  const total = cimas.en(claves.length);
  let arriba = vista.y;
  if (vista.abajo) arriba = total - vista.alto;
  else if (vista.ancla) {
    const i = claves.indexOf(vista.ancla.clave);
    if (i >= 0) arriba = cimas.en(i) + vista.ancla.dentro;
  }
  const fijas = [...seleccion, ...(foco === null ? [] : [foco])].map((c) => claves.indexOf(c));
  const rango = rangoVisible(cimas, arriba, vista.alto, MARGEN, fijas);

  const ultimas = useRef({ claves, cimas, masViejos });
  useLayoutEffect(() => {
    ultimas.current = { claves, cimas, masViejos };
  });

  /** Puts the view back where the reader was: at the bottom, or with the anchor row where it stood. */
  const sostener = useCallback(() => {
    const el = caja.current;
    if (!el) return;
    const { abajo, ancla } = actual.current;
    if (abajo) {
      el.scrollTop = el.scrollHeight;
    } else {
      const fila = ancla && elementos.current.get(ancla.clave);
      if (!ancla || !fila) return;
      const objetivo = fila.offsetTop + ancla.dentro;
      if (Math.abs(el.scrollTop - objetivo) >= 1) el.scrollTop = objetivo;
    }
    puesto.current = el.scrollTop;
  }, []);

  // Whatever changes the content's height (rows in or out, measured, notes) is caught by the observer
  // below, after layout and before paint. Rows put in front of a reader who scrolled up are answered at
  // once; at the bottom the observer's turn is enough, and costs no layout of its own.
  useLayoutEffect(() => {
    if (!actual.current.abajo) sostener();
  }, [claves, sostener]);

  /** Reads where the view is; the rows drawn follow when it moved far enough. */
  const leer = useCallback(() => {
    const el = caja.current;
    const contenedor = filas.current;
    if (!el || !contenedor) return;
    const { claves, cimas } = ultimas.current;
    const y = el.scrollTop - contenedor.offsetTop;
    let ancla: Ancla | null = null;
    if (claves.length) {
      const i = filaEn(cimas, y);
      const fila = elementos.current.get(claves[i]);
      // The drawn row's own top, when there is one: estimates stand only for rows not drawn.
      const cima = fila ? fila.offsetTop - contenedor.offsetTop : cimas.en(i);
      ancla = { clave: claves[i], dentro: y - cima };
    }
    const nueva: Vista = {
      abajo: el.scrollHeight - el.scrollTop - el.clientHeight <= CERCA,
      ancla,
      y,
      alto: el.clientHeight,
    };
    actual.current = nueva;
    setVista((v) =>
      v.abajo === nueva.abajo && v.alto === nueva.alto && Math.abs(v.y - nueva.y) < PASO && v.ancla ? v : nueva,
    );
  }, []);

  const alDesplazar = useCallback(() => {
    const el = caja.current;
    if (!el) return;
    // The scroll the list made itself keeps the reader's place as it was meant: by the time its event comes
    // the content may have grown again, and reading the place from it would lose "at the bottom".
    if (puesto.current !== null && Math.abs(el.scrollTop - puesto.current) < 1) return;
    if (pedido.current) {
      sostener();
      return;
    }
    puesto.current = null;
    leer();
    if (el.scrollTop <= CERCA) ultimas.current.masViejos();
  }, [leer, sostener]);

  // Heights as drawn: of the rows, of all the content (notes, the typing line) and of the view itself (the
  // window resized). It answers after layout and before paint, so the view is put back before it is seen.
  const observador = useRef<ResizeObserver | null>(null);
  // Before the first paint, so a window opening never shows its first frame scrolled to the top.
  useLayoutEffect(() => {
    const ro = new ResizeObserver((entradas) => {
      let filasCambiaron = false;
      let vistaCambio = false;
      for (const e of entradas) {
        const el = e.target as HTMLElement;
        if (el === caja.current) vistaCambio = true;
        else if (el === contenido.current) continue;
        else if (el.dataset.fila !== undefined && el.isConnected)
          filasCambiaron = alturas.poner(el.dataset.fila, el.offsetHeight) || filasCambiaron;
      }
      sostener();
      if (filasCambiaron) setMedidas((n) => n + 1);
      const el = caja.current;
      if (vistaCambio && el) {
        actual.current = { ...actual.current, alto: el.clientHeight };
        setVista((v) => ({ ...v, alto: el.clientHeight }));
      }
    });
    observador.current = ro;
    if (caja.current) ro.observe(caja.current);
    if (contenido.current) ro.observe(contenido.current);
    for (const el of elementos.current.values()) ro.observe(el);
    return () => {
      ro.disconnect();
      observador.current = null;
    };
  }, [alturas, sostener, leer]);

  // The reader's own input lets go of the bottom they asked for (focus coming in may scroll a row into view);
  // the keys are seen by `alTecla`.
  useEffect(() => {
    const el = caja.current;
    if (!el) return;
    const soltar = () => {
      pedido.current = false;
    };
    const eventos = ["wheel", "pointerdown", "touchstart", "focusin"] as const;
    for (const e of eventos) el.addEventListener(e, soltar, { passive: true });
    return () => {
      for (const e of eventos) el.removeEventListener(e, soltar);
    };
  }, []);

  // Measures of rows gone from the list are dropped, so the estimate follows what is loaded.
  useEffect(() => {
    alturas.podar(claves);
  }, [alturas, claves]);

  /** A row's element comes and goes with the range. */
  const medir = useCallback((clave: string, el: HTMLElement | null) => {
    const previo = elementos.current.get(clave);
    if (previo && previo !== el) {
      observador.current?.unobserve(previo);
      elementos.current.delete(clave);
    }
    if (!el) return;
    elementos.current.set(clave, el);
    observador.current?.observe(el);
  }, []);

  // A selection keeps its rows drawn while it lasts.
  useEffect(() => {
    const alCambiar = () => {
      const sel = document.getSelection();
      const contenedor = filas.current;
      const claveDe = (n: Node | null | undefined) => {
        const el = n instanceof Element ? n : n?.parentElement;
        const fila = el?.closest<HTMLElement>("[data-fila]");
        return fila && contenedor?.contains(fila) ? fila.dataset.fila : undefined;
      };
      const nuevas =
        sel && !sel.isCollapsed
          ? [claveDe(sel.anchorNode), claveDe(sel.focusNode)].filter((c): c is string => c !== undefined)
          : [];
      setSeleccion((previas) =>
        nuevas.length === previas.length && nuevas.every((c, i) => c === previas[i]) ? previas : nuevas,
      );
    };
    document.addEventListener("selectionchange", alCambiar);
    return () => document.removeEventListener("selectionchange", alCambiar);
  }, []);

  /** Sending keeps the view at the bottom. */
  const alFondo = useCallback(() => {
    pedido.current = true;
    actual.current = { ...actual.current, abajo: true };
    setVista((v) => ({ ...v, abajo: true }));
    sostener();
  }, [sostener]);

  /**
   * End and Home jump at once: the engine's animated scroll would be cut short when rows met on the way are
   * measured and the view put back.
   */
  const alTecla = useCallback(
    (e: KeyboardEvent) => {
      pedido.current = false;
      const el = caja.current;
      if (!el || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
      if (e.key === "End") {
        e.preventDefault();
        alFondo();
      } else if (e.key === "Home") {
        e.preventDefault();
        el.scrollTop = 0;
      }
    },
    [alFondo],
  );

  return {
    caja,
    contenido,
    filas,
    inicio: rango[0],
    fin: rango[1],
    antes: cimas.en(rango[0]),
    despues: total - cimas.en(rango[1]),
    medir,
    alDesplazar,
    enfocada: setFoco,
    alFondo,
    alTecla,
  };
};
