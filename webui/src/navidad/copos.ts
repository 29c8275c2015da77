// The hero's falling snow: 180 px down every 36 s in a loop, drawn on a canvas a step at a time, and only
// while someone can see it. Where the engine draws in software every frame costs a redraw of the whole
// window, however small the change and whether a compositor animation or the page makes it; so the snow
// moves in steps of a second, and sleeps while the window is hidden, the hero is scrolled away or the
// system asks for reduced motion.

export const CAIDA_PX = 180;
export const CICLO_MS = 36_000;
export const PASO_MS = 1_000;
const PASO_PX = (CAIDA_PX * PASO_MS) / CICLO_MS;

/** How far down the snow is at a moment, in pixels, a whole step: 0, 5 ... 175. */
export function desplazamiento(ms: number): number {
  const fase = ((ms % CICLO_MS) + CICLO_MS) % CICLO_MS;
  return Math.floor(fase / PASO_MS) * PASO_PX;
}

/** Two lattices of dots whose periods divide the fall, so the loop has no seam. */
const CAPAS = [
  { paso: 90, x: 45, y: 45, radio: 1.8, alfa: 0.82 },
  { paso: 60, x: 0, y: 50, radio: 1.2, alfa: 0.56 },
];

/** One tile of the snow, CAIDA_PX square, at `escala` device pixels per pixel. */
function azulejo(escala: number): HTMLCanvasElement | null {
  const lienzo = document.createElement("canvas");
  lienzo.width = lienzo.height = Math.round(CAIDA_PX * escala);
  const g = lienzo.getContext("2d");
  if (!g) return null;
  g.scale(escala, escala);
  for (const { paso, x, y, radio, alfa } of CAPAS) {
    g.fillStyle = `rgba(255,255,255,${alfa})`;
    for (let cx = x; cx < CAIDA_PX + paso; cx += paso) {
      for (let cy = y; cy < CAIDA_PX + paso; cy += paso) {
        // Dots across an edge are drawn on both sides so the tiles meet.
        for (const [dx, dy] of [
          [0, 0],
          [-CAIDA_PX, 0],
          [0, -CAIDA_PX],
          [-CAIDA_PX, -CAIDA_PX],
        ]) {
          g.beginPath();
          g.arc(cx + dx, cy + dy, radio, 0, 2 * Math.PI);
          g.fill();
        }
      }
    }
  }
  return lienzo;
}

/** Draws the snow on `lienzo` at a given fall; the canvas follows its box's size. */
export function pintorDeCopos(lienzo: HTMLCanvasElement): ((y: number) => void) | null {
  const g = lienzo.getContext("2d");
  if (!g) return null;
  let escala = 0;
  let patron: CanvasPattern | null = null;
  return (y) => {
    const e = window.devicePixelRatio || 1;
    const ancho = Math.round(lienzo.clientWidth * e);
    const alto = Math.round(lienzo.clientHeight * e);
    if (lienzo.width !== ancho || lienzo.height !== alto) {
      lienzo.width = ancho;
      lienzo.height = alto;
    }
    if (e !== escala || !patron) {
      const a = azulejo(e);
      patron = a && g.createPattern(a, "repeat");
      escala = e;
    }
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, ancho, alto);
    if (!patron) return;
    g.fillStyle = patron;
    g.translate(0, Math.round(y * e));
    g.fillRect(0, -Math.round(y * e), ancho, alto);
  };
}

export interface EntornoCopos {
  documento: Document;
  /** The system's reduced-motion preference, where the engine has one. */
  movimientoReducido: MediaQueryList | null;
  ahora(): number;
}

export const entornoCopos = (): EntornoCopos => ({
  documento: document,
  movimientoReducido: typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null,
  ahora: () => Date.now(),
});

/**
 * Draws the snow now and then at every step while the window is shown, `enVista` holds and motion is not
 * reduced; nothing is scheduled otherwise.
 */
export function animarCopos(
  dibujar: (y: number) => void,
  entorno: EntornoCopos,
): { enVista(si: boolean): void; redibujar(): void; parar(): void } {
  const { documento, movimientoReducido, ahora } = entorno;
  let temporizador: ReturnType<typeof setTimeout> | undefined;
  let vista = true;
  let parado = false;

  const mueve = () => !parado && vista && !documento.hidden && !movimientoReducido?.matches;
  const paso = () => {
    temporizador = undefined;
    const t = ahora();
    dibujar(desplazamiento(t));
    if (mueve()) temporizador = setTimeout(paso, PASO_MS - (t % PASO_MS));
  };
  const revisar = () => {
    if (temporizador !== undefined) clearTimeout(temporizador);
    temporizador = undefined;
    if (mueve()) paso();
  };

  if (mueve()) paso();
  else dibujar(desplazamiento(ahora()));
  documento.addEventListener("visibilitychange", revisar);
  movimientoReducido?.addEventListener("change", revisar);
  return {
    enVista(si) {
      vista = si;
      revisar();
    },
    /** After a change of size, which clears the canvas. */
    redibujar() {
      if (!parado) dibujar(desplazamiento(ahora()));
    },
    parar() {
      parado = true;
      revisar();
      documento.removeEventListener("visibilitychange", revisar);
      movimientoReducido?.removeEventListener("change", revisar);
    },
  };
}
