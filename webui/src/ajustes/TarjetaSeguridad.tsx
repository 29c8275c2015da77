// The security card: two-step verification (its pieces in PiezasDosPasos), trusted devices, recent sign-ins.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { usarAjustes } from "../nucleo/ajustesApp";
import { textoError } from "../nucleo/puente";
import { fechaHora } from "../textos/formato";
import { usarTabla } from "../textos/idioma";
import { Boton } from "../ui/Acciones";
import { LineaError, Pista, Subtitulo, Tarjeta } from "../ui/Formulario";
import { Activacion, Gestion, VistaCodigos } from "./PiezasDosPasos";
import { nombrePais, type EstadoSeguridad, type SeguridadCuenta } from "./seguridadCuenta";
import { textosAjustes, type ClaveTextoAjustes } from "./textosAjustes";

const METODOS: Record<string, ClaveTextoAjustes> = {
  contrasena: "metodoContrasena",
  totp: "metodoTotp",
  recuperacion: "metodoRecuperacion",
  email: "metodoEmail",
  confianza: "metodoConfianza",
};

export function TarjetaSeguridad({
  api,
  sinConexion,
  qr,
}: {
  api: SeguridadCuenta;
  sinConexion: boolean;
  /** Draws a QR image of a text (the games area's encoder). */
  qr?: (texto: string) => ReactNode;
}) {
  const t = usarTabla(textosAjustes);
  const idioma = usarAjustes().language === "en" ? "en" : "es";
  const ingles = idioma === "en";
  const [estado, setEstado] = useState<EstadoSeguridad | null>(null);
  const [vuelta, setVuelta] = useState(0);
  const [error, setError] = useState<string | null>(null);
  // Each load starts without the last one's error: a reload, and coming back online.
  const [offlineAntes, setOfflineAntes] = useState(sinConexion);
  if (offlineAntes !== sinConexion) {
    setOfflineAntes(sinConexion);
    setError(null);
  }
  // Kept by the card, not the step that got them: they are shown once and must survive the page
  // going offline meanwhile.
  const [codigos, setCodigos] = useState<string[] | null>(null);
  const recargar = useCallback(() => {
    setError(null);
    setVuelta((v) => v + 1);
  }, []);
  useEffect(() => {
    if (sinConexion) return;
    let vigente = true;
    api.estado().then(
      (e) => {
        if (!vigente) return;
        setError(null);
        setEstado(e);
      },
      (e: unknown) => vigente && setError(textoError(e)),
    );
    return () => {
      vigente = false;
    };
  }, [api, sinConexion, vuelta]);

  const olvidar = (id?: string) => void api.olvidarDispositivo(id).then(recargar, () => {});
  const lugar = (codigo: string | null) => nombrePais(codigo, idioma, t.paisDesconocido);

  let cuerpo: ReactNode;
  if (codigos)
    cuerpo = (
      <VistaCodigos
        codigos={codigos}
        terminar={() => {
          setCodigos(null);
          recargar();
        }}
      />
    );
  else if (sinConexion) cuerpo = <Pista>{t.necesitaConexion}</Pista>;
  else if (error) cuerpo = <LineaError prueba="seguridad-carga" texto={error} />;
  else if (!estado) cuerpo = <Pista>{t.cargando}</Pista>;
  else
    cuerpo = (
      <>
        {(estado.disponible || estado.dosPasos.activa) && (
          <>
            <Subtitulo>{t.dosPasosTitulo}</Subtitulo>
            {estado.dosPasos.activa ? (
              <Gestion api={api} estado={estado} recargar={recargar} mostrarCodigos={setCodigos} />
            ) : (
              <Activacion api={api} mostrarCodigos={setCodigos} qr={qr} />
            )}
          </>
        )}
        {estado.dosPasos.activa && (
          <>
            <Subtitulo>{t.dispositivosTitulo}</Subtitulo>
            {estado.dispositivosConfianza.length === 0 ? (
              <Pista>{t.ninguno}</Pista>
            ) : (
              <>
                <ul className="seguridad-lista" data-prueba="dispositivos">
                  {estado.dispositivosConfianza.map((d) => (
                    <li key={d.id}>
                      {d.nombre} · {lugar(d.pais)} · {t.vence} {d.venceEn ? fechaHora(d.venceEn, ingles) : "—"}{" "}
                      <button type="button" className="enlace" onClick={() => olvidar(d.id)}>
                        {t.olvidar}
                      </button>
                    </li>
                  ))}
                </ul>
                <Boton prueba="olvidar-todos" alPulsar={() => olvidar()}>
                  {t.olvidarTodos}
                </Boton>
              </>
            )}
          </>
        )}
        <Subtitulo>{t.iniciosTitulo}</Subtitulo>
        {estado.inicios.length === 0 ? (
          <Pista>{t.sinRegistros}</Pista>
        ) : (
          <ul className="seguridad-lista" data-prueba="inicios">
            {estado.inicios.map((i) => (
              <li key={`${i.fecha}-${i.dispositivo}-${i.metodo}`}>
                {i.dispositivo} · {lugar(i.pais)} · {fechaHora(i.fecha, ingles)} (
                {METODOS[i.metodo] ? t[METODOS[i.metodo]] : i.metodo})
              </li>
            ))}
          </ul>
        )}
        <Pista>{t.seguridadCierre}</Pista>
      </>
    );
  return (
    <Tarjeta prueba="seguridad" titulo={t.seguridadTitulo}>
      {cuerpo}
    </Tarjeta>
  );
}
