// The offer of a new launcher version: a notice card, or a dialog nobody can close when it is mandatory.
import { CircleArrowUp, X } from "lucide-react";
import { useEffect, type ReactNode } from "react";
import "../ui/formulario.css";
import "./ajustes.css";
import { sitioWeb } from "../nucleo/config";
import { formatoTamano } from "../textos/formato";
import { CajaModal } from "../ui/CajaModal";
import { rellenar, usarTabla } from "../textos/idioma";
import type { ActualizacionLauncher, EstadoActualizacion } from "./actualizacionLauncher";
import { textosAjustes } from "./textosAjustes";

function Contenido({
  e,
  a,
  juegosAbiertos,
}: {
  e: EstadoActualizacion;
  a: ActualizacionLauncher;
  juegosAbiertos: boolean;
}) {
  const t = usarTabla(textosAjustes);
  const porcentaje = e.total > 0 ? Math.min(100, (e.bajado / e.total) * 100) : 0;
  const principal =
    e.fase === "error" ? t.reintentar : e.deb ? t.descargarNueva : e.obligatoria ? t.actualizar : t.instalarReiniciar;
  return (
    <>
      <header className="actualizacion-cabeza">
        <CircleArrowUp size={18} aria-hidden />
        <strong>{e.obligatoria ? t.actualizacionObligatoria : t.hayActualizacion}</strong>
        {!e.obligatoria && e.fase === "disponible" && (
          <button
            type="button"
            className="actualizacion-cerrar"
            title={t.masTarde}
            onClick={() => a.masTarde()}
            data-prueba="actualizacion-cerrar"
          >
            <X size={16} aria-hidden />
          </button>
        )}
      </header>
      <p data-prueba="actualizacion-versiones">{rellenar(t.versionDeA, { actual: e.actual, nueva: e.version })}</p>
      {e.notas && <p className="actualizacion-notas">{e.notas}</p>}
      {e.fase === "descargando" && (
        <div data-prueba="actualizacion-progreso">
          <div className="actualizacion-barra">
            <span style={{ width: `${porcentaje}%` }} />
          </div>
          <p className="pista">
            {e.total > 0 ? `${formatoTamano(e.bajado)} / ${formatoTamano(e.total)}` : t.descargandoPuntos}
          </p>
        </div>
      )}
      {e.fase === "instalando" && <p className="pista">{t.instalandoReinicia}</p>}
      {e.fase === "error" && (
        <p className="linea-error" data-prueba="actualizacion-error">
          {t.noSePudoActualizar} {e.error}
        </p>
      )}
      {(e.fase === "disponible" || e.fase === "error") && (
        <div className="actualizacion-acciones">
          {!e.obligatoria && (
            <button type="button" className="btn-secundario" onClick={() => a.masTarde()}>
              {t.masTarde}
            </button>
          )}
          <button
            type="button"
            className="btn-secundario"
            data-prueba="actualizacion-instalar"
            disabled={juegosAbiertos}
            title={juegosAbiertos ? t.cerraJuegos : undefined}
            onClick={() => void a.instalar()}
          >
            {principal}
          </button>
        </div>
      )}
      {e.fase === "disponible" && e.deb && (
        <p className="pista">
          {t.debPista} {`${sitioWeb()}/descargar`}
        </p>
      )}
      {e.fase === "disponible" && juegosAbiertos && <p className="pista">{t.cerraJuegos}</p>}
    </>
  );
}

/** Over everything, dialogs opened later included: it takes the focus and keeps it, and Escape stops here. */
function DialogoObligatorio({ titulo, children }: { titulo: string; children: ReactNode }) {
  return (
    <CajaModal
      clase="actualizacion-panel glass"
      rol="alertdialog"
      nombre={{ texto: titulo }}
      prueba="actualizacion-obligatoria"
      claseFondo="actualizacion-fondo"
    >
      {children}
    </CajaModal>
  );
}

export function PanelActualizacion({
  a,
  estado,
  juegosAbiertos,
}: {
  a: ActualizacionLauncher;
  estado: EstadoActualizacion | null;
  juegosAbiertos: boolean;
}) {
  const t = usarTabla(textosAjustes);
  // The quiet check at start: its failures say nothing.
  useEffect(() => {
    void a.buscar();
  }, [a]);
  if (!estado) return null;
  if (estado.obligatoria)
    return (
      <DialogoObligatorio titulo={t.actualizacionObligatoria}>
        <Contenido e={estado} a={a} juegosAbiertos={juegosAbiertos} />
      </DialogoObligatorio>
    );
  return (
    <AvisoEsquina>
      <Contenido e={estado} a={a} juegosAbiertos={juegosAbiertos} />
    </AvisoEsquina>
  );
}

/** In the lower right corner of the page; the toasts' placement keeps clear of it. */
function AvisoEsquina({ children }: { children: ReactNode }) {
  return (
    <aside
      className="actualizacion-panel actualizacion-aviso glass"
      aria-live="polite"
      data-prueba="panel-actualizacion"
    >
      {children}
    </aside>
  );
}
