import { KeyRound } from "lucide-react";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { usarTabla } from "../textos/idioma";
import { sesionActual } from "./api";
import { textosCuenta } from "./textosCuenta";
import "./cuenta.css";

/** The one notice that the session lives only in memory, with a Retry that asks the keyring again. */
export function AvisoSesionSinGuardar() {
  const t = usarTabla(textosCuenta);
  const { sinGuardar, reintentando } = usarAlmacen(sesionActual.alCambiarGuardado, sesionActual.guardado);
  if (!sinGuardar) return null;
  return (
    <div className="aviso-sesion-sin-guardar" role="status" data-prueba="aviso-sesion-sin-guardar">
      <KeyRound size={16} aria-hidden />
      <span className="aviso-sesion-sin-guardar-texto">
        <strong>{t.sessionNotSaved}</strong>
        {" · "}
        {t.sessionNotSavedHint}
      </span>
      <button
        type="button"
        className="btn-secundario"
        onClick={() => void sesionActual.reintentarGuardar()}
        disabled={reintentando}
        data-prueba="aviso-sesion-reintentar"
      >
        {reintentando ? t.keyringWaiting : t.retry}
      </button>
    </div>
  );
}
