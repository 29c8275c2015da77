// The size and length texts the captures views share; the decimal separator is always a point.

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function textoTamano(bytes: number): string {
  if (bytes >= GB) return `${(bytes / GB).toFixed(2)} GB`;
  if (bytes >= MB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / KB))} KB`;
}

export function textoDuracion(ms: number | null | undefined): string {
  if (!ms) return "";
  const t = Math.round(ms / 1000);
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, "0")}`;
}
