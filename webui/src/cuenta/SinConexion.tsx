import { Lock, WifiOff } from "lucide-react";
import { useState } from "react";
import { autenticacion, conectividad, usarSinConexionManual } from "./api";
import { textoMotivo } from "./modoSinConexion";
import type { MotivoPase } from "./sinConexion";
import { rellenar, usarTabla } from "../textos/idioma";
import { textosCuenta } from "./textosCuenta";
import "./cuenta.css";

/** "Go online" / "Retry": one attempt at a time. */
const usarVolver = function useVolver(): [boolean, () => void] {
  const [conectando, setConectando] = useState(false);
  const volver = () => {
    setConectando(true);
    void conectividad.volver().finally(() => setConectando(false));
  };
  return [conectando, volver];
};

/** The strip above the page while offline, with the days the pass still holds. */
export function BarraSinConexion({ dias }: { dias: number | null }) {
  const t = usarTabla(textosCuenta);
  const manual = usarSinConexionManual();
  const [conectando, volver] = usarVolver();
  return (
    <div className="barra-sin-conexion" role="status" data-prueba="barra-sin-conexion">
      <WifiOff size={16} aria-hidden />
      <span className="barra-sin-conexion-texto">
        <strong>{t.offlineMode}</strong>
        {" · "}
        {t.offlineModeHint}
        {dias !== null && ` ${rellenar(t.validMoreDays, { dias })}`}
      </span>
      <button
        type="button"
        className="btn-secundario"
        onClick={volver}
        disabled={conectando}
        data-prueba="barra-volver"
      >
        {conectando ? t.connecting : manual ? t.goOnline : t.retry}
      </button>
    </div>
  );
}

/** Covers the content while offline without a valid pass. */
export function BloqueoSinConexion({ motivo }: { motivo: MotivoPase }) {
  const t = usarTabla(textosCuenta);
  const tabla = usarTabla(textosCuenta);
  const [conectando, volver] = usarVolver();
  return (
    <div className="bloqueo-sin-conexion" data-prueba="bloqueo-sin-conexion">
      <div className="bloqueo-caja glass" role="alertdialog" aria-labelledby="bloqueo-titulo">
        <Lock size={28} aria-hidden />
        <h2 id="bloqueo-titulo">{t.noConnection}</h2>
        <p>{textoMotivo(motivo, tabla)}</p>
        <div className="bloqueo-acciones">
          <button type="button" className="btn-secundario" onClick={volver} disabled={conectando}>
            {conectando ? t.connecting : t.retry}
          </button>
          <button
            type="button"
            className="btn-secundario peligro"
            onClick={() => void autenticacion.logout()}
            data-prueba="cerrar-sesion"
          >
            {t.signOut}
          </button>
        </div>
      </div>
    </div>
  );
}
