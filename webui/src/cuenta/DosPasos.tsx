import { useState, type FormEvent } from "react";
import { autenticacion } from "./api";
import type { CamposCodigo } from "./autenticacion";
import { usarTabla } from "../textos/idioma";
import { textosCuenta } from "./textosCuenta";

type Modo = "app" | "email" | "recuperacion";

const mensajeDe = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The second step of a sign-in: a code from the app, from a mail, or a recovery code. */
export function DosPasos({ desafio, volver }: { desafio: string; volver: () => void }) {
  const t = usarTabla(textosCuenta);
  const [modo, setModo] = useState<Modo>("app");
  const [codigo, setCodigo] = useState("");
  const [confiar, setConfiar] = useState(false);
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");
  const [ocupado, setOcupado] = useState(false);

  const recuperacion = modo === "recuperacion";
  const listo = recuperacion ? codigo.trim().length >= 10 : /^\d{6}$/.test(codigo);

  function cambiarModo(nuevo: Modo) {
    setModo(nuevo);
    setCodigo("");
    setError("");
    setInfo("");
  }

  function escribir(valor: string) {
    setCodigo(recuperacion ? valor.slice(0, 20) : valor.replace(/\D/g, "").slice(0, 6));
  }

  async function verificar(e: FormEvent) {
    e.preventDefault();
    if (!listo || ocupado) return;
    const campos: CamposCodigo =
      modo === "app" ? { codigo } : modo === "email" ? { codigoEmail: codigo } : { recuperacion: codigo.trim() };
    setError("");
    setOcupado(true);
    try {
      await autenticacion.verificarDosPasos(desafio, campos, confiar);
    } catch (err) {
      setError(mensajeDe(err));
      setOcupado(false);
    }
  }

  async function pedirPorEmail() {
    setError("");
    setOcupado(true);
    try {
      const mensaje = await autenticacion.codigoPorEmail(desafio);
      cambiarModo("email");
      setInfo(mensaje);
    } catch (err) {
      setError(mensajeDe(err));
    } finally {
      setOcupado(false);
    }
  }

  const pistas: Record<Modo, string> = {
    app: t.codeFromApp,
    email: t.codeFromEmail,
    recuperacion: t.codeFromRecovery,
  };

  return (
    <form className="ingreso-form" onSubmit={verificar} noValidate data-prueba="dos-pasos">
      <h2 className="ingreso-titulo">{t.twoStepVerification}</h2>
      <p className="ingreso-pista">{pistas[modo]}</p>
      <label className="ingreso-campo">
        <span>{recuperacion ? t.recoveryCode : t.code}</span>
        <input
          name="codigo"
          value={codigo}
          onChange={(e) => escribir(e.target.value)}
          readOnly={ocupado}
          inputMode={recuperacion ? "text" : "numeric"}
          placeholder={recuperacion ? "XXXXX-XXXXX" : "123456"}
          autoComplete="one-time-code"
          autoFocus
          key={modo}
        />
      </label>
      <label className="ingreso-casilla">
        <input
          type="checkbox"
          name="confiar"
          checked={confiar}
          disabled={ocupado}
          onChange={(e) => setConfiar(e.target.checked)}
        />
        <span>{t.trustPc30Days}</span>
      </label>
      {error && (
        <p className="ingreso-error" role="alert" data-prueba="ingreso-error">
          {error}
        </p>
      )}
      {info && (
        <p className="ingreso-info" data-prueba="ingreso-info">
          {info}
        </p>
      )}
      <button
        type="submit"
        className="btn-instalar ingreso-enviar"
        disabled={ocupado || !listo}
        data-prueba="verificar-codigo"
      >
        {t.verify}
      </button>
      <div className="ingreso-enlaces">
        {modo !== "app" && (
          <button type="button" className="ingreso-link" onClick={() => cambiarModo("app")}>
            {t.useAppCode}
          </button>
        )}
        {!recuperacion && (
          <button
            type="button"
            className="ingreso-link"
            onClick={() => cambiarModo("recuperacion")}
            data-prueba="usar-recuperacion"
          >
            {t.useRecoveryCode}
          </button>
        )}
        <button
          type="button"
          className="ingreso-link"
          onClick={() => void pedirPorEmail()}
          disabled={ocupado}
          data-prueba="codigo-por-email"
        >
          {t.emailMeCode}
        </button>
        <button type="button" className="ingreso-link" onClick={volver}>
          {t.back}
        </button>
      </div>
    </form>
  );
}
