import { useEffect } from "react";
import { usarTextos } from "../textos/idioma";
import { monedas, usarSaldo } from "./api";
import "./cuenta.css";

/** The sidebar's coin balance, loaded for each signed-in user; buying is not open yet. */
export function SaldoMonedas({ usuarioId }: { usuarioId: string }) {
  const t = usarTextos();
  const saldo = usarSaldo();
  useEffect(() => {
    void monedas.cargar();
    return () => monedas.limpiar();
  }, [usuarioId]);
  return (
    <div className="monedas">
      <span className="monedas-saldo" title={t.coinsName}>
        {saldo?.texto ?? "0 VC"}
      </span>
      <button type="button" className="monedas-comprar" disabled title={t.comingSoon}>
        {t.buyCoins}
        <small>{t.comingSoon}</small>
      </button>
    </div>
  );
}
