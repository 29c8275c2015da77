// The jam page's countdown clock: it ticks each second only while a countdown is shown, and when the target
// passes it asks for one reload 1,500 ms later; the same target never asks again, so a server still in the old
// phase cannot make it loop.
import { useEffect, useRef, useState } from "react";

export const ESPERA_RECARGA_MS = 1_500;

export const usarCuentaJam = function useCuentaJam(hasta: number | null, recargar: () => void): number | null {
  const [ahora, setAhora] = useState(() => Date.now());
  const recargada = useRef<number | null>(null);
  const recargarActual = useRef(recargar);
  useEffect(() => {
    recargarActual.current = recargar;
  });
  useEffect(() => {
    if (hasta === null || Number.isNaN(hasta)) return;
    let reloj: ReturnType<typeof setInterval> | undefined;
    let espera: ReturnType<typeof setTimeout> | undefined;
    const mirar = () => {
      const t = Date.now();
      setAhora(t);
      if (t < hasta) return;
      clearInterval(reloj);
      if (recargada.current === hasta) return;
      recargada.current = hasta;
      espera = setTimeout(() => recargarActual.current(), ESPERA_RECARGA_MS);
    };
    mirar();
    if (Date.now() < hasta) reloj = setInterval(mirar, 1_000);
    return () => {
      clearInterval(reloj);
      clearTimeout(espera);
    };
  }, [hasta]);
  return hasta === null || Number.isNaN(hasta) ? null : Math.max(0, Math.ceil((hasta - ahora) / 1000));
};
