// The texts of chat attachments and of the links inside messages.
import type { TablaTextos } from "../../textos/app";

const es = {
  blocked: "Por seguridad no se pueden mandar programas ni scripts.",
  tooBig: "Un archivo puede pesar hasta {maxMB} MB.",
  empty: "El archivo está vacío.",
  storageRejected: "El almacenamiento rechazó la subida ({status}).",
  attach: "Adjuntar imagen, video o archivo",
  image: "Imagen",
  video: "Video",
  file: "Archivo",
  remove: "Quitar",
  download: "Descargar",
  unavailable: "Ya no está disponible",
  close: "Cerrar",
  previewImage: "🖼️ Imagen",
  previewVideo: "🎬 Video",
  leaveTitle: "Vas a salir de Velquora",
  leaveText:
    "Este link abre una página fuera de Velquora en tu navegador. Abrilo solo si confiás en quien te lo mandó.",
  cancel: "Cancelar",
  openHost: "Abrir {host}",
};

export type ClaveTextoAdjuntos = keyof typeof es;

const en: TablaTextos<ClaveTextoAdjuntos> = {
  blocked: "For safety, programs and scripts cannot be sent.",
  tooBig: "A file can be up to {maxMB} MB.",
  empty: "The file is empty.",
  storageRejected: "Storage rejected the upload ({status}).",
  attach: "Attach image, video or file",
  image: "Image",
  video: "Video",
  file: "File",
  remove: "Remove",
  download: "Download",
  unavailable: "No longer available",
  close: "Close",
  previewImage: "🖼️ Image",
  previewVideo: "🎬 Video",
  leaveTitle: "You are leaving Velquora",
  leaveText: "This link opens a page outside Velquora in your browser. Only open it if you trust who sent it.",
  cancel: "Cancel",
  openHost: "Open {host}",
};

export const textosAdjuntos = { es, en };
