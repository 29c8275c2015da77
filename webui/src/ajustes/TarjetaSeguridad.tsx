// The security card: two-step verification (setup and management), trusted devices, recent sign-ins.
import { Component, useCallback, useEffect, useState, type ReactNode } from "react";
import { usarAjustes } from "../nucleo/ajustesApp";
import { fechaHora } from "../textos/formato";
import { rellenar, usarTabla } from "../textos/idioma";
import { Casilla, LineaError, Pista, Subtitulo, Tarjeta } from "../ui/Formulario";
import { enGrupos, nombrePais, textoCodigos, type EstadoSeguridad, type SeguridadCuenta } from "./seguridadCuenta";
import { textosAjustes, type ClaveTextoAjustes } from "./textosAjustes";

const mensaje = (e: unknown) => (e instanceof Error ? e.message : String(e));
const soloSeis = (v: string) => v.replace(/\D/g, "").slice(0, 6);

const METODOS: Record<string, ClaveTextoAjustes> = {
  contrasena: "metodoContrasena",
  totp: "metodoTotp",
  recuperacion: "metodoRecuperacion",
  email: "metodoEmail",
  confianza: "metodoConfianza",
};

/** A drawing that fails shows nothing. */
class SinFallo extends Component<{ children: ReactNode }, { fallo: boolean }> {
  state = { fallo: false };
  static getDerivedStateFromError() {
    return { fallo: true };
  }
  render() {
    return this.state.fallo ? null : this.props.children;
  }
}

/** Runs one server step: busy, the error line cleared first and a failure's message shown in it. */
const usarPaso = function usePaso() {
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const correr = async (paso: () => Promise<void>) => {
    setOcupado(true);
    setError(null);
    try {
      await paso();
    } catch (e) {
      setError(mensaje(e));
    } finally {
      setOcupado(false);
    }
  };
  return { ocupado, error, correr, limpiar: () => setError(null) };
};

function VistaCodigos({ codigos, terminar }: { codigos: string[]; terminar: () => void }) {
  const t = usarTabla(textosAjustes);
  const [guardados, setGuardados] = useState(false);
  const [copia, setCopia] = useState<"ok" | "fallo" | null>(null);
  return (
    <div className="seguridad-codigos" data-prueba="codigos-recuperacion">
      <p className="ajustes-ok">{t.listoDosPasos}</p>
      <Pista>{t.guardaCodigos}</Pista>
      <ul className="seguridad-lista-codigos">
        {codigos.map((c) => (
          <li key={c}>{c}</li>
        ))}
      </ul>
      <div className="ajustes-fila">
        <button
          type="button"
          className="btn-secundario"
          data-prueba="codigos-copiar"
          onClick={() =>
            void navigator.clipboard.writeText(textoCodigos(t.codigosRecuperacion, codigos)).then(
              () => setCopia("ok"),
              () => setCopia("fallo"),
            )
          }
        >
          {copia === "ok" ? t.copiados : t.copiar}
        </button>
        <Casilla prueba="codigos-guardados" texto={t.yaLosGuarde} marcada={guardados} cambiar={setGuardados} />
        <button
          type="button"
          className="btn-secundario"
          data-prueba="codigos-terminar"
          disabled={!guardados}
          onClick={terminar}
        >
          {t.terminar}
        </button>
      </div>
      <LineaError prueba="codigos-no-copiados" texto={copia === "fallo" ? t.noSeCopiaron : null} />
    </div>
  );
}

function CampoCodigoApp({ valor, cambiar }: { valor: string; cambiar: (v: string) => void }) {
  const t = usarTabla(textosAjustes);
  return (
    <input
      className="ajustes-campo"
      inputMode="numeric"
      autoComplete="one-time-code"
      maxLength={6}
      placeholder="123456"
      aria-label={t.codigoApp}
      data-prueba="codigo-app"
      value={valor}
      onChange={(e) => cambiar(soloSeis(e.target.value))}
    />
  );
}

function Activacion({
  api,
  mostrarCodigos,
  qr,
}: {
  api: SeguridadCuenta;
  mostrarCodigos: (codigos: string[]) => void;
  qr?: (texto: string) => ReactNode;
}) {
  const t = usarTabla(textosAjustes);
  const [paso, setPaso] = useState<"inicio" | "clave" | "qr">("inicio");
  const [clave, setClave] = useState("");
  const [codigo, setCodigo] = useState("");
  const [inicio, setInicio] = useState<{ uri: string; secreto: string } | null>(null);
  const { ocupado, error, correr } = usarPaso();
  return (
    <div className="seguridad-activar">
      <Pista>{t.dosPasosPista}</Pista>
      {paso === "inicio" && (
        <button
          type="button"
          className="btn-secundario"
          data-prueba="activar-dos-pasos"
          onClick={() => setPaso("clave")}
        >
          {t.activarDosPasos}
        </button>
      )}
      {paso === "clave" && (
        <form
          className="ajustes-fila"
          onSubmit={(e) => {
            e.preventDefault();
            if (clave)
              void correr(async () => {
                setInicio(await api.iniciar(clave));
                setClave("");
                setPaso("qr");
              });
          }}
        >
          <input
            type="password"
            className="ajustes-campo"
            autoFocus
            placeholder={t.tuContrasena}
            aria-label={t.tuContrasena}
            data-prueba="dos-pasos-clave"
            value={clave}
            onChange={(e) => setClave(e.target.value)}
          />
          <button
            type="submit"
            className="btn-secundario"
            data-prueba="dos-pasos-continuar"
            disabled={ocupado || !clave}
          >
            {t.continuar}
          </button>
        </form>
      )}
      {paso === "qr" && inicio && (
        <form
          className="seguridad-qr"
          onSubmit={(e) => {
            e.preventDefault();
            if (codigo.length === 6)
              void correr(async () => {
                const codigos = await api.confirmar(codigo);
                setInicio(null);
                mostrarCodigos(codigos);
              });
          }}
        >
          <ol>
            <li>{t.pasoApp}</li>
            <li>{t.pasoEscanear}</li>
            <li>{t.pasoCodigo}</li>
          </ol>
          {qr && (
            <SinFallo>
              <div role="img" aria-label={t.qrNombre} data-prueba="dos-pasos-qr">
                {qr(inicio.uri)}
              </div>
            </SinFallo>
          )}
          <Pista>
            {t.sinEscanear}
            <code data-prueba="dos-pasos-secreto">{enGrupos(inicio.secreto)}</code>
          </Pista>
          <div className="ajustes-fila">
            <CampoCodigoApp valor={codigo} cambiar={setCodigo} />
            <button
              type="submit"
              className="btn-secundario"
              data-prueba="dos-pasos-activar"
              disabled={ocupado || codigo.length !== 6}
            >
              {t.activar}
            </button>
          </div>
          <Pista>{t.qrVence}</Pista>
        </form>
      )}
      <LineaError prueba="seguridad-error" texto={error} />
    </div>
  );
}

