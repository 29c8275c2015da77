import { CircleAlert, CircleCheck, X } from "lucide-react";
import { usarTextos } from "../textos/idioma";
import { Fragment } from "react";
import { colaAvisos, trozosAviso, usarAvisos } from "./avisos";
import "./avisos.css";

export function VistaAvisos() {
  const avisos = usarAvisos();
  const t = usarTextos();
  if (avisos.length === 0) return null;
  return (
    <div className="avisos lugar-avisos" role="status" aria-live="polite" data-prueba="avisos">
      {avisos.map((aviso) => (
        <div key={aviso.id} className={`aviso glass ${aviso.tipo}`} data-prueba="aviso-flotante">
          {aviso.tipo === "ok" ? <CircleCheck size={18} aria-hidden /> : <CircleAlert size={18} aria-hidden />}
          <span className="aviso-texto" data-prueba="aviso-flotante-texto">
            {trozosAviso(aviso.texto).map((trozo, i) => (
              <Fragment key={i}>
                {i > 0 && <wbr />}
                {trozo}
              </Fragment>
            ))}
            {aviso.accion && (
              <>
                {" "}
                <button
                  type="button"
                  className="aviso-accion"
                  data-prueba="aviso-flotante-accion"
                  onClick={() => {
                    colaAvisos.quitarAviso(aviso.id);
                    aviso.accion?.hacer();
                  }}
                >
                  {aviso.accion.texto}
                </button>
              </>
            )}
          </span>
          <button
            type="button"
            className="aviso-cerrar"
            aria-label={t.close}
            data-prueba="aviso-flotante-cerrar"
            onClick={() => colaAvisos.quitarAviso(aviso.id)}
          >
            <X size={14} aria-hidden />
          </button>
        </div>
      ))}
    </div>
  );
}
