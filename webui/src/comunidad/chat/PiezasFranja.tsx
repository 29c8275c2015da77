// A window's tab in the chat strip.
import { Users, X } from "lucide-react";
import { PuntoPresencia } from "../comun/PuntoPresencia";
import type { Presencia } from "../comun/tiposChat";
import { insignia } from "../comun/insignia";

export interface PropsPestana {
  id: string;
  nombre: string;
  presencia?: Presencia;
  grupo: boolean;
  alFrente: boolean;
  noLeidos: number;
  tituloCerrar: string;
  enfocar(): void;
  cerrar(): void;
}

export function Pestana({
  id,
  nombre,
  presencia,
  grupo,
  alFrente,
  noLeidos,
  tituloCerrar,
  enfocar,
  cerrar,
}: PropsPestana) {
  return (
    <div
      className={`cv-pestana${alFrente ? " activa" : ""}`}
      role="tab"
      aria-selected={alFrente}
      tabIndex={0}
      data-prueba={`pestana-chat-${id}`}
      onClick={enfocar}
      onKeyDown={(e) => e.key === "Enter" && enfocar()}
    >
      {grupo ? <Users size={13} /> : presencia ? <PuntoPresencia presencia={presencia} /> : null}
      <span className="cv-pestana-nombre">{nombre}</span>
      {!alFrente && noLeidos > 0 && (
        <span className="cv-insignia" data-prueba="pestana-no-leidos">
          {insignia(noLeidos)}
        </span>
      )}
      <button
        type="button"
        className="cv-icono"
        title={tituloCerrar}
        data-prueba="pestana-cerrar"
        onClick={(e) => {
          e.stopPropagation();
          cerrar();
        }}
      >
        <X size={13} />
      </button>
    </div>
  );
}