function Gestion({
  api,
  estado,
  recargar,
  mostrarCodigos,
}: {
  api: SeguridadCuenta;
  estado: EstadoSeguridad;
  recargar: () => void;
  mostrarCodigos: (codigos: string[]) => void;
}) {
  const t = usarTabla(textosAjustes);
  const ingles = usarAjustes().language === "en";
  const [modo, setModo] = useState<"nada" | "codigos" | "desactivar">("nada");
  const [clave, setClave] = useState("");
  const [codigo, setCodigo] = useState("");
  const [conRecuperacion, setConRecuperacion] = useState(false);
  const { ocupado, error, correr, limpiar } = usarPaso();
  const { activadaEn, codigosRestantes } = estado.dosPasos;
  const cancelar = () => {
    setModo("nada");
    setClave("");
    setCodigo("");
    setConRecuperacion(false);
    limpiar();
  };
  return (
    <div className="seguridad-gestion">
      <p data-prueba="dos-pasos-activa">
        {t.activaDesde} {activadaEn ? fechaHora(activadaEn, ingles) : "—"}
      </p>
      <p data-prueba="codigos-restantes">
        {rellenar(t.teQuedan, { n: codigosRestantes })}
        {codigosRestantes <= 3 && ` ${t.convieneNuevos}`}
      </p>
      {modo === "nada" ? (
        <div className="ajustes-fila">
          <button
            type="button"
            className="btn-secundario"
            data-prueba="generar-codigos"
            onClick={() => setModo("codigos")}
          >
            {t.generarNuevos}
          </button>
          <button
            type="button"
            className="btn-secundario peligro"
            data-prueba="desactivar-dos-pasos"
            onClick={() => setModo("desactivar")}
          >
            {t.desactivar}
          </button>
        </div>
      ) : (
        <form
          className="seguridad-formulario"
          onSubmit={(e) => {
            e.preventDefault();
            if (!clave || !codigo) return;
            void correr(async () => {
              if (modo === "codigos") {
                mostrarCodigos(await api.codigosNuevos(clave, codigo));
                return;
              }
              await api.desactivar(clave, conRecuperacion ? { recuperacion: codigo.trim() } : { codigo });
              cancelar();
              recargar();
            });
          }}
        >
          <Pista>{modo === "codigos" ? t.codigosAnteriores : t.desactivarPista}</Pista>
          <input
            type="password"
            className="ajustes-campo"
            placeholder={t.tuContrasena}
            aria-label={t.tuContrasena}
            data-prueba="gestion-clave"
            value={clave}
            onChange={(e) => setClave(e.target.value)}
          />
          {conRecuperacion ? (
            <input
              className="ajustes-campo"
              maxLength={20}
              placeholder={t.codigoRecuperacion}
              aria-label={t.codigoRecuperacion}
              data-prueba="codigo-recuperacion"
              value={codigo}
              onChange={(e) => setCodigo(e.target.value)}
            />
          ) : (
            <CampoCodigoApp valor={codigo} cambiar={setCodigo} />
          )}
          {modo === "desactivar" && (
            <button
              type="button"
              className="enlace"
              data-prueba="alternar-recuperacion"
              onClick={() => {
                setConRecuperacion(!conRecuperacion);
                setCodigo("");
              }}
            >
              {conRecuperacion ? t.usarCodigoApp : t.sinCelular}
            </button>
          )}
          <LineaError prueba="seguridad-error" texto={error} />
          <div className="ajustes-fila">
            <button
              type="submit"
              className={`btn-secundario${modo === "desactivar" ? " peligro" : ""}`}
              data-prueba="gestion-enviar"
              disabled={ocupado || !clave || !codigo}
            >
              {modo === "codigos" ? t.generar : t.desactivar}
            </button>
            <button type="button" className="btn-secundario" onClick={cancelar}>
              {t.cancelar}
            </button>
          </div>
        </form>
      )}
    </div>
  );
}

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
      (e: unknown) => vigente && setError(mensaje(e)),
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
                <button type="button" className="btn-secundario" data-prueba="olvidar-todos" onClick={() => olvidar()}>
                  {t.olvidarTodos}
                </button>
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
