import { useEffect } from "react";
import { numero } from "../textos/formato";
import { idiomaDe, usarTextos } from "../textos/idioma";
import { usarAjustes } from "../nucleo/ajustesApp";
import { monedas, usarSaldo } from "./api";
import "./cuenta.css";

/** The sidebar's coin balance, loaded for each signed-in user; buying is not open yet. */
export function SaldoMonedas({ usuarioId }: { usuarioId: string }) {
  const t = usarTextos();
  const saldo = usarSaldo();
  const ingles = idiomaDe(usarAjustes().language) === "en";
  useEffect(() => {
    void monedas.cargar();
    return () => monedas.limpiar();
  }, [usuarioId]);
  return (
    <div className="monedas">
      <span className="monedas-saldo" title={t.coinsName} data-prueba="saldo-monedas">
        {/* The platform's own text carries its thousands mark: the number in the user's language instead. */}
        {numero(saldo?.total ?? 0, ingles, { maximumFractionDigits: 0 })} VC
      </span>
      <button type="button" className="monedas-comprar" disabled title={t.comingSoon}>
        {t.buyCoins}
        <small>{t.comingSoon}</small>
      </button>
    </div>
  );
}
