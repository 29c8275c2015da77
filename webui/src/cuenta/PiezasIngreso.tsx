// The pieces of the sign-in card: the tabs or the reset title, a field, the terms box and the footer
// that switches between the forms.
import type { MouseEvent } from "react";
import { sitioWeb } from "../nucleo/config";
import { usarTextos } from "../textos/idioma";
import { abrirEnlace } from "../ui/enlaces";
import { ingreso, type CampoIngreso, type ModoIngreso } from "./ingreso";

export function CabezaIngreso({ modo }: { modo: ModoIngreso }) {
  const t = usarTextos();
  if (modo === "forgot") {
    return (
      <>
        <h2 className="ingreso-titulo">{t.forgotTitle}</h2>
        <p className="ingreso-pista">{t.forgotHint}</p>
      </>
    );
  }
  return (
    <div className="ingreso-pestanas" role="tablist">
      {(["login", "register"] as const).map((m) => (
        <button
          key={m}
          type="button"
          role="tab"
          aria-selected={modo === m}
          className={modo === m ? "ingreso-pestana activa" : "ingreso-pestana"}
          onClick={() => ingreso.cambiarModo(m)}
        >
          {m === "login" ? t.login : t.register}
        </button>
      ))}
    </div>
  );
}

export function Campo({
  campo,
  etiqueta,
  valor,
  tipo,
  autoComplete,
  autoFocus,
  bloqueado,
}: {
  campo: CampoIngreso;
  etiqueta: string;
  valor: string;
  tipo?: "email" | "password";
  autoComplete: string;
  autoFocus?: boolean;
  /** While an attempt is pending its answer belongs to what was sent; read-only keeps the focus. */
  bloqueado: boolean;
}) {
  return (
    <label className="ingreso-campo">
      <span>{etiqueta}</span>
      <input
        name={campo}
        type={tipo}
        value={valor}
        onChange={(e) => ingreso.escribir(campo, e.target.value)}
        autoComplete={autoComplete}
        autoFocus={autoFocus}
        readOnly={bloqueado}
      />
    </label>
  );
}

export function CasillaTerminos({ acepto, bloqueado }: { acepto: boolean; bloqueado: boolean }) {
  const t = usarTextos();
  const legal = (ruta: string) => (e: MouseEvent) => {
    e.preventDefault();
    abrirEnlace(`${sitioWeb()}${ruta}`);
  };
  return (
    <label className="ingreso-casilla">
      <input
        type="checkbox"
        name="acepto"
        checked={acepto}
        disabled={bloqueado}
        onChange={(e) => ingreso.aceptar(e.target.checked)}
      />
      <span>
        {t.acceptAge}{" "}
        <a href={`${sitioWeb()}/terminos`} onClick={legal("/terminos")}>
          {t.termsOfUse}
        </a>{" "}
        {t.and}{" "}
        <a href={`${sitioWeb()}/privacidad`} onClick={legal("/privacidad")}>
          {t.privacyPolicy}
        </a>
        .
      </span>
    </label>
  );
}

export function PieIngreso({ modo }: { modo: ModoIngreso }) {
  const t = usarTextos();
  return (
    <div className="ingreso-pie">
      {modo === "login" && (
        <>
          <span>{t.noAccount}</span>
          <button type="button" className="ingreso-link" onClick={() => ingreso.cambiarModo("register")}>
            {t.register}
          </button>
        </>
      )}
      {modo === "register" && (
        <>
          <span>{t.haveAccount}</span>
          <button type="button" className="ingreso-link" onClick={() => ingreso.cambiarModo("login")}>
            {t.login}
          </button>
        </>
      )}
      {modo === "forgot" && (
        <button type="button" className="ingreso-link" onClick={() => ingreso.cambiarModo("login")}>
          {t.backToLogin}
        </button>
      )}
    </div>
  );
}
