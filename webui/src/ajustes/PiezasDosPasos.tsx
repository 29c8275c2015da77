// The two-step verification pieces of the security card: turning it on (password, QR, first code), managing
// it once on (new recovery codes, turning it off) and the recovery codes shown once.
import { Component, useState, type ReactNode } from "react";
import { usarAjustes } from "../nucleo/ajustesApp";
import { textoError } from "../nucleo/puente";
import { fechaHora } from "../textos/formato";
import { rellenar, usarTabla } from "../textos/idioma";
import { Boton } from "../ui/Acciones";
import { Casilla, LineaError, Pista } from "../ui/Formulario";
import { CampoClave } from "./PiezasAjustes";
import { enGrupos, textoCodigos, type EstadoSeguridad, type SeguridadCuenta } from "./seguridadCuenta";
import { textosAjustes } from "./textosAjustes";

const soloSeis = (v: string) => v.replace(/\D/g, "").slice(0, 6);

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
      setError(textoError(e));
    } finally {
      setOcupado(false);
    }
  };
  return { ocupado, error, correr, limpiar: () => setError(null) };
};

export function VistaCodigos({ codigos, terminar }: { codigos: string[]; terminar: () => void }) {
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
        <Boton
          prueba="codigos-copiar"
          alPulsar={() =>
            void navigator.clipboard.writeText(textoCodigos(t.codigosRecuperacion, codigos)).then(
              () => setCopia("ok"),
              () => setCopia("fallo"),
            )
          }
        >
          {copia === "ok" ? t.copiados : t.copiar}
        </Boton>
        <Casilla prueba="codigos-guardados" texto={t.yaLosGuarde} marcada={guardados} cambiar={setGuardados} />
        <Boton prueba="codigos-terminar" desactivado={!guardados} alPulsar={terminar}>
          {t.terminar}
        </Boton>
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

export function Activacion({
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
        <Boton prueba="activar-dos-pasos" alPulsar={() => setPaso("clave")}>
          {t.activarDosPasos}
        </Boton>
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
          <CampoClave prueba="dos-pasos-clave" etiqueta={t.tuContrasena} valor={clave} cambiar={setClave} autoFoco />
          <Boton prueba="dos-pasos-continuar" enviar desactivado={ocupado || !clave}>
            {t.continuar}
          </Boton>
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
            <Boton prueba="dos-pasos-activar" enviar desactivado={ocupado || codigo.length !== 6}>
              {t.activar}
            </Boton>
          </div>
          <Pista>{t.qrVence}</Pista>
        </form>
      )}
      <LineaError prueba="seguridad-error" texto={error} />
    </div>
  );
}

export function Gestion({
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
          <Boton prueba="generar-codigos" alPulsar={() => setModo("codigos")}>
            {t.generarNuevos}
          </Boton>
          <Boton prueba="desactivar-dos-pasos" peligro alPulsar={() => setModo("desactivar")}>
            {t.desactivar}
          </Boton>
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
          <CampoClave prueba="gestion-clave" etiqueta={t.tuContrasena} valor={clave} cambiar={setClave} />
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
            <Boton
              prueba="gestion-enviar"
              enviar
              peligro={modo === "desactivar"}
              desactivado={ocupado || !clave || !codigo}
            >
              {modo === "codigos" ? t.generar : t.desactivar}
            </Boton>
            <Boton alPulsar={cancelar}>{t.cancelar}</Boton>
          </div>
        </form>
      )}
    </div>
  );
}
