// The dialogs of game management: verification, uninstall and properties.
import { useEffect, useState, type ReactNode } from "react";
import { textoError } from "../../nucleo/puente";
import { fechaHora, formatoTamano } from "../../textos/formato";
import { Boton, CancelarConfirmar } from "../../ui/Acciones";
import { Dialogo } from "../../ui/Dialogo";
import type { InstalledGame } from "../comun/biblioteca";
import { ListaDatos } from "../comun/ListaDatos";
import type { CatalogGame } from "../comun/catalogo";
import { catalogoJuegos, gestionJuegos } from "../servicios";
import { usarCatalogo, usarVerificacion } from "../vistaJuegos";
import { textosDescargas } from "./textosDescargas";
import { usarTabla, rellenar } from "../../textos/idioma";
import "./descargas.css";

/** The install size as the dialogs show it: "calculating…" until known, the catalogue size as fallback. */
const usarTamano = function useTamano(entrada: InstalledGame, respaldo: number): string | null {
  const [tamano, setTamano] = useState<number | null | undefined>(undefined);
  useEffect(() => {
    let vigente = true;
    void gestionJuegos.tamano(entrada).then((n) => vigente && setTamano(n));
    return () => {
      vigente = false;
    };
  }, [entrada]);
  if (tamano === undefined) return null;
  return formatoTamano(tamano ?? respaldo);
};

export function DialogoVerificacion() {
  const tj = usarTabla(textosDescargas);
  const v = usarVerificacion();
  // Named as the pages show the title, in the page's language.
  const catalogo = usarCatalogo();
  if (!v) return null;
  const titulo = catalogo.find((j) => j.id === v.gameId)?.title ?? catalogoJuegos.tituloDe(v.gameId);
  const verificando = v.fase === "verificando";
  const cerrar = () => {
    if (!verificando) gestionJuegos.cerrarVerificacion();
  };
  return (
    <Dialogo
      titulo={rellenar(tj.verifyFilesTitle, { titulo })}
      cerrar={cerrar}
      acciones={
        !verificando && (
          <Boton prueba="cerrar-dialogo" alPulsar={cerrar}>
            {tj.close}
          </Boton>
        )
      }
    >
      {verificando && (
        <>
          <p>
            {tj.comparingFiles}
            {v.total > 0 && ` ${v.hechos} / ${v.total}`}
          </p>
          <div className="barra-progreso">
            <div style={{ width: `${v.total ? (v.hechos / v.total) * 100 : 0}%` }} />
          </div>
        </>
      )}
      {v.fase === "reparando" && (
        <p data-prueba="verificacion-resultado">{rellenar(tj.filesDamagedRepairing, { n: v.malos.length })}</p>
      )}
      {v.fase === "listo" && (
        <p data-prueba="verificacion-resultado">
          {v.malos.length > 0 ? rellenar(tj.filesRepaired, { n: v.malos.length }) : tj.allFilesFine}
        </p>
      )}
      {v.fase === "error" && (
        <p className="error-texto">
          {tj.couldNotVerify} {v.mensaje}
        </p>
      )}
    </Dialogo>
  );
}

export function DialogoDesinstalar({
  juego,
  entrada,
  cerrar,
  fallo,
}: {
  juego: CatalogGame;
  entrada: InstalledGame;
  cerrar(): void;
  fallo(mensaje: string): void;
}) {
  const tj = usarTabla(textosDescargas);
  const tamano = usarTamano(entrada, juego.sizeBytes);
  const [partidas, setPartidas] = useState(false);
  const [trabajando, setTrabajando] = useState(false);
  const desinstalar = () => {
    setTrabajando(true);
    gestionJuegos
      .desinstalar(juego.title, entrada, partidas)
      .catch((e: unknown) => fallo(textoError(e)))
      .finally(cerrar);
  };
  return (
    <Dialogo
      titulo={rellenar(tj.uninstallTitle, { title: juego.title })}
      cerrar={() => !trabajando && cerrar()}
      acciones={
        <CancelarConfirmar
          textos={[tj.cancel, trabajando ? tj.uninstalling : tj.uninstall]}
          pruebas={["desinstalar-cancelar", "desinstalar-confirmar"]}
          ocupado={trabajando}
          cancelar={cerrar}
          confirmar={desinstalar}
        />
      }
    >
      <p>{rellenar(tj.willBeDeleted, { tamano: tamano ?? tj.calculating })}</p>
      <p className="ruta mono" data-prueba="desinstalar-ruta">
        {entrada.installDir}
      </p>
      {entrada.savesDir ? (
        gestionJuegos.borraPartidas && (
          <label className="casilla">
            <input
              type="checkbox"
              checked={partidas}
              onChange={(e) => setPartidas(e.target.checked)}
              data-prueba="borrar-partidas"
            />
            <span>
              {tj.alsoDeleteSaves}
              <span className="ruta mono">{entrada.savesDir}</span>
            </span>
          </label>
        )
      ) : (
        <p className="tenue">{tj.noSavesFolder}</p>
      )}
      <p className="tenue">{tj.staysInLibrary}</p>
    </Dialogo>
  );
}

function fechaInstalacion(iso: string | undefined): string {
  const t = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(t) ? fechaHora(t, false) : "—";
}

export function DialogoPropiedades({
  juego,
  entrada,
  cerrar,
}: {
  juego: CatalogGame;
  entrada: InstalledGame;
  cerrar(): void;
}) {
  const tj = usarTabla(textosDescargas);
  const tamano = usarTamano(entrada, juego.sizeBytes);
  const filas: [string, ReactNode][] = [
    [tj.installedVersion, entrada.version],
    [tj.availableVersion, `${juego.version}${juego.version !== entrada.version ? ` (${tj.updateAvailable})` : ""}`],
    [tj.sizeDisk, tamano ?? tj.calculating],
    [
      tj.installFolder,
      <>
        <span className="ruta mono">{entrada.installDir}</span>
        <button
          type="button"
          className="enlace"
          onClick={() => void gestionJuegos.abrirCarpeta(entrada).catch(() => {})}
        >
          {tj.openFolder}
        </button>
      </>,
    ],
    [tj.installedOn, fechaInstalacion(entrada.installedAt)],
  ];
  if (entrada.savesDir) {
    filas.push([tj.savedGames, <span className="ruta mono">{entrada.savesDir}</span>]);
  }
  return (
    <Dialogo
      titulo={rellenar(tj.propertiesTitle, { title: juego.title })}
      cerrar={cerrar}
      acciones={
        <Boton prueba="cerrar-dialogo" alPulsar={cerrar}>
          {tj.close}
        </Boton>
      }
    >
      <ListaDatos clase="propiedades" filas={filas} />
    </Dialogo>
  );
}
