// A jam's clock: what the countdown counts to in each phase, how the remaining time reads, and its dates in
// the platform's reference zone beside the player's own.
import { localeDe } from "../../textos/formato";
import type { Jam } from "./formasJams";

export const ZONA_REFERENCIA = "America/Argentina/Buenos_Aires";

/** The phase's countdown: the table key of its text and the time it counts to; none in draft and closed. */
export function objetivoCuenta(
  jam: Jam,
): { texto: "startsIn" | "closesIn" | "votingStartsIn" | "votingEndsIn"; hasta: number } | null {
  const tabla = {
    proxima: ["startsIn", jam.inicio],
    entregas: ["closesIn", jam.finEntregas],
    espera: ["votingStartsIn", jam.inicioVotacion],
    votacion: ["votingEndsIn", jam.finVotacion],
  } as const;
  const par = tabla[jam.fase as keyof typeof tabla];
  if (!par || par[1] === undefined) return null;
  return { texto: par[0], hasta: Date.parse(par[1]) };
}

const dos = (n: number) => String(n).padStart(2, "0");

/** "1d 01:01:01", "1:01:01"; zero or less "0:00:00". */
export function textoCuenta(segundos: number): string {
  const s = Math.max(0, Math.floor(segundos));
  const dias = Math.floor(s / 86_400);
  const horas = Math.floor((s % 86_400) / 3_600);
  const resto = `${dos(Math.floor((s % 3_600) / 60))}:${dos(s % 60)}`;
  return dias > 0 ? `${dias}d ${dos(horas)}:${resto}` : `${horas}:${resto}`;
}

/** The zone the web view reports, or the reference zone when it cannot tell. */
export function zonaDelJugador(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || ZONA_REFERENCIA;
  } catch {
    return ZONA_REFERENCIA;
  }
}

const formatoFecha = (locale: string, zona: string) =>
  new Intl.DateTimeFormat(locale, {
    weekday: "short",
    day: "numeric",
    month: "short",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    timeZone: zona,
  });

export interface FechasJam {
  /** True when some date reads differently in the player's zone: then every row shows both. */
  dosZonas: boolean;
  filas: { local: string; referencia: string }[];
}

/** Each date in the reference zone and the player's; a missing date reads "". */
export function fechasJam(momentos: (string | undefined)[], ingles: boolean, zona: string): FechasJam {
  const locale = localeDe(ingles);
  const ref = formatoFecha(locale, ZONA_REFERENCIA);
  let propia: Intl.DateTimeFormat;
  try {
    propia = formatoFecha(locale, zona);
  } catch {
    propia = ref;
  }
  const filas = momentos.map((m) => {
    const ms = m === undefined ? NaN : Date.parse(m);
    if (Number.isNaN(ms)) return { local: "", referencia: "" };
    return { local: propia.format(ms), referencia: ref.format(ms) };
  });
  return { dosZonas: filas.some((f) => f.local !== f.referencia), filas };
}
