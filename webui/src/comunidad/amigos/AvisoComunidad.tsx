// Why the user may not chat yet: an e-mail to confirm, or a suspension with its end and reason.
import { useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { fechaHora } from "../../textos/formato";
import { usarTabla } from "../../textos/idioma";
import { textosChat } from "../comun/textosChat";
import type { PerfilComunidad } from "../comun/tiposChat";
import { usarAccion } from "../comun/usarAccion";
import "../comun/comunidad.css";
import "./amigos.css";

export function AvisoComunidad({
  yo,
  recargar,
  reenviar,
}: {
  yo: PerfilComunidad | null;
  recargar(): Promise<void>;
  reenviar(): Promise<string>;
}) {
  const t = usarTabla(textosChat);
  const ingles = usarAjustes().language === "en";
  const [respuesta, setRespuesta] = useState<string | null>(null);
  const { error, hacer } = usarAccion();
  const aviso = error ?? respuesta;
  if (!yo) return null;
  if (!yo.emailVerificado)
    return (
      <div className="aviso-comunidad" data-prueba="aviso-verificar">
        <strong>{t.verifyTitle}</strong>
        <p>{t.verifyText}</p>
        <div className="botones-aviso">
          <button
            type="button"
            className="btn-secundario chico"
            data-prueba="reenviar-email"
            onClick={() => void hacer(async () => setRespuesta(await reenviar()))}
          >
            {t.resend}
          </button>
          <button
            type="button"
            className="btn-secundario chico"
            data-prueba="ya-confirme"
            onClick={() => void recargar()}
          >
            {t.iConfirmed}
          </button>
        </div>
        {aviso && <p className="pista">{aviso}</p>}
      </div>
    );
  if (yo.suspension)
    return (
      <div className="aviso-comunidad peligro" data-prueba="aviso-suspension">
        <strong>{t.suspended}</strong>
        <p>
          {yo.suspension.hasta ? `${t.until} ${fechaHora(yo.suspension.hasta, ingles)}` : t.noEnd}. {t.reason}:{" "}
          {yo.suspension.motivo || "—"}
        </p>
      </div>
    );
  return null;
}
