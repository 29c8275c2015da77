// The gallery's preview: the chosen avatar, whether it is unlocked and how far its requirement is, and Use.
import { Check, Lock } from "lucide-react";
import type { Usuario } from "../../cuenta/sesion";
import type { TablaTextos } from "../../textos/app";
import { FotoUsuario } from "../../ui/FotoUsuario";
import type { ClaveTextoAvatares } from "../comun/textosAvatares";
import { esActual, imagenDe, type AvatarGaleria, type GaleriaAvatares } from "./formasAvatares";
import { fraccionProgreso, textoProgreso, textoRequisito } from "./requisitos";

type Textos = TablaTextos<ClaveTextoAvatares>;

interface PropsVista {
  g: GaleriaAvatares;
  sel: AvatarGaleria | null;
  usuario: Usuario;
  sinCambios: boolean;
  ocupado: boolean;
  usar(a: AvatarGaleria): void;
  t: Textos;
  ingles: boolean;
}

export function VistaPrevia({ g, sel, usuario, sinCambios, ocupado, usar, t, ingles }: PropsVista) {
  const r = sel?.requisito;
  return (
    <aside className="av-vista" data-prueba="avatar-vista">
      <h3>{t.preview}</h3>
      {sel ? (
        <>
          <span className={`av-vista-imagen${sel.desbloqueado ? "" : " bloq"}`}>
            {imagenDe(sel) && <img src={imagenDe(sel)} alt="" />}
          </span>
          <strong>{sel.nombre}</strong>
          {sel.desbloqueado ? (
            <span className="av-estado ok">
              <Check size={14} aria-hidden /> {t.unlocked}
            </span>
          ) : (
            <span className="av-estado">
              <Lock size={14} aria-hidden /> {r ? textoRequisito(r, t, ingles) : t.locked}
            </span>
          )}
          {!sel.desbloqueado && r?.tipo === "horas" && (
            <span className="av-progreso" data-prueba="avatar-progreso">
              <span className="av-progreso-barra">
                <span className="av-progreso-relleno" style={{ width: `${fraccionProgreso(r)}%` }} />
              </span>
              {textoProgreso(r, t, ingles)}
            </span>
          )}
          {esActual(g, sel) ? (
            <span className="av-estado ok" data-prueba="avatar-es-actual">
              {t.current}
            </span>
          ) : (
            <button
              type="button"
              className="btn-secundario av-principal"
              disabled={!sel.desbloqueado || ocupado || sinCambios}
              data-prueba="avatar-usar"
              onClick={() => usar(sel)}
            >
              {t.use}
            </button>
          )}
        </>
      ) : (
        <>
          <FotoUsuario foto={usuario.avatar} grande />
          <p className="pista">{t.chooseOne}</p>
        </>
      )}
    </aside>
  );
}
