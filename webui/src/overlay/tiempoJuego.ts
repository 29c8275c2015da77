// How long the shown game has been running, as the overlay's header writes it.

/** "0 min", "42 min", "1 h 05 min". */
export function textoTiempoJuego(ms: number): string {
  const t = Math.max(0, Math.floor(ms / 1000));
  const horas = Math.floor(t / 3600);
  const minutos = Math.floor((t % 3600) / 60);
  if (horas > 0) return `${horas} h ${String(minutos).padStart(2, "0")} min`;
  return `${minutos} min`;
}
