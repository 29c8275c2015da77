import { Lock, WifiOff } from "lucide-react";
import { useState } from "react";
import { autenticacion, conectividad, usarSinConexionManual } from "./api";
import { textoMotivo } from "./modoSinConexion";
import type { MotivoPase } from "./sinConexion";
import { usarElegir, usarTabla } from "../textos/idioma";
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
  const x = usarElegir();
  const manual = usarSinConexionManual();
  const [conectando, volver] = usarVolver();
  return (
    <div className="barra-sin-conexion" role="status" data-prueba="barra-sin-conexion">
      <WifiOff size={16} aria-hidden />
      <span className="barra-sin-conexion-texto">
        <strong>{x("Modo sin conexión", "Offline mode")}</strong>
        {" · "}
        {x(
          "Solo los juegos instalados, en sus modos locales. Los logros y las horas se guardan y se suman al volver Internet.",
          "Installed games, local modes only. Achievements and play time are saved and added when you are back online.",
        )}
        {dias !== null && ` ${x(`Vale ${dias} día(s) más.`, `Valid for ${dias} more day(s).`)}`}
      </span>
      <button
        type="button"
        className="btn-secundario"
        onClick={volver}
        disabled={conectando}
        data-prueba="barra-volver"
      >
        {conectando
          ? x("Conectando…", "Connecting…")
          : manual
            ? x("Volver a conectarse", "Go online")
            : x("Reintentar", "Retry")}
      </button>
    </div>
  );
}

/** Covers the content while offline without a valid pass. */
export function BloqueoSinConexion({ motivo }: { motivo: MotivoPase }) {
  const x = usarElegir();
  const tabla = usarTabla(textosCuenta);
  const [conectando, volver] = usarVolver();
  return (
    <div className="bloqueo-sin-conexion" data-prueba="bloqueo-sin-conexion">
      <div className="bloqueo-caja glass" role="alertdialog" aria-labelledby="bloqueo-titulo">
        <Lock size={28} aria-hidden />
        <h2 id="bloqueo-titulo">{x("Sin conexión", "No connection")}</h2>
        <p>{textoMotivo(motivo, tabla)}</p>
        <div className="bloqueo-acciones">
          <button type="button" className="btn-secundario" onClick={volver} disabled={conectando}>
            {conectando ? x("Conectando…", "Connecting…") : x("Reintentar", "Retry")}
          </button>
          <button
            type="button"
            className="btn-secundario peligro"
            onClick={() => void autenticacion.logout()}
            data-prueba="cerrar-sesion"
          >
            {x("Cerrar sesión", "Sign out")}
          </button>
        </div>
      </div>
    </div>
  );
}
