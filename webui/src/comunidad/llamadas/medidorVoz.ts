// Who is speaking: the level of a stream read on the shared audio context, and the flags the bar shows,
// read every 200 ms and changed only when one of them flips.
import type { AnalizadorNivel, EstadoLlamadas, RemotoLlamada } from "./tiposLlamada";

export const CADA_MEDIDOR_MS = 200;
export const UMBRAL_HABLA = 0.04;
const TAMANO_FFT = 512;

/** The root mean square of 8-bit time-domain samples centred on 128; 0 for none. */
export function nivelRms(muestras: ArrayLike<number>): number {
  if (muestras.length === 0) return 0;
  let suma = 0;
  for (let i = 0; i < muestras.length; i++) {
    const v = (muestras[i] - 128) / 128;
    suma += v * v;
  }
  return Math.sqrt(suma / muestras.length);
}

/** An analyser fed by the stream and connected to nothing else; null when the context cannot take it. */
export function crearAnalizador(ctx: AudioContext | null, flujo: MediaStream): AnalizadorNivel | null {
  if (!ctx) return null;
  let fuente: MediaStreamAudioSourceNode;
  let analizador: AnalyserNode;
  try {
    fuente = ctx.createMediaStreamSource(flujo);
    analizador = ctx.createAnalyser();
    analizador.fftSize = TAMANO_FFT;
    fuente.connect(analizador);
  } catch {
    return null;
  }
  const muestras = new Uint8Array(analizador.fftSize);
  return {
    nivel() {
      analizador.getByteTimeDomainData(muestras);
      return nivelRms(muestras);
    },
    soltar() {
      try {
        fuente.disconnect();
      } catch {
        // already apart
      }
    },
  };
}

/**
 * The speaking flags from the levels read now: the fields to change, or null when no flag flipped. Muted,
 * I do not speak whatever the microphone hears; a remote entry without a level is silent.
 */
export function cambiosDeHabla(
  estado: Pick<EstadoLlamadas, "silenciado" | "hablandoYo" | "remotos">,
  miNivel: number,
  niveles: ReadonlyMap<string, number>,
): Pick<EstadoLlamadas, "hablandoYo" | "remotos"> | null {
  const hablandoYo = !estado.silenciado && miNivel > UMBRAL_HABLA;
  let cambio = hablandoYo !== estado.hablandoYo;
  const remotos: Record<string, RemotoLlamada> = {};
  for (const [id, r] of Object.entries(estado.remotos)) {
    const hablando = (niveles.get(id) ?? 0) > UMBRAL_HABLA;
    if (hablando !== r.hablando) cambio = true;
    remotos[id] = hablando === r.hablando ? r : { ...r, hablando };
  }
  return cambio ? { hablandoYo, remotos } : null;
}
