// What the vertical export editor shows and does for one clip: the cut and its limits, the framing and the
// text image, the tool's state, the export with its progress, and the result opened or copied.
import type {
  EstadoVertical,
  ItemCaptura,
  OpcionesVertical,
  ProgresoVertical,
  ResultadoVertical,
} from "../nucleo/contrato";
import { crearEstado } from "../nucleo/emisor";
import { claseError, textoError } from "../nucleo/puente";
import type { TablaTextos } from "../textos/app";
import { rellenar } from "../textos/idioma";
import type { ExportacionVertical } from "./exportacionVertical";
import type { ClaveVertical } from "./textosVertical";

export type Encuadre = OpcionesVertical["encuadre"];
export const ENCUADRES: readonly Encuadre[] = ["centro", "accion", "completo"];

/** The longest cut the shell exports, in seconds. */
export const MAX_CORTE = 60;

/** The cut in seconds from the clip's start, and the clip's length. */
export interface Corte {
  largo: number;
  inicio: number;
  fin: number;
}

export function corteInicial(duracionMs: number | null | undefined): Corte {
  const largo = typeof duracionMs === "number" && duracionMs > 0 ? duracionMs / 1000 : 0;
  return { largo, inicio: 0, fin: Math.min(largo, MAX_CORTE) };
}

/** A new start and where both videos go: never past end − 1, never before 0. */
export function conInicio(c: Corte, valor: number): { corte: Corte; salto: number } {
  const inicio = Math.max(0, Math.min(valor, c.fin - 1));
  return { corte: { ...c, inicio }, salto: inicio };
}

/** A new end, at least start + 1 and at most the clip's length and start + 60; the videos go a second before it. */
export function conFin(c: Corte, valor: number): { corte: Corte; salto: number } {
  const t = Math.max(valor, c.inicio + 1);
  const fin = Math.min(c.largo, t, c.inicio + MAX_CORTE);
  return { corte: { ...c, fin }, salto: Math.max(c.inicio, Math.min(c.largo, t) - 1) };
}

const ms = (s: number) => Math.round(s * 1000);

/** The cut as the shell takes it, in whole milliseconds; the shell refuses under 1 s and over 60 s. */
export function corteValido(c: Corte): boolean {
  const largo = ms(c.fin) - ms(c.inicio);
  return largo >= 1000 && largo <= MAX_CORTE * 1000;
}

/** Where playback must jump to keep inside the cut: at or past its end, or more than 0.2 s before its start. */
export function saltoDentroDelCorte(tiempo: number, c: Corte): number | null {
  return tiempo >= c.fin || tiempo < c.inicio - 0.2 ? c.inicio : null;
}

/** Where a press on the preview starts playing: the cut's start when the position lies outside the cut. */
export function inicioDeReproduccion(tiempo: number, c: Corte): number | null {
  return tiempo < c.inicio || tiempo >= c.fin ? c.inicio : null;
}

/** A slider's value as "12,5s". */
export const textoSegundos = (s: number) => `${s.toFixed(1).replace(".", ",")}s`;

/**
 * The font size a text is drawn at: from `inicio` down by 2 while it is wider than `limite` and the lowered
 * size stays above 18 (so never under 20).
 */
export function tamanoAjustado(ancho: (px: number) => number, inicio: number, limite: number): number {
  let px = inicio;
  for (;;) {
    const usado = px;
    px -= 2;
    if (!(ancho(usado) > limite && px > 18)) return usado;
  }
}

/** The footer line: the table's words and the host of the platform's site. */
export function textoPie(t: TablaTextos<ClaveVertical>, sitio: string): string {
  let host = sitio;
  try {
    host = new URL(sitio).host || sitio;
  } catch {
    // Not an address: shown as given.
  }
  return t.footer + host;
}

/** The progress line for the last payload (before the first one, the encode at 0 %). */
export function textoProgreso(t: TablaTextos<ClaveVertical>, carga: ProgresoVertical | null): string {
  const por = (x: number) => Math.round(x * 100);
  switch (carga?.fase) {
    case "descargando":
      return rellenar(t.downloading, { p: carga.total > 0 ? por(carga.hecho / carga.total) : 0 });
    case "instalando":
      return t.installing;
    case "analizando":
      return t.analyzing;
    default:
      return rellenar(t.exporting, { p: carga ? por(carga.progreso) : 0 });
  }
}

/** The bar's fill from 0 to 1; null while it moves without a value (unpacking, the analysis). */
export function barraProgreso(carga: ProgresoVertical | null): number | null {
  const entre = (x: number) => Math.min(1, Math.max(0, x));
  switch (carga?.fase) {
    case "descargando":
      return carga.total > 0 ? entre(carga.hecho / carga.total) : 0;
    case "instalando":
    case "analizando":
      return null;
    case "exportando":
      return entre(carga.progreso);
    default:
      return 0;
  }
}

export interface VistaEditor extends Corte {
  encuadre: Encuadre;
  conTextos: boolean;
  /** The text image as a PNG data URL once it is drawn. */
  imagen: string | null;
  /** The clip's object URL, or the text of its failure. */
  video: string | null;
  errorVideo: string | null;
  herramienta: EstadoVertical | null;
  progreso: ProgresoVertical | null;
  exportando: boolean;
  resultado: ResultadoVertical | null;
  error: string | null;
  /** "View" found no program for the file: its folder is offered instead. */
  sinPrograma: boolean;
  copiado: boolean;
}

/** The export's options from what the editor shows. */
export function opcionesDe(v: VistaEditor): OpcionesVertical {
  return {
    inicioMs: ms(v.inicio),
    finMs: ms(v.fin),
    encuadre: v.encuadre,
    textos: v.conTextos && v.imagen ? v.imagen : null,
  };
}

