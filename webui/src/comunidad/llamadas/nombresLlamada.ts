// How a call is named and timed on screen: who a user is, the call's title and phase, the bar's clock.
import { tablaEn } from "../../textos/idioma";
import { textosAvisosLlamada } from "./textosAvisosLlamada";
import { textosLlamada } from "./textosLlamada";
import type { DestinoLlamada, EstadoLlamadas, FaseLlamada, FuentesNombres, RegistroLlamada } from "./tiposLlamada";

/** My id: empty while no profile is loaded, so it matches no one's. */
export const miIdDe = (f: FuentesNombres): string => f.yo?.id ?? "";

/**
 * The participants other than me. Until my profile loads (the overlay's friends store) my own id is not
 * known; only those the mesh made an entry for are surely someone else.
 */
export const otrosEnLlamada = (participantes: readonly string[], yo: string | undefined, e: EstadoLlamadas) =>
  participantes.filter((p) => (yo === undefined ? e.remotos[p] !== undefined : p !== yo));

/** A name to show: "…" while it is not known. */
export const nombreVisible = (nombre: string | null | undefined): string => nombre || "…";

/** Me, a friend, a member of a loaded group, else "…". */
export function nombreEnLlamada(id: string, f: FuentesNombres): string {
  if (f.yo && id === f.yo.id) return f.yo.usuario || tablaEn(textosLlamada, f.ingles).you;
  const amigo = f.amigos.find((a) => a.id === id);
  if (amigo) return amigo.usuario;
  const miembro = Object.values(f.grupos)
    .flatMap((g) => g.miembros)
    .find((m) => m.id === id);
  return nombreVisible(miembro?.usuario);
}

/**
 * A group call is its group's name; a direct call I started is the other participant's name, or, while
 * nobody has joined yet, the friend I called (`para`); a call someone else started is that caller's name.
 */
export function tituloLlamada(r: RegistroLlamada, f: FuentesNombres, para?: string): string {
  if (r.tipo === "grupo") return r.grupoNombre || tablaEn(textosAvisosLlamada, f.ingles).group;
  const yo = miIdDe(f);
  if (r.de !== yo) return r.deUsuario || nombreEnLlamada(r.de, f);
  const otro = r.participantes.find((p) => p !== yo) ?? para;
  return nombreVisible(otro === undefined ? null : nombreEnLlamada(otro, f));
}

/** A direct call rings until both are in it; a group call is under way from the start. */
export const faseDe = (r: Pick<RegistroLlamada, "tipo" | "participantes">): FaseLlamada =>
  r.tipo === "directa" && r.participantes.length < 2 ? "llamando" : "en_curso";

const dos = (n: number) => String(n).padStart(2, "0");

/** "m:ss", or "h:mm:ss" from the first hour; empty without a start time. */
export function tiempoTranscurrido(empezo: number | undefined, ahora: number): string {
  if (empezo === undefined || !Number.isFinite(empezo)) return "";
  const n = Math.max(0, Math.floor((ahora - empezo) / 1000));
  const horas = Math.floor(n / 3600);
  const minutos = Math.floor((n % 3600) / 60);
  const segundos = dos(n % 60);
  return horas > 0 ? `${horas}:${dos(minutos)}:${segundos}` : `${minutos}:${segundos}`;
}

/** The call I am in is this destination's: its group's, or a direct call with that friend in it or ringing them. */
export function llamadaAbiertaDe(estado: Pick<EstadoLlamadas, "actual">, destino: DestinoLlamada): boolean {
  const a = estado.actual;
  if (!a) return false;
  if ("grupo" in destino) return a.grupo === destino.grupo;
  if (a.tipo !== "directa") return false;
  return a.participantes.includes(destino.para) || (a.fase === "llamando" && a.para === destino.para);
}

/**
 * The microphone's failure with the platform's message. The plain wording names Windows; elsewhere the same
 * sentence names the system, which is what gives the permission there.
 */
export function textoFalloMic(windows: boolean, ingles: boolean, mensaje: string): string {
  const t = tablaEn(textosAvisosLlamada, ingles);
  return `${windows ? t.micFailed : t.micFailedSystem} (${mensaje})`;
}

/** Who else shares a screen in my call; null when nobody does or I do. */
export function otroQueComparte(e: EstadoLlamadas, yo: string | undefined): string | null {
  if (e.pantallaDe === null || e.compartiendo || e.pantallaDe === yo) return null;
  return e.pantallaDe;
}
