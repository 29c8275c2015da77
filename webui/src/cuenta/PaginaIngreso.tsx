import { useEffect } from "react";
import { usarTabla, usarTextos } from "../textos/idioma";
import { Marca } from "../ui/Marca";
import { DosPasos } from "./DosPasos";
import { ingreso, usarIngreso, usarMotivoSalida } from "./ingreso";
import { CabezaIngreso, Campo, CasillaTerminos, PieIngreso } from "./PiezasIngreso";
import { textosCuenta } from "./textosCuenta";
import "./cuenta.css";

/** The card shown while nobody is signed in: sign in, create an account, or ask for a reset link. */
export function PaginaIngreso() {
  const t = usarTextos();
  const tc = usarTabla(textosCuenta);
  const { modo, usuario, email, password, acepto, error, info, ocupado, desafio } = usarIngreso();
  const motivo = usarMotivoSalida();
  useEffect(() => () => ingreso.reiniciar(), []);

  if (desafio !== null) {
    return (
      <div className="ingreso-tarjeta glass" data-sin-arrastre data-prueba="ingreso-tarjeta">
        <Marca />
        <DosPasos desafio={desafio} volver={ingreso.volverDelDesafio} />
      </div>
    );
  }

  return (
    <div className="ingreso-tarjeta glass" data-sin-arrastre data-prueba="ingreso-tarjeta">
      <Marca />
      <form
        className="ingreso-form"
        onSubmit={(e) => {
          e.preventDefault();
          void ingreso.enviar();
        }}
        noValidate
        aria-busy={ocupado}
        data-prueba={`ingreso-${modo}`}
      >
        <CabezaIngreso modo={modo} />
        {motivo === "vencida" && (
          <p className="ingreso-aviso" role="status" data-prueba="ingreso-motivo">
            {tc.sessionExpired}
          </p>
        )}
        {modo === "register" && (
          <Campo campo="usuario" etiqueta={t.username} valor={usuario} autoComplete="username" bloqueado={ocupado} />
        )}
        <Campo
          campo="email"
          etiqueta={t.email}
          valor={email}
          tipo="email"
          autoComplete="email"
          autoFocus
          bloqueado={ocupado}
        />
        {modo !== "forgot" && (
          <Campo
            campo="password"
            etiqueta={t.password}
            valor={password}
            tipo="password"
            autoComplete={modo === "login" ? "current-password" : "new-password"}
            bloqueado={ocupado}
          />
        )}
        {modo === "login" && (
          <button type="button" className="ingreso-link ingreso-olvido" onClick={() => ingreso.cambiarModo("forgot")}>
            {t.forgotLink}
          </button>
        )}
        {modo === "register" && <CasillaTerminos acepto={acepto} bloqueado={ocupado} />}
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
        {!(modo === "forgot" && info) && (
          <button
            type="submit"
            className="btn-instalar ingreso-enviar"
            disabled={ocupado || (modo === "register" && !acepto)}
          >
            {modo === "login" ? t.login : modo === "register" ? t.register : t.forgotSend}
          </button>
        )}
        <PieIngreso modo={modo} />
      </form>
    </div>
  );
}
