// What a chat attachment may be: its kind from the type, the names and extensions that are refused, the
// size limit, and the short texts that stand for it (size, preview).
import { rellenar } from "../../textos/idioma";
import type { TablaTextos } from "../../textos/app";
import type { ClaveTextoAdjuntos } from "./textosAdjuntos";
import type { Adjunto, TipoAdjunto } from "./tiposChat";

const TIPOS_IMAGEN = ["image/jpeg", "image/png", "image/webp", "image/gif"];
const TIPOS_VIDEO = ["video/mp4", "video/webm", "video/quicktime"];

export const ACEPTA_IMAGEN = TIPOS_IMAGEN.join(",");
export const ACEPTA_VIDEO = TIPOS_VIDEO.join(",");

/** The extension a picture or video is saved under by whoever downloads it. */
const EXTENSION_DE_TIPO: Record<string, string> = {
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/webp": "webp",
  "image/gif": "gif",
  "video/mp4": "mp4",
  "video/webm": "webm",
  "video/quicktime": "mov",
};

export const EXTENSIONES_RECHAZADAS: ReadonlySet<string> = new Set(
  (
    "exe msi msix appx bat cmd com scr pif cpl ps1 psm1 vbs vbe js jse wsf wsh hta jar lnk dll sys reg inf apk " +
    "dmg pkg app deb rpm sh run msp gadget application iso img vhd vhdx"
  ).split(" "),
);

export function tipoDe(mime: string): TipoAdjunto {
  if (TIPOS_IMAGEN.includes(mime)) return "imagen";
  if (TIPOS_VIDEO.includes(mime)) return "video";
  return "archivo";
}

/** The record a message shows while its file is still being sent: the chosen file, at its object URL. */
export function adjuntoLocal(archivo: File, local: string): Adjunto {
  return {
    id: "local",
    tipo: tipoDe(archivo.type),
    nombre: archivo.name,
    mime: archivo.type,
    bytes: archivo.size,
    ancho: null,
    alto: null,
    miniatura: false,
    local,
  };
}

// Controls and invisible format characters (right-to-left overrides, isolates, zero-width joiners): they
// change how a name reads, so "foto\u202Egpj.exe" shows as "fotoexe.jpg".
const INVISIBLES = /[\p{Cc}\p{Cf}]/gu;
// The receiver's file system drops trailing dots and blanks: "virus.exe. " is saved as "virus.exe".
const COLA = /[\s.]+$/u;

/** A file name as it is shown and sent: without invisible characters or a trailing dot or blank. */
export const nombreVisible = (nombre: string): string => nombre.replace(INVISIBLES, "").replace(COLA, "");

/** The text after the name's last dot, lower-case; empty without one. */
export function extension(nombre: string): string {
  const limpio = nombreVisible(nombre).toLowerCase();
  const punto = limpio.lastIndexOf(".");
  return punto < 0 ? "" : limpio.slice(punto + 1);
}

/**
 * The name the attachment is created under. A picture or a video whose name ends in a refused extension gets
 * the extension of what it is ("x.exe" sent as a PNG is "x.exe.png"): the receiver's system must not run it.
 */
export function nombreParaEnviar(nombre: string, mime: string): string {
  const visible = nombreVisible(nombre) || "archivo";
  const propia = EXTENSION_DE_TIPO[mime];
  return propia && EXTENSIONES_RECHAZADAS.has(extension(visible)) ? `${visible}.${propia}` : visible;
}

export const limiteBytes = (maxMB: number) => maxMB * 1024 * 1024;

/** Why a file cannot be attached, or null. The first failing rule answers. */
export function validarArchivo(
  archivo: Pick<File, "name" | "type" | "size">,
  maxMB: number,
  t: TablaTextos<ClaveTextoAdjuntos>,
): string | null {
  if (tipoDe(archivo.type) === "archivo" && EXTENSIONES_RECHAZADAS.has(extension(archivo.name))) return t.blocked;
  if (archivo.size > limiteBytes(maxMB)) return rellenar(t.tooBig, { maxMB });
  if (archivo.size === 0) return t.empty;
  return null;
}

export function textoTamano(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** What stands for a message in alerts and lists: its text, else its attachment. */
export function etiquetaVistaPrevia(
  m: { texto: string; adjunto: Adjunto | null },
  t: TablaTextos<ClaveTextoAdjuntos>,
): string {
  if (m.texto) return m.texto;
  if (!m.adjunto) return "";
  if (m.adjunto.tipo === "imagen") return t.previewImage;
  if (m.adjunto.tipo === "video") return t.previewVideo;
  return `📎 ${nombreVisible(m.adjunto.nombre)}`;
}

const dos = (n: number) => String(n).padStart(2, "0");

/**
 * A pasted file keeps its name unless it is the clipboard's generic "image.png" (or has none): then it is
 * named after the moment, "captura-20261215-093005.png".
 */
export function nombrePegado(archivo: Pick<File, "name" | "type">, ahora: Date): string {
  if (archivo.name && archivo.name !== "image.png") return archivo.name;
  const subtipo = archivo.type.split("/")[1] ?? "";
  const ext = subtipo === "jpeg" ? "jpg" : subtipo || "png";
  const d = ahora;
  const dia = `${d.getFullYear()}${dos(d.getMonth() + 1)}${dos(d.getDate())}`;
  return `captura-${dia}-${dos(d.getHours())}${dos(d.getMinutes())}${dos(d.getSeconds())}.${ext}`;
}
