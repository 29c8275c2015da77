import { useState, type FormEvent, type MouseEvent } from "react";
import { sitioWeb } from "../nucleo/config";
import { usarTextos } from "../textos/idioma";
import { abrirEnlace } from "../ui/enlaces";
import { Marca } from "../ui/Marca";
import { autenticacion, DesafioDosPasos } from "./api";
import { DosPasos } from "./DosPasos";
import "./cuenta.css";

type Modo = "login" | "register" | "forgot";

/** The card shown while nobody is signed in: sign in, create an account, or ask for a reset link. */
export function PaginaIngreso() {
  const t = usarTextos();
  const [modo, setModo] = useState<Modo>("login");
  const [usuario, setUsuario] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [acepto, setAcepto] = useState(false);
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");
  const [ocupado, setOcupado] = useState(false);
  const [desafio, setDesafio] = useState<string | null>(null);

  function cambiarModo(nuevo: Modo) {
    setModo(nuevo);
    setError("");
    setInfo("");
  }

  async function enviar(e: FormEvent) {
    e.preventDefault();
    if (ocupado) return;
    setError("");
    setInfo("");
    setOcupado(true);
    try {
      if (modo === "login") await autenticacion.login(email, password);
      else if (modo === "register") await autenticacion.register(usuario, email, password, acepto);
      else setInfo(await autenticacion.forgotPassword(email));
    } catch (err) {
      if (err instanceof DesafioDosPasos) setDesafio(err.desafio);
      else setError(err instanceof Error ? err.message : String(err));
    } finally {
      setOcupado(false);
    }
  }

  const legal = (ruta: string) => (e: MouseEvent) => {
    e.preventDefault();
    abrirEnlace(`${sitioWeb()}${ruta}`);
  };

  if (desafio !== null) {
    return (
      <div className="ingreso-tarjeta glass" data-sin-arrastre>
        <Marca />
        <DosPasos
          desafio={desafio}
          volver={() => {
            setDesafio(null);
            setPassword("");
          }}
        />
      </div>
    );
  }

  return (
    <div className="ingreso-tarjeta glass" data-sin-arrastre>
      <Marca />
      <form className="ingreso-form" onSubmit={enviar} noValidate data-prueba={`ingreso-${modo}`}>
        {modo === "forgot" ? (
          <>
            <h2 className="ingreso-titulo">{t.forgotTitle}</h2>
            <p className="ingreso-pista">{t.forgotHint}</p>
          </>
        ) : (
          <div className="ingreso-pestanas" role="tablist">
            {(["login", "register"] as const).map((m) => (
              <button
                key={m}
                type="button"
                role="tab"
                aria-selected={modo === m}
                className={modo === m ? "ingreso-pestana activa" : "ingreso-pestana"}
                onClick={() => cambiarModo(m)}
              >
                {m === "login" ? t.login : t.register}
              </button>
            ))}
          </div>
        )}
        {modo === "register" && (
          <label className="ingreso-campo">
            <span>{t.username}</span>
            <input
              name="usuario"
              value={usuario}
              onChange={(e) => setUsuario(e.target.value)}
              autoComplete="username"
            />
          </label>
        )}
        <label className="ingreso-campo">
          <span>{t.email}</span>
          <input
            name="email"
            type="email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            autoComplete="email"
            autoFocus
          />
        </label>
        {modo !== "forgot" && (
          <label className="ingreso-campo">
            <span>{t.password}</span>
            <input
              name="password"
              type="password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              autoComplete={modo === "login" ? "current-password" : "new-password"}
            />
          </label>
        )}
        {modo === "login" && (
          <button type="button" className="ingreso-link ingreso-olvido" onClick={() => cambiarModo("forgot")}>
            {t.forgotLink}
          </button>
        )}
        {modo === "register" && (
          <label className="ingreso-casilla">
            <input type="checkbox" name="acepto" checked={acepto} onChange={(e) => setAcepto(e.target.checked)} />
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
        )}
        {error && (
          <p className="ingreso-error" role="alert">
            {error}
          </p>
        )}
        {info && <p className="ingreso-info">{info}</p>}
        {!(modo === "forgot" && info) && (
          <button
            type="submit"
            className="btn-instalar ingreso-enviar"
            disabled={ocupado || (modo === "register" && !acepto)}
          >
            {modo === "login" ? t.login : modo === "register" ? t.register : t.forgotSend}
          </button>
        )}
        <div className="ingreso-pie">
          {modo === "login" && (
            <>
              <span>{t.noAccount}</span>
              <button type="button" className="ingreso-link" onClick={() => cambiarModo("register")}>
                {t.register}
              </button>
            </>
          )}
          {modo === "register" && (
            <>
              <span>{t.haveAccount}</span>
              <button type="button" className="ingreso-link" onClick={() => cambiarModo("login")}>
                {t.login}
              </button>
            </>
          )}
          {modo === "forgot" && (
            <button type="button" className="ingreso-link" onClick={() => cambiarModo("login")}>
              {t.backToLogin}
            </button>
          )}
        </div>
      </form>
    </div>
  );
}
