// The jam-version panel of a title that took part in a jam: which versions were voted on, installing
// the one for this computer (pinned, so it does not update by itself), going back to the latest, and
// playing the browser version.
import { Download, Globe, RotateCcw } from "lucide-react";
import { useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { usarSinConexion } from "../../cuenta/api";
import { plataformaActual } from "../../cuenta/plataforma";
import { textoError } from "../../nucleo/puente";
import { rellenar, usarTabla } from "../../textos/idioma";
import { abrirEnlace } from "../../ui/enlaces";
import { versionesJam } from "./actualizacionesJuegos";
import { sinTerminar } from "../comun/bibliotecaVista";
import type { CatalogGame } from "../comun/catalogo";
import { direccionJugarWeb } from "../comun/direccionesSitio";
import { actualizacionesJuegos } from "../servicios";
import { textosActualizaciones } from "./textosActualizaciones";
import { usarBiblioteca, usarCola, usarEnCurso } from "../vistaJuegos";
import "./actualizaciones.css";

export function PanelJam({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosActualizaciones);
  const ingles = usarAjustes().language === "en";
  const sinConexion = usarSinConexion();
  const { installed } = usarBiblioteca();
  const cola = usarCola();
  const jugando = usarEnCurso().has(juego.id);
  const [trabajando, setTrabajando] = useState(false);
  const [error, setError] = useState("");
  const { pc, web } = versionesJam(juego, plataformaActual);
  if (!juego.jam || (!pc && !web)) return null;

  const instalado = installed.find((i) => i.gameId === juego.id);
  const entrada = cola.find((e) => e.gameId === juego.id);
  const descargando = sinTerminar(entrada);
  // Any download of the title holds the button; only the jam version's own says it is downloading.
  const bajandoJam = descargando && !!pc && entrada?.versionFija === pc;
  const fijadaEnJam = !!pc && instalado?.versionFija === pc;
  const bloqueado = trabajando || descargando || jugando || sinConexion;
  const hacer = (paso: () => Promise<void>) => {
    setError("");
    setTrabajando(true);
    paso()
      .catch((e: unknown) => setError(textoError(e)))
      .finally(() => setTrabajando(false));
  };
  const versiones = [pc && rellenar(tj.jamPcVersion, { version: pc }), web && `${web} (${tj.jamBrowser})`].filter(
    Boolean,
  );

  return (
    <div className="panel-jam glass" data-prueba="panel-jam">
      <p data-prueba="jam-versiones">
        {tj.jamVersion} ({tj.jamVotedOne}): {versiones.join(" · ")}
      </p>
      {fijadaEnJam ? (
        <>
          <p className="tenue" data-prueba="jam-fijada">
            {rellenar(tj.jamPinnedInstalled, { v: pc })}
          </p>
          <button
            type="button"
            className="btn-secundario"
            disabled={bloqueado}
            onClick={() => hacer(() => actualizacionesJuegos.volverALaUltima(juego))}
            data-prueba="jam-volver"
          >
            <RotateCcw size={14} aria-hidden />
            {tj.backToLatest}
          </button>
        </>
      ) : (
        pc && (
          <div className="panel-jam-accion">
            <button
              type="button"
              className="btn-secundario"
              disabled={bloqueado}
              onClick={() => hacer(() => actualizacionesJuegos.instalarVersionJam(juego))}
              data-prueba="jam-instalar"
            >
              <Download size={14} aria-hidden />
              {bajandoJam ? tj.downloadingEllipsis : rellenar(tj.installJamVersion, { v: pc })}
            </button>
            {jugando && <span className="tenue">{tj.closeGameFirst}</span>}
          </div>
        )
      )}
      {web && (
        <div className="panel-jam-accion">
          <button
            type="button"
            className="btn-secundario"
            disabled={sinConexion}
            onClick={() => abrirEnlace(direccionJugarWeb(juego.id, ingles, web))}
            data-prueba="jam-jugar-web"
          >
            <Globe size={14} aria-hidden />
            {rellenar(tj.playJamVersion, { v: web })}
          </button>
          <span className="tenue">{tj.opensBrowser}</span>
        </div>
      )}
      {error && (
        <p className="error-texto" data-prueba="jam-error">
          {error}
        </p>
      )}
    </div>
  );
}
