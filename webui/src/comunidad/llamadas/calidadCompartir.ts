// How good a shared screen is sent: a profile picked every few seconds from what the connections say they can
// carry. Quality drops at the first low reading and rises only after two readings that ask for more.

export interface PerfilCompartir {
  /** Highest picture height. */
  alto: number;
  fps: number;
  /** Lowest outgoing bitrate, bit/s, that takes this profile. */
  desde: number;
}

/** From best to worst. */
export const perfilesCompartir: readonly PerfilCompartir[] = Object.freeze([
  { alto: 1080, fps: 60, desde: 7_000_000 },
  { alto: 1080, fps: 30, desde: 4_000_000 },
  { alto: 720, fps: 30, desde: 2_000_000 },
  { alto: 720, fps: 15, desde: 0 },
]);

/** A native share starts here, whatever the last one ended at. */
export const FILA_INICIAL = 1;
export const CADA_CALIDAD_MS = 3000;
export const BITRATE_MAXIMO = 9_000_000;

export interface LecturaCalidad {
  /** The lowest available outgoing bitrate over the connections; null when none said. */
  bitrate: number | null;
  /** Some encoder is held back by the processor. */
  cpu: boolean;
}

export interface EstadoCalidad {
  fila: number;
  /** Readings that asked for more since the last change. */
  mejores: number;
}

/** The row a reading asks for. */
export function filaPedida(lectura: LecturaCalidad & { bitrate: number }): number {
  const i = perfilesCompartir.findIndex((p) => p.desde <= lectura.bitrate);
  const fila = i < 0 ? perfilesCompartir.length - 1 : i;
  return lectura.cpu && perfilesCompartir[fila].fps === 60 ? 1 : fila;
}

/** The next state, and the row to take now (null: keep the current one). */
export function decidirCalidad(
  estado: EstadoCalidad,
  lectura: LecturaCalidad,
): { estado: EstadoCalidad; tomar: number | null } {
  if (lectura.bitrate === null) return { estado, tomar: null };
  const fila = filaPedida({ ...lectura, bitrate: lectura.bitrate });
  if (fila > estado.fila) return { estado: { fila, mejores: 0 }, tomar: fila };
  if (fila === estado.fila) return { estado, tomar: null };
  const mejores = estado.mejores + 1;
  return mejores >= 2 ? { estado: { fila, mejores: 0 }, tomar: fila } : { estado: { ...estado, mejores }, tomar: null };
}

/** What the connections' statistics say; a connection whose statistics fail adds nothing. */
export async function leerCalidad(conexiones: readonly RTCPeerConnection[]): Promise<LecturaCalidad> {
  let bitrate: number | null = null;
  let cpu = false;
  for (const pc of conexiones) {
    let informe: RTCStatsReport;
    try {
      informe = await pc.getStats();
    } catch {
      continue;
    }
    informe.forEach((r: Record<string, unknown>) => {
      if (r.type === "candidate-pair" && r.nominated === true && typeof r.availableOutgoingBitrate === "number") {
        bitrate = bitrate === null ? r.availableOutgoingBitrate : Math.min(bitrate, r.availableOutgoingBitrate);
      } else if (r.type === "outbound-rtp" && r.kind === "video" && r.qualityLimitationReason === "cpu") {
        cpu = true;
      }
    });
  }
  return { bitrate, cpu };
}

/** One encoding capped for the profile; a sender that refuses keeps what it had. */
export async function ajustarEmisor(emisor: RTCRtpSender, perfil: PerfilCompartir): Promise<void> {
  try {
    const parametros = emisor.getParameters();
    const primera = parametros.encodings?.[0] ?? {};
    await emisor.setParameters({
      ...parametros,
      encodings: [{ ...primera, maxBitrate: BITRATE_MAXIMO, maxFramerate: perfil.fps }],
      degradationPreference: "balanced",
    } as RTCRtpSendParameters);
  } catch {
    // the stream goes on with the encoder's own choice
  }
}

export interface RelojCalidad {
  detener(): void;
}

/**
 * Reads every `CADA_CALIDAD_MS` and hands `tomar` each row to change to. A reading still under way when the
 * next is due is let finish; none overlaps another.
 */
export function relojCalidad(
  temporizadores: Pick<typeof globalThis, "setInterval" | "clearInterval">,
  inicial: number,
  leer: () => Promise<LecturaCalidad>,
  tomar: (fila: number) => void,
): RelojCalidad {
  let estado: EstadoCalidad = { fila: inicial, mejores: 0 };
  let leyendo = false;
  let parado = false;
  const id = temporizadores.setInterval(() => {
    if (leyendo) return;
    leyendo = true;
    void leer()
      .then((lectura) => {
        if (parado) return;
        const paso = decidirCalidad(estado, lectura);
        estado = paso.estado;
        if (paso.tomar !== null) tomar(paso.tomar);
      })
      .catch(() => {})
      .finally(() => (leyendo = false));
  }, CADA_CALIDAD_MS);
  return {
    detener() {
      parado = true;
      temporizadores.clearInterval(id);
    },
  };
}
