// What this computer shows of the phone's requests: the open question (trust this phone, or confirm
// this install) and the stack of installs started for a trusted phone.
import { Smartphone, X } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import { formatoTamano } from "../../textos/formato";
import { rellenar, usarTabla } from "../../textos/idioma";
import { Dialogo } from "../../ui/Dialogo";
import type { Pregunta } from "./pedidosCelular";
import { pedidosCelular } from "../servicios";
import { textosCelular } from "./textosCelular";
import "./celular.css";

/** A held key repeats: only its first press may answer. */
const sinRepeticion = (e: KeyboardEvent) => {
  if (e.repeat) e.preventDefault();
};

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

/** How long a new question ignores clicks and Enter: a double click or a held key meant for the last one. */
const GUARDA_PREGUNTA_MS = 600;

export function PreguntaCelular() {
  const q = usarAlmacen(pedidosCelular.subscribePregunta, pedidosCelular.pregunta);
  // A fresh dialog per question: nothing of the last one (focus, a pressed button) carries over.
  return q ? <DialogoPregunta key={q.pedido} q={q} /> : null;
}

function DialogoPregunta({ q }: { q: Pregunta }) {
  const tj = usarTabla(textosCelular);
  const [atento, setAtento] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setAtento(true), GUARDA_PREGUNTA_MS);
    return () => clearTimeout(t);
  }, []);
  const responder = (si: boolean) => {
    if (!atento) return;
    if (si) void pedidosCelular.aceptar(q.pedido);
    else pedidosCelular.rechazar(q.pedido);
  };
  const size = q.game.sizeBytes > 0 ? ` (${formatoTamano(q.game.sizeBytes)})` : "";
  const confiar = q.tipo === "confiar";
  return (
    <Dialogo
      titulo={confiar ? tj.trustPhoneTitle : tj.phoneRequestTitle}
      cerrar={() => responder(false)}
      acciones={
        <>
          <button
            type="button"
            className="btn-secundario"
            disabled={!atento}
            onClick={() => responder(false)}
            onKeyDown={sinRepeticion}
            data-prueba="celular-rechazar"
          >
            {confiar ? tj.decline : tj.no}
          </button>
          <button
            type="button"
            className="btn-instalar"
            disabled={!atento}
            onClick={() => responder(true)}
            onKeyDown={sinRepeticion}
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
  const tj = usarTabla(textosCelular);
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
