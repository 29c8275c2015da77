// The captures area's string table: the page "My captures", its upload dialog, the capture toasts and the
// overlay's capture column.
import type { TablaIdiomas } from "../textos/idioma";

const es = {
  mine: "Mis capturas",
  none: "Todavía no tenés capturas ni clips. En el juego, abrí el overlay (Shift+F7) o apretá F12.",
  screenshot: "Captura",
  clip: "Clip",
  upload: "Subir",
  uploaded: "Subido",
  uploading: "Subiendo…",
  open: "Abrir",
  folder: "Mostrar en la carpeta",
  del: "Borrar",
  delConfirm: "¿Borrar este archivo de tu PC? (Si lo subiste, en la comunidad sigue).",
  title: "Título (opcional)",
  visibility: "Quién lo puede ver",
  vPublic: "Público",
  vFriends: "Solo amigos",
  vPrivate: "Privado",
  cancel: "Cancelar",
  send: "Subir",
  space: "Espacio en la comunidad: {u} de {l}",
  uploadedOk: "Subido a la comunidad de {j}.",
  all: "Todos",
  saved: "Captura guardada",
  clipSaved: "Clip guardado ({d})",
  recording: "Grabando clip (máx. 60 s)",
  vertical: "Exportar vertical (9:16) para TikTok, Reels y Shorts",
  view: "Ver",
  // the overlay's capture column
  ovTitle: "Capturas",
  ovShot: "Captura de pantalla",
  ovRecord: "Grabar clip",
  ovStop: "Detener ({s} s)",
  ovLast: "Guardar últimos 30 s",
  ovLastOff: 'Activá "Guardar los últimos 30 s" en Ajustes → Capturas.',
};

type Clave = keyof typeof es;

const en: Record<Clave, string> = {
  mine: "My captures",
  none: "You have no screenshots or clips yet. In game, open the overlay (Shift+F7) or press F12.",
  screenshot: "Screenshot",
  clip: "Clip",
  upload: "Upload",
  uploaded: "Uploaded",
  uploading: "Uploading…",
  open: "Open",
  folder: "Show in folder",
  del: "Delete",
  delConfirm: "Delete this file from your PC? (If you uploaded it, it stays in the community.)",
  title: "Title (optional)",
  visibility: "Who can see it",
  vPublic: "Public",
  vFriends: "Friends only",
  vPrivate: "Private",
  cancel: "Cancel",
  send: "Upload",
  space: "Community space: {u} of {l}",
  uploadedOk: "Uploaded to the {j} community.",
  all: "All",
  saved: "Screenshot saved",
  clipSaved: "Clip saved ({d})",
  recording: "Recording clip (max. 60 s)",
  vertical: "Export vertical (9:16) for TikTok, Reels and Shorts",
  view: "View",
  ovTitle: "Captures",
  ovShot: "Screenshot",
  ovRecord: "Record clip",
  ovStop: "Stop ({s} s)",
  ovLast: "Save last 30 s",
  ovLastOff: 'Turn on "Save the last 30 s" in Settings → Captures.',
};

export type ClaveCapturas = Clave;
export const textosCapturas: TablaIdiomas<Clave> = { es, en };
