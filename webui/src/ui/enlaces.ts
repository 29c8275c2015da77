// Addresses that leave the launcher: only https pages and the support mail link.
import { CORREO_SOPORTE } from "../nucleo/config";
import { puenteNativo } from "../nucleo/puente";

export function enlacePermitido(direccion: string): string | null {
  let url: URL;
  try {
    url = new URL(direccion);
  } catch {
    return null;
  }
  if (url.protocol === "https:") return url.href;
  if (direccion.split("?")[0] === CORREO_SOPORTE) return url.href;
  return null;
}

/** Opens an address in the desktop browser or mail program; anything else is ignored. */
export function abrirEnlace(direccion: string): void {
  const url = enlacePermitido(direccion);
  if (!url) return;
  if (puenteNativo.esNativo) {
    puenteNativo.abrirUrl(url).catch(() => {});
  } else {
    window.open(url, "_blank", "noopener,noreferrer");
  }
}

const ID_VIDEO = /^[A-Za-z0-9_-]{11}$/;

/** The YouTube video id of a trailer address, or null. */
export function idVideoYoutube(direccion: string | null | undefined): string | null {
  if (!direccion) return null;
  let url: URL;
  try {
    url = new URL(direccion);
  } catch {
    return null;
  }
  const host = url.hostname.replace(/^(www\.|m\.)/, "");
  let id: string | null = null;
  if (host === "youtu.be") {
    id = url.pathname.slice(1);
  } else if (host === "youtube.com") {
    const segmentos = url.pathname.split("/").filter(Boolean);
    id = url.searchParams.get("v") ?? (["embed", "shorts"].includes(segmentos[0]) ? segmentos[1] : null);
  }
  return id && ID_VIDEO.test(id) ? id : null;
}
