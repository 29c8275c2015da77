// The profile and account cards: who is signed in, the e-mail check, sign-out and the account's deletion.
import { useEffect, useState } from "react";
import { autenticacion } from "../cuenta/api";
import type { Usuario } from "../cuenta/sesion";
import { textoError } from "../nucleo/puente";
import { usarTabla } from "../textos/idioma";
import { Boton, CancelarConfirmar } from "../ui/Acciones";
import { Dialogo } from "../ui/Dialogo";
import { FotoUsuario } from "../ui/FotoUsuario";
import { Casilla, LineaError, Pista, Tarjeta } from "../ui/Formulario";
import { CampoClave, EnlacesLegales } from "./PiezasAjustes";
import { textosAjustes } from "./textosAjustes";

export function TarjetaPerfil({ usuario, abrirAvatar }: { usuario: Usuario; abrirAvatar?: () => void }) {
  const t = usarTabla(textosAjustes);
  const tipo = !usuario.avatar ? t.fotoPredeterminada : usuario.avatar.propia ? t.fotoPropia : t.fotoGaleria;
  return (
    <Tarjeta prueba="perfil" titulo={t.perfilTitulo}>
      <div className="ajustes-fila">
        {abrirAvatar ? (
          <button type="button" className="ajustes-foto" title={t.cambiarFoto} onClick={abrirAvatar}>
            <FotoUsuario foto={usuario.avatar} grande />
          </button>
        ) : (
          <FotoUsuario foto={usuario.avatar} grande />
        )}
        <div>
          <strong data-prueba="perfil-nombre">{usuario.username}</strong>
          <Pista>
            <span data-prueba="perfil-tipo-foto">{tipo}</span>
          </Pista>
          {abrirAvatar && <Boton alPulsar={abrirAvatar}>{t.cambiarFoto}</Boton>}
        </div>
      </div>
    </Tarjeta>
  );
}

function DialogoBorrarCuenta({ cerrar }: { cerrar: () => void }) {
  const t = usarTabla(textosAjustes);
  const [entiendo, setEntiendo] = useState(false);
  const [clave, setClave] = useState("");
  const [borrando, setBorrando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const listo = entiendo && clave !== "" && !borrando;
  async function borrar() {
    if (!listo) return;
    setBorrando(true);
    setError(null);
    try {
      await autenticacion.deleteAccount(clave);
    } catch (e) {
      setError(textoError(e));
      setBorrando(false);
    }
  }
  return (
    <Dialogo
      titulo={t.borrarPregunta}
      cerrar={() => !borrando && cerrar()}
      acciones={
        <CancelarConfirmar
          textos={[t.cancelar, borrando ? t.borrando : t.borrarParaSiempre]}
          pruebas={[undefined, "borrar-cuenta-confirmar"]}
          ocupado={borrando}
          listo={listo}
          cancelar={cerrar}
          confirmar={() => void borrar()}
        />
      }
    >
      <p>{t.borrarTexto}</p>
      <Pista>{t.borrarPista}</Pista>
      <Casilla prueba="borrar-cuenta-entiendo" texto={t.borrarEntiendo} marcada={entiendo} cambiar={setEntiendo} />
      <CampoClave
        prueba="borrar-cuenta-clave"
        etiqueta={t.contrasena}
        valor={clave}
        cambiar={setClave}
        alEnter={() => void borrar()}
      />
      <LineaError prueba="borrar-cuenta-error" texto={error} />
    </Dialogo>
  );
}

export function TarjetaCuenta({ usuario }: { usuario: Usuario }) {
  const t = usarTabla(textosAjustes);
  const [enviando, setEnviando] = useState(false);
  const [respuesta, setRespuesta] = useState<{ texto: string; fallo: boolean } | null>(null);
  const [borrar, setBorrar] = useState(false);
  useEffect(() => {
    void autenticacion.refreshMe();
  }, []);
  async function reenviar() {
    setEnviando(true);
    try {
      setRespuesta({ texto: await autenticacion.resendVerification(), fallo: false });
    } catch (e) {
      setRespuesta({ texto: textoError(e), fallo: true });
    } finally {
      setEnviando(false);
    }
  }
  return (
    <Tarjeta prueba="cuenta" titulo={t.cuentaTitulo}>
      <div className="ajustes-fila">
        <FotoUsuario foto={usuario.avatar} />
        <div className="ajustes-cuenta-datos">
          <strong>{usuario.username}</strong>
          <Pista>{usuario.email}</Pista>
        </div>
        <Boton prueba="cerrar-sesion" alPulsar={() => void autenticacion.logout()}>
          {t.cerrarSesion}
        </Boton>
      </div>
      {usuario.emailVerified === false ? (
        <div className="ajustes-aviso" data-prueba="email-sin-confirmar">
          <p>{t.emailSinConfirmar}</p>
          <div className="ajustes-fila">
            <Boton prueba="reenviar-link" desactivado={enviando} alPulsar={() => void reenviar()}>
              {enviando ? t.enviando : t.reenviarLink}
            </Boton>
            <Boton alPulsar={() => void autenticacion.refreshMe()}>{t.yaConfirme}</Boton>
          </div>
          {respuesta &&
            (respuesta.fallo ? (
              <LineaError prueba="reenviar-respuesta" texto={respuesta.texto} />
            ) : (
              <Pista>{respuesta.texto}</Pista>
            ))}
        </div>
      ) : (
        <p className="ajustes-ok" data-prueba="email-confirmado">
          {t.emailConfirmado}
        </p>
      )}
      <EnlacesLegales />
      <div className="ajustes-peligro">
        <h3 className="opciones-subtitulo">{t.borrarCuenta}</h3>
        <Pista>{t.borrarCuentaPista}</Pista>
        <Boton prueba="borrar-cuenta" peligro alPulsar={() => setBorrar(true)}>
          {t.borrarCuenta}
        </Boton>
      </div>
      {borrar && <DialogoBorrarCuenta cerrar={() => setBorrar(false)} />}
    </Tarjeta>
  );
}
