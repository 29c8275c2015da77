// Records the community's public pages share: how an author, a like and a comment come from the platform.
import { esObjeto, numeroOpcional, respuestaInvalida } from "./formas";

/** A player as another player's content names them; null where the account was deleted. */
export interface AutorPublico {
  id?: string;
  usuario: string;
  avatar?: { url?: string; url64?: string; propia?: boolean } | null;
  /** `admin` and `dev` get a badge; any other value none. */
  rol?: string;
}

/** A public media's kind: a screenshot or a clip. */
export type TipoMedio = "captura" | "clip";

/** The answer of every like and helpful-mark toggle. */
export interface MeGusta {
  meGusta: number;
  yoMeGusta: boolean;
}

/** A like's answer: both counts the button shows, or the answer is refused. */
export function meGustaDe(v: unknown): MeGusta {
  const meGusta = esObjeto(v) ? numeroOpcional(v.meGusta) : undefined;
  if (!esObjeto(v) || meGusta === undefined || typeof v.yoMeGusta !== "boolean") throw respuestaInvalida();
  return { meGusta, yoMeGusta: v.yoMeGusta };
}

/** A comment under a story or a public capture. */
export interface ComentarioPublico {
  id: string;
  autor: AutorPublico | null;
  creado?: string;
  /** Removed by moderation: its text is not shown. */
  oculto: boolean;
  mio?: boolean;
  puedoBorrar: boolean;
  texto: string;
}

/** A report reason counts from this many characters once trimmed, and is sent as typed. */
export const MINIMO_MOTIVO = 3;
export const MAXIMO_MOTIVO = 500;
export const motivoSuficiente = (motivo: string) => motivo.trim().length >= MINIMO_MOTIVO;