export const puedeExportar = (v: VistaEditor) =>
  v.video !== null && corteValido(v) && v.herramienta?.windows !== false && !v.exportando;

export interface EntornoEditor {
  exportacion: ExportacionVertical;
  /** Draws the text image (game name, footer) as a PNG data URL. */
  imagen: (nombre: string, pie: string) => Promise<string>;
  /** Frees a clip's object URL. */
  liberar?: (url: string) => void;
}

export function crearEditorVertical(
  { exportacion, imagen, liberar = (u) => URL.revokeObjectURL(u) }: EntornoEditor,
  item: Pick<ItemCaptura, "juego" | "id" | "duracionMs">,
) {
  const inicial: VistaEditor = {
    ...corteInicial(item.duracionMs),
    encuadre: "centro",
    conTextos: true,
    imagen: null,
    video: null,
    errorVideo: null,
    herramienta: null,
    progreso: null,
    exportando: false,
    resultado: null,
    error: null,
    sinPrograma: false,
    copiado: false,
  };
  const estado = crearEstado<VistaEditor>(inicial);
  const cambiar = (parcial: Partial<VistaEditor>) => estado.set({ ...estado.get(), ...parcial });
  // Each opening counts: what answers after its close belongs to nobody, and a clip's URL is freed at once.
  let ronda = 0;
  let abierto = false;
  let dibujo = 0;
  // The shell is asked to cancel once per export: a second press, or the editor going away after a press,
  // adds nothing; a refused request may be made again.
  let cancelPedido = false;
  const pedirCancelar = () => {
    if (!estado.get().exportando || cancelPedido) return null;
    cancelPedido = true;
    return exportacion.cancelar().catch((e: unknown) => {
      cancelPedido = false;
      throw e;
    });
  };

  const recargarHerramienta = (suya: number) =>
    exportacion.estado().then(
      (herramienta) => suya === ronda && abierto && cambiar({ herramienta }),
      () => {},
    );

  return {
    subscribe: estado.subscribe,
    get: estado.get,

    /** Loads the clip and the tool's state and listens to the progress; answers how to close. */
    abrir(): () => void {
      const suya = ++ronda;
      abierto = true;
      cambiar({ video: null, errorVideo: null });
      exportacion.video(item).then(
        (url) => {
          if (suya === ronda && abierto) cambiar({ video: url });
          else liberar(url);
        },
        (e: unknown) => suya === ronda && abierto && cambiar({ errorVideo: textoError(e) }),
      );
      void recargarHerramienta(suya);
      const escucha = exportacion
        .progreso((progreso) => {
          if (suya === ronda && estado.get().exportando) cambiar({ progreso });
        })
        .catch(() => () => {});
      return () => {
        if (suya !== ronda) return;
        abierto = false;
        ronda++;
        // An export nobody can see any more would keep the shell busy and refuse the next one.
        void pedirCancelar()?.catch(() => {});
        if (estado.get().exportando) cambiar({ exportando: false, progreso: null });
        void escucha.then((parar) => parar());
        const { video } = estado.get();
        if (video) {
          liberar(video);
          cambiar({ video: null });
        }
      };
    },

    /** Draws the text image again for this name and footer; an older drawing that ends later is dropped. */
    async dibujarTextos(nombre: string, pie: string): Promise<void> {
      const este = ++dibujo;
      try {
        const png = await imagen(nombre, pie);
        if (este === dibujo) cambiar({ imagen: png });
      } catch {
        // No image: the export goes without texts.
        if (este === dibujo) cambiar({ imagen: null });
      }
    },

    moverInicio(valor: number): number {
      const { corte, salto } = conInicio(estado.get(), valor);
      cambiar(corte);
      return salto;
    },
    moverFin(valor: number): number {
      const { corte, salto } = conFin(estado.get(), valor);
      cambiar(corte);
      return salto;
    },
    elegirEncuadre: (encuadre: Encuadre) => cambiar({ encuadre }),
    ponerTextos: (conTextos: boolean) => cambiar({ conTextos }),

    /** One export at a time: a second press while one runs does nothing. */
    async exportar(): Promise<void> {
      const v = estado.get();
      if (!puedeExportar(v)) return;
      const suya = ronda;
      cancelPedido = false;
      cambiar({ exportando: true, error: null, resultado: null, progreso: null, copiado: false });
      try {
        const resultado = await exportacion.exportar(item, opcionesDe(v));
        if (suya !== ronda) return;
        cambiar({ resultado });
        void recargarHerramienta(suya);
      } catch (e) {
        if (suya === ronda && claseError(e) !== "cancelado") cambiar({ error: textoError(e) });
      } finally {
        if (suya === ronda) cambiar({ exportando: false, progreso: null });
      }
    },

    async cancelar(): Promise<void> {
      try {
        await pedirCancelar();
      } catch (e) {
        cambiar({ error: textoError(e) });
      }
    },

    async abrirResultado(carpeta: boolean): Promise<void> {
      cambiar({ error: null, sinPrograma: false });
      try {
        await exportacion.abrir(item, carpeta);
      } catch (e) {
        if (!carpeta && claseError(e) === "sin_programa") cambiar({ sinPrograma: true });
        else cambiar({ error: textoError(e) });
      }
    },

    /** Puts the exported file on the clipboard; answers whether it went. */
    async copiar(): Promise<boolean> {
      cambiar({ error: null, copiado: false });
      try {
        await exportacion.copiar(item);
        cambiar({ copiado: true });
        return true;
      } catch (e) {
        cambiar({ error: textoError(e) });
        return false;
      }
    },
  };
}

export type EditorVertical = ReturnType<typeof crearEditorVertical>;
