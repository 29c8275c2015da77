// A screen stream out of the shell's capture: JPEG frames over a byte channel, drawn on a canvas whose
// capture stream is what the call sends. One frame decodes at a time; frames arriving meanwhile are dropped,
// so a slow page shows fewer frames and never falls behind.
import type { FuenteCompartir, PedidoCompartir } from "../../nucleo/contrato";
import { textoError } from "../../nucleo/puente";
import type { EntornoLlamadas, TipoCompartir } from "./tiposLlamada";

/** A frame number this far below the last one drawn means the shell's counter went round: it is newer. */
export const VUELTA_CUADROS = 1_000_000;
export const ANCHO_LIENZO = 1920;
export const ALTO_LIENZO = 1080;

/**
 * The channel's messages in: each frame's JPEG (after its 4-byte little-endian number) handed to `dibujar`
 * unless it is older than the last one drawn or a frame is still being drawn; an empty or non-byte message
 * calls `alFin`.
 */
export function receptorCuadros(dibujar: (jpeg: Uint8Array) => Promise<void>, alFin: () => void) {
  let ultimo = 0;
  let decodificando = false;
  return (m: unknown) => {
    if (!(m instanceof ArrayBuffer) || m.byteLength === 0) {
      alFin();
      return;
    }
    // Too short to carry a number: nothing to draw.
    if (m.byteLength < 4) return;
    const n = new DataView(m).getUint32(0, true);
    if ((n <= ultimo && ultimo - n < VUELTA_CUADROS) || decodificando) return;
    ultimo = n;
    decodificando = true;
    void dibujar(new Uint8Array(m, 4))
      .catch(() => {})
      .finally(() => (decodificando = false));
  };
}

/** What `pantalla_iniciar` is asked to capture. */
export function pedidoDe(tipo: TipoCompartir, fuente: FuenteCompartir | null | undefined): PedidoCompartir {
  const origen = tipo === "juego" ? "juego" : (fuente?.tipo ?? (tipo === "pantalla" ? "monitor" : "ventana"));
  return { tipo: origen, id: tipo === "juego" ? null : (fuente?.id ?? null), altoMax: 1080, fps: 30 };
}

export const pistaDeContenido = (tipo: TipoCompartir) => (tipo === "juego" ? "motion" : "detail");

export interface FlujoCompartido {
  flujo: MediaStream;
  /** Lets the source go (the shell's channel); the tracks are the caller's to stop. */
  soltar(): void;
  /** The source already said it ended: an end heard before the stream went live, which nobody acted on. */
  terminado(): boolean;
}

type Entorno = Pick<EntornoLlamadas, "pantalla" | "puente" | "textos">;

/**
 * The shell's capture of the kind as a canvas stream, or null when it could not start (`avisar` told
 * why). `alFin` hears the shell end it, with the stream it ended.
 */
export async function flujoNativo(
  entorno: Entorno,
  tipo: TipoCompartir,
  fuente: FuenteCompartir | null | undefined,
  avisar: (texto: string) => void,
  alFin: (flujo: MediaStream) => void,
): Promise<FlujoCompartido | null> {
  const lienzo = entorno.pantalla.crearLienzo();
  lienzo.width = ANCHO_LIENZO;
  lienzo.height = ALTO_LIENZO;
  const contexto = lienzo.getContext("2d", { alpha: false });
  const flujo = lienzo.captureStream(0);
  const pista = flujo.getVideoTracks()[0] as (CanvasCaptureMediaStreamTrack & MediaStreamTrack) | undefined;
  if (pista) pista.contentHint = pistaDeContenido(tipo);

  const dibujar = async (jpeg: Uint8Array) => {
    const imagen = await entorno.pantalla.decodificar(new Blob([jpeg as BlobPart], { type: "image/jpeg" }));
    try {
      if (lienzo.width !== imagen.width || lienzo.height !== imagen.height) {
        lienzo.width = imagen.width;
        lienzo.height = imagen.height;
      }
      contexto?.drawImage(imagen, 0, 0);
    } finally {
      imagen.close();
    }
    pista?.requestFrame?.();
  };

  const detener = () => {
    for (const p of flujo.getTracks()) p.stop();
  };
  let terminado = false;
  const alTerminar = () => {
    terminado = true;
    alFin(flujo);
  };
  let canal;
  try {
    canal = await entorno.puente.canalBytes(receptorCuadros(dibujar, alTerminar));
  } catch (e) {
    detener();
    // The channel's failure is the framework's wording, not the user's language: said as a share that failed.
    avisar(`${entorno.textos().shareFailed} (${textoError(e)})`);
    return null;
  }
  try {
    await entorno.puente.invocar("pantalla_iniciar", { pedido: pedidoDe(tipo, fuente), canal: canal.valor });
  } catch (e) {
    detener();
    canal.cerrar();
    avisar(textoError(e));
    return null;
  }
  return { flujo, soltar: canal.cerrar, terminado: () => terminado };
}
