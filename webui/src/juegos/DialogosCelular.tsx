// What this computer shows of the phone's requests: the open question (trust this phone, or confirm
// this install) and the stack of installs started for a trusted phone.
import { Smartphone, X } from "lucide-react";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { formatoTamano } from "../textos/formato";
import { rellenar, usarTabla } from "../textos/idioma";
import { Dialogo } from "../ui/Dialogo";
import { pedidosCelular } from "./servicios";
import { textosJuegos } from "./textosJuegos";

function Negrita({ texto, valores }: { texto: string; valores: Record<string, string> }) {
  // The names in bold: the template is cut at each {name} it holds.
  const partes = texto.split(/(\{[a-z]+\})/g);
  return (
    <>
      {partes.map((p, i) => {
        const clave = /^\{([a-z]+)\}$/.exec(p)?.[1];
        if (!clave) return p;
        const valor = valores[clave] ?? "";
        return clave === "nombre" || clave === "title" ? <strong key={i}>{valor}</strong> : valor;
      })}
    </>
  );
}

export function PreguntaCelular() {
  const tj = usarTabla(textosJuegos);
  const q = usarAlmacen(pedidosCelular.subscribePregunta, pedidosCelular.pregunta);
  if (!q) return null;
  const size = q.game.sizeBytes > 0 ? ` (${formatoTamano(q.game.sizeBytes)})` : "";
  const confiar = q.tipo === "confiar";
  return (
    <Dialogo
      titulo={confiar ? tj.trustPhoneTitle : tj.phoneRequestTitle}
      cerrar={() => pedidosCelular.rechazar()}
      acciones={
        <>
          <button
            type="button"
            className="btn-secundario"
            onClick={() => pedidosCelular.rechazar()}
            data-prueba="celular-rechazar"
          >
            {confiar ? tj.decline : tj.no}
          </button>
          <button
            type="button"
            className="btn-instalar"
            onClick={() => void pedidosCelular.aceptar()}
            data-prueba="celular-aceptar"
          >
            {confiar ? tj.trust : tj.install}
          </button>
        </>
      }
    >
      <p data-prueba="celular-texto">
        <Negrita
          texto={confiar ? tj.trustPhoneText : tj.confirmPhoneText}
          valores={{
            nombre: q.celular?.nombre ?? "",
            title: q.game.title,
            size,
            jam: q.versionJam ? tj.jamVersionSuffix : "",
          }}
        />
      </p>
      <p className="tenue">{confiar ? tj.trustPhoneHint : tj.confirmPhoneHint}</p>
    </Dialogo>
  );
}

export function AvisosCelular() {
  const tj = usarTabla(textosJuegos);
  const avisos = usarAlmacen(pedidosCelular.subscribeAvisos, pedidosCelular.instalando);
  if (avisos.length === 0) return null;
  return (
    <div className="avisos-celular" role="status" aria-live="polite">
      {avisos.map((a) => (
        <div key={a.pedido} className="aviso-celular glass" data-prueba="aviso-celular">
          <Smartphone size={18} aria-hidden />
          <div>
            <strong>{rellenar(tj.installingTitle, { titulo: a.titulo })}</strong>
            <span className="tenue">{rellenar(tj.requestedFromPhone, { celular: a.celular })}</span>
          </div>
          <button
            type="button"
            className="btn-secundario"
            onClick={() => void pedidosCelular.cancelarInstalacion(a.pedido)}
          >
            {tj.cancel}
          </button>
          <button
            type="button"
            className="redondo"
            title={tj.close}
            aria-label={tj.close}
            onClick={() => pedidosCelular.cerrarAviso(a.pedido)}
          >
            <X size={14} aria-hidden />
          </button>
        </div>
      ))}
    </div>
  );
}
