// The Groups tab of the friends panel: a row per group in order of activity, and the create button.
import { Users } from "lucide-react";
import { useState } from "react";
import { rellenar, usarTabla } from "../../textos/idioma";
import { etiquetaVistaPrevia } from "../comun/adjuntos";
import { usarEstadoChat, usarEstadoGrupos, usarServiciosChat } from "../comun/contextoChat";
import { textosAdjuntos } from "../comun/textosAdjuntos";
import { textosGrupos } from "../comun/textosGrupos";
import type { GrupoResumen } from "../comun/tiposGrupos";
import { DialogoCrearGrupo } from "./DialogosGrupo";
import { insignia } from "../comun/insignia";
import { MarcaNoEnviado } from "../comun/MarcaNoEnviado";
import { usarAlmacen } from "../../nucleo/usarAlmacen";

function Ultimo({ g }: { g: GrupoResumen }) {
  const t = usarTabla(textosGrupos);
  const ta = usarTabla(textosAdjuntos);
  const m = g.ultimoMensaje;
  if (!m) return <>{g.miembros === 1 ? t.membersUno : rellenar(t.members, { n: g.miembros })}</>;
  if (m.tipo === "sistema") return <>{m.texto}</>;
  return (
    <>
      {m.deUsuario ?? "—"}: {etiquetaVistaPrevia(m, ta)}
    </>
  );
}

export function ListaGrupos() {
  const s = usarServiciosChat();
  const t = usarTabla(textosGrupos);
  const g = usarEstadoGrupos(s);
  const { amigos } = usarEstadoChat(s);
  const noEnviados = usarAlmacen(s.grupos.conFallidos.subscribe, s.grupos.conFallidos.get);
  const [crear, setCrear] = useState(false);
  if (g.noDisponible) return <p className="tenue">{t.unavailable}</p>;
  return (
    <div className="cv-grupos" data-prueba="lista-grupos">
      <button
        type="button"
        className="btn-secundario"
        disabled={amigos.length === 0}
        onClick={() => setCrear(true)}
        data-prueba="nuevo-grupo"
      >
        {t.newGroup}
      </button>
      {g.grupos.length === 0 && <p className="tenue">{t.noGroups}</p>}
      {g.grupos.map((x) => (
        <div
          key={x.id}
          className="cv-fila-grupo"
          role="button"
          tabIndex={0}
          data-prueba={`grupo-${x.id}`}
          onClick={() => s.grupos.abrir(x.id)}
          onKeyDown={(e) => e.key === "Enter" && s.grupos.abrir(x.id)}
        >
          <Users size={18} />
          <div className="cv-fila-grupo-texto">
            <b>{x.nombre}</b>
            <span className="tenue">
              <Ultimo g={x} />
            </span>
          </div>
          {noEnviados.includes(x.id) && <MarcaNoEnviado clase="cv-insignia" />}
          {x.noLeidos > 0 && <span className="cv-insignia">{insignia(x.noLeidos)}</span>}
        </div>
      ))}
      {crear && <DialogoCrearGrupo cerrar={() => setCrear(false)} />}
    </div>
  );
}
