// The dialogs of game management: verification, uninstall and properties.
import { useEffect, useState, type ReactNode } from "react";
import { usarElegir } from "../textos/idioma";
import { textoError } from "../nucleo/puente";
import { fechaHora, formatoTamano } from "../textos/formato";
import { Dialogo } from "../ui/Dialogo";
import type { InstalledGame } from "./biblioteca";
import type { CatalogGame } from "./catalogo";
import { catalogoJuegos, gestionJuegos } from "./servicios";
import { usarCatalogo, usarVerificacion } from "./vistaJuegos";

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
  const elegir = usarElegir();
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
      titulo={elegir(`Verificar archivos: ${titulo}`, `Verify files: ${titulo}`)}
      cerrar={cerrar}
      acciones={
        !verificando && (
          <button type="button" className="btn-secundario" onClick={cerrar} data-prueba="cerrar-dialogo">
            {elegir("Cerrar", "Close")}
          </button>
        )
      }
    >
      {verificando && (
        <>
          <p>
            {elegir(
              "Comparando cada archivo con la versión publicada…",
              "Comparing each file with the published version…",
            )}
            {v.total > 0 && ` ${v.hechos} / ${v.total}`}
          </p>
          <div className="barra-progreso">
            <div style={{ width: `${v.total ? (v.hechos / v.total) * 100 : 0}%` }} />
          </div>
        </>
      )}
      {v.fase === "reparando" && (
        <p>
          {elegir(
            `Hay ${v.malos.length} archivo(s) dañados o faltantes: se están volviendo a bajar (solo esos).`,
            `${v.malos.length} file(s) are damaged or missing: downloading them again (only those).`,
          )}
        </p>
      )}
      {v.fase === "listo" && (
        <p>
          {v.malos.length > 0
            ? elegir(`Listo: se repararon ${v.malos.length} archivo(s).`, `Done: ${v.malos.length} file(s) repaired.`)
            : elegir("Todos los archivos están bien.", "All files are fine.")}
        </p>
      )}
      {v.fase === "error" && (
        <p className="error-texto">
          {elegir("No se pudo verificar:", "Could not verify:")} {v.mensaje}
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
  const elegir = usarElegir();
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
      titulo={elegir(`Desinstalar ${juego.title}`, `Uninstall ${juego.title}`)}
      cerrar={() => !trabajando && cerrar()}
      acciones={
        <>
          <button type="button" className="btn-secundario" disabled={trabajando} onClick={cerrar}>
            {elegir("Cancelar", "Cancel")}
          </button>
          <button type="button" className="btn-secundario peligro" disabled={trabajando} onClick={desinstalar}>
            {trabajando ? elegir("Desinstalando…", "Uninstalling…") : elegir("Desinstalar", "Uninstall")}
          </button>
        </>
      }
    >
      <p>
        {elegir(
          `Se borrarán ${tamano ?? "calculando…"} de esta carpeta:`,
          `${tamano ?? "calculating…"} will be deleted from this folder:`,
        )}
      </p>
      <p className="ruta mono">{entrada.installDir}</p>
      {entrada.savesDir ? (
        gestionJuegos.borraPartidas && (
          <label className="casilla">
            <input type="checkbox" checked={partidas} onChange={(e) => setPartidas(e.target.checked)} />
            <span>
              {elegir("Borrar también las partidas guardadas locales", "Also delete local saved games")}
              <span className="ruta mono">{entrada.savesDir}</span>
            </span>
          </label>
        )
      ) : (
        <p className="tenue">
          {elegir(
            "Este juego no declaró una carpeta de partidas: sus partidas guardadas no se tocan.",
            "This game did not declare a saves folder: its saved games are not touched.",
          )}
        </p>
      )}
      <p className="tenue">
        {elegir(
          "El juego sigue en tu biblioteca: lo podés volver a instalar cuando quieras.",
          "The game stays in your library: you can reinstall it anytime.",
        )}
      </p>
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
  const elegir = usarElegir();
  const tamano = usarTamano(entrada, juego.sizeBytes);
  const filas: [string, ReactNode][] = [
    [elegir("Versión instalada", "Installed version"), entrada.version],
    [
      elegir("Versión disponible", "Available version"),
      `${juego.version}${juego.version !== entrada.version ? ` (${elegir("hay una actualización", "update available")})` : ""}`,
    ],
    [elegir("Tamaño en disco", "Size on disk"), tamano ?? elegir("calculando…", "calculating…")],
    [
      elegir("Carpeta de instalación", "Install folder"),
      <>
        <span className="ruta mono">{entrada.installDir}</span>
        <button
          type="button"
          className="enlace"
          onClick={() => void gestionJuegos.abrirCarpeta(entrada).catch(() => {})}
        >
          {elegir("Abrir carpeta", "Open folder")}
        </button>
      </>,
    ],
    [elegir("Instalado el", "Installed on"), fechaInstalacion(entrada.installedAt)],
  ];
  if (entrada.savesDir) {
    filas.push([elegir("Partidas guardadas", "Saved games"), <span className="ruta mono">{entrada.savesDir}</span>]);
  }
  return (
    <Dialogo
      titulo={elegir(`Propiedades: ${juego.title}`, `Properties: ${juego.title}`)}
      cerrar={cerrar}
      acciones={
        <button type="button" className="btn-secundario" onClick={cerrar} data-prueba="cerrar-dialogo">
          {elegir("Cerrar", "Close")}
        </button>
      }
    >
      <dl className="propiedades">
        {filas.map(([nombre, valor]) => (
          <div key={nombre}>
            <dt>{nombre}</dt>
            <dd>{valor}</dd>
          </div>
        ))}
      </dl>
    </Dialogo>
  );
}
