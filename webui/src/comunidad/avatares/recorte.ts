// The crop step's geometry: a square frame the image always covers, a zoom over the scale that fits the
// image's shorter side to the frame, and the drawing of the frame onto the uploaded square.

/** Side of the on-screen frame, in CSS pixels. */
export const MARCO = 300;
/** Side of the uploaded picture, in pixels. */
export const SALIDA = 512;
export const ZOOM_MINIMO = 1;
export const ZOOM_MAXIMO = 4;

export interface Punto {
  x: number;
  y: number;
}

export interface Medidas {
  ancho: number;
  alto: number;
}

const entre = (v: number, minimo: number, maximo: number) => Math.min(maximo, Math.max(minimo, v));

export const limitarZoom = (zoom: number) =>
  entre(Number.isFinite(zoom) ? zoom : ZOOM_MINIMO, ZOOM_MINIMO, ZOOM_MAXIMO);

/** The wheel zooms by minus its vertical movement over 600, within the limits. */
export const zoomConRueda = (zoom: number, deltaY: number) => limitarZoom(zoom - deltaY / 600);

/** The image's size on screen: its shorter side fills the frame at zoom 1. */
export function medidasEnMarco(natural: Medidas, zoom: number): Medidas {
  const escala = (MARCO / Math.min(natural.ancho, natural.alto)) * limitarZoom(zoom);
  return { ancho: natural.ancho * escala, alto: natural.alto * escala };
}

/** The top-left corner kept where the image still covers the frame. */
export function limitarPosicion(p: Punto, m: Medidas): Punto {
  // `+ 0` keeps a clamp to 0 from reading as -0.
  return { x: entre(p.x, MARCO - m.ancho, 0) + 0, y: entre(p.y, MARCO - m.alto, 0) + 0 };
}

export const centrada = (m: Medidas): Punto =>
  limitarPosicion({ x: (MARCO - m.ancho) / 2, y: (MARCO - m.alto) / 2 }, m);

/** Where the image goes on the uploaded square: the frame's placement scaled to its side. */
export function dibujoEnSalida(p: Punto, m: Medidas) {
  const f = SALIDA / MARCO;
  return { x: p.x * f, y: p.y * f, ancho: m.ancho * f, alto: m.alto * f };
}
