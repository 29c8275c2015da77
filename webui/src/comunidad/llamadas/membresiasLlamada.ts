// What the frames tell of a call's people before the store can use it: the newest participants frame of each
// call, newer than an answer that was on its way while it came, and each participant's last mute mark, which
// comes before their offer and so often before I have an entry to put it on.
import type { RegistroLlamada } from "./tiposLlamada";

/** Only calls of the last few minutes can still have an answer on its way. */
const MAX_MEMBRESIAS = 16;

export interface Membresias {
  /** How many participants frames have come: a request notes it as it goes out. */
  contadas(): number;
  anotar(r: RegistroLlamada): void;
  /**
   * A record asked for when `desde` frames had come, or the call's participants frame since then. A frame
   * that leaves me (`yo`) out was sent before my own join: the answer that lists me is the newer one.
   */
  masNueva(r: RegistroLlamada, desde: number, yo: string | null): RegistroLlamada;
  olvidar(llamada: string): void;
  olvidarTodas(): void;
}

export function crearMembresias(): Membresias {
  let contadas = 0;
  const porLlamada = new Map<string, { numero: number; registro: RegistroLlamada }>();
  return {
    contadas: () => contadas,
    anotar(r) {
      porLlamada.delete(r.id);
      porLlamada.set(r.id, { numero: ++contadas, registro: r });
      if (porLlamada.size > MAX_MEMBRESIAS) porLlamada.delete(porLlamada.keys().next().value as string);
    },
    masNueva(r, desde, yo) {
      const m = porLlamada.get(r.id);
      if (!m || m.numero <= desde || (yo !== null && !m.registro.participantes.includes(yo))) return r;
      return { ...r, ...m.registro };
    },
    olvidar: (llamada) => void porLlamada.delete(llamada),
    olvidarTodas: () => porLlamada.clear(),
  };
}

/** The last mute each participant told of, in one call: the one I am in or joining. */
export function crearSilencios() {
  let marcas: { llamada: string; de: Map<string, boolean> } | null = null;
  return {
    anotar(llamada: string, usuario: string, silenciado: boolean) {
      if (marcas?.llamada !== llamada) marcas = { llamada, de: new Map() };
      marcas.de.set(usuario, silenciado);
    },
    /** The user's last mark in that call was a mute. */
    silenciado: (llamada: string | undefined, usuario: string): boolean =>
      marcas?.llamada === llamada && marcas?.de.get(usuario) === true,
    /** Keeps that call's marks only; none, none at all. */
    soloDe(llamada: string | null) {
      if (marcas?.llamada !== llamada) marcas = null;
    },
  };
}
