// What the bell shows of an entry: its text in the page's language, where a click leads, and the day
// line it falls under.
import { propia } from "../../nucleo/propia";
import { tituloJuego } from "../../textos/titulosJuegos";
import type { TablaTextos } from "../../textos/app";
import { fecha } from "../../textos/formato";
import { rellenar } from "../../textos/idioma";
import type { ClaveTextoComunidad } from "../comun/textosComunidad";
import type { EntradaNotificacion } from "../comun/formasComunidad";

/** Where an entry takes the player. */
export type Lugar =
  | { a: "biblioteca"; juego: string }
  | { a: "tienda"; juego: string }
  | { a: "chat"; usuario: string }
  | { a: "solicitudes" }
  | { a: "hilo"; hilo: string }
  | { a: "noticia"; id: string }
  | { a: "capturas" }
  | { a: "avatares" }
  | { a: "externo"; url: string }
  | { a: "launcher" };

const campo = (e: EntradaNotificacion, clave: string): string => {
  const v = e.datos[clave];
  return typeof v === "string" ? v : typeof v === "number" ? String(v) : "";
};
const juegoDe = (e: EntradaNotificacion) => tituloJuego(campo(e, "slug") || undefined, campo(e, "juego"));

const EVENTOS_ENVIO: Record<string, ClaveTextoComunidad> = {
  aprobado: "nSubmissionApproved",
  rechazado: "nSubmissionRejected",
  publicado: "nSubmissionPublished",
  bloqueado: "nSubmissionBlocked",
  error_procesamiento: "nSubmissionError",
};

export function textoEntrada(e: EntradaNotificacion, t: TablaTextos<ClaveTextoComunidad>, ingles: boolean): string {
  const n = e.cantidad;
  const de = campo(e, "de");
  const titulo = campo(e, "titulo");
  const medio = campo(e, "tipoMedio") === "clip" ? t.mediaClip : t.mediaShot;
  switch (e.tipo) {
    case "launcher":
      return rellenar(t.nLauncher, { version: campo(e, "version") });
    case "juego_actualizacion":
      return rellenar(t.nGameUpdate, { titulo: tituloJuego(campo(e, "juego"), titulo), version: campo(e, "version") });
    case "mensaje":
      return n > 1 ? rellenar(t.nMessages, { n, de }) : rellenar(t.nMessage, { de, extracto: campo(e, "extracto") });
    case "solicitud":
      return rellenar(t.nRequest, { de });
    case "foro_respuesta":
      return rellenar(n > 1 ? t.nReplies : t.nReply, { n, de, titulo });
    case "medio_comentario":
      return rellenar(n > 1 ? t.nComments : t.nComment, { n, de, medio });
    case "medio_megusta":
      return rellenar(n > 1 ? t.nLikes : t.nLike, { n, de, medio });
    case "mencion":
      return rellenar(t.nMention, { de }) + (titulo ? rellenar(t.nMentionIn, { titulo }) : "");
    case "logro":
      return rellenar(t.nAchievement, { nombre: campo(e, "nombre"), juego: juegoDe(e) });
    case "avatar":
      return rellenar(t.nAvatar, { nombre: campo(e, "nombre") });
    case "noticia":
      return `${juegoDe(e)}: ${titulo}`;
    case "noticia_comentario": {
      const tt = (ingles && campo(e, "tituloEn")) || titulo;
      return rellenar(n > 1 ? t.nNewsComments : t.nNewsComment, { n, de, titulo: tt });
    }
    case "envio": {
      const clave = propia(EVENTOS_ENVIO, campo(e, "evento"));
      return `${juegoDe(e)}: ${clave ? t[clave] : e.texto}`;
    }
    case "envio_nuevo":
      return rellenar(t.nNewSubmission, { juego: juegoDe(e) });
    default:
      return e.texto;
  }
}

/** Where a click on an entry leads; null for nowhere. `sitio` is the maker's web site. */
export function lugarDe(e: EntradaNotificacion, sitio: string): Lugar | null {
  const d = (clave: string) => campo(e, clave);
  switch (e.tipo) {
    case "launcher":
      return { a: "launcher" };
    case "juego_actualizacion":
      return { a: "biblioteca", juego: d("juego") };
    case "mensaje":
      return d("deId") ? { a: "chat", usuario: d("deId") } : null;
    case "grupo":
    case "mensaje_grupo":
      return d("grupoId") ? { a: "chat", usuario: `g:${d("grupoId")}` } : null;
    case "solicitud":
      return { a: "solicitudes" };
    case "foro_respuesta":
      return { a: "hilo", hilo: d("hiloId") };
    case "mencion":
      if (d("hiloId")) return { a: "hilo", hilo: d("hiloId") };
      if (d("noticiaId")) return { a: "noticia", id: d("noticiaId") };
      return { a: "capturas" };
    case "noticia_comentario":
      return { a: "noticia", id: d("noticiaId") };
    case "medio_comentario":
    case "medio_megusta":
      return { a: "capturas" };
    case "avatar":
      return { a: "avatares" };
    case "logro":
      return { a: "biblioteca", juego: d("slug") };
    case "noticia":
      return { a: "tienda", juego: d("slug") };
    case "noticia_revision":
      return { a: "externo", url: `${sitio}/portal#/noticia/${encodeURIComponent(d("noticiaId"))}` };
    case "noticia_nueva":
      return { a: "externo", url: `${sitio}/portal/admin#/noticia/${encodeURIComponent(d("noticiaId"))}` };
    case "envio":
      return { a: "externo", url: `${sitio}/portal#/envio/${encodeURIComponent(d("envioId"))}` };
    case "envio_nuevo":
      return { a: "externo", url: `${sitio}/portal/admin#/envio/${encodeURIComponent(d("envioId"))}` };
    default:
      return null;
  }
}

const diaLocal = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
};

/**
 * The day line of a time: today, yesterday (the calendar day before today in the user's time zone, also
 * across a daylight-saving change, when a day is not 24 hours long) or the weekday, day and month.
 */
export function lineaDia(momento: string, ahora: number, t: TablaTextos<ClaveTextoComunidad>, ingles: boolean) {
  const ms = Date.parse(momento);
  const hoy = new Date(ahora);
  const ayer = new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate() - 1, 12).getTime();
  if (diaLocal(ms) === diaLocal(ahora)) return t.today;
  if (diaLocal(ms) === diaLocal(ayer)) return t.yesterday;
  return fecha(ms, ingles, { weekday: "long", day: "numeric", month: "long" });
}

/** The list cut into days, in list order. */
export function porDia<T extends { fecha: string }>(
  entradas: readonly T[],
  ahora: number,
  t: TablaTextos<ClaveTextoComunidad>,
  ingles: boolean,
): { dia: string; entradas: T[] }[] {
  const grupos: { dia: string; entradas: T[] }[] = [];
  for (const e of entradas) {
    const dia = lineaDia(e.fecha, ahora, t, ingles);
    const ultimo = grupos[grupos.length - 1];
    if (ultimo?.dia === dia) ultimo.entradas.push(e);
    else grupos.push({ dia, entradas: [e] });
  }
  return grupos;
}
