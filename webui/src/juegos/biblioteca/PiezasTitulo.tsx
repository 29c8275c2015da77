// The selected title's head on the library page: its banner, the notice of a title that left the store, the
// action bar with its one main button, and the overview and page tabs.
import { Ban, Download, MoreHorizontal, Pause, Play } from "lucide-react";
import { useState, type MouseEvent, type ReactNode } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { plataformaActual } from "../../cuenta/plataforma";
import { formatoTamano, tamanoActualizacion } from "../../textos/formato";
import { rellenar, usarTabla } from "../../textos/idioma";
import { Boton } from "../../ui/Acciones";
import type { accionPrincipal } from "../comun/bibliotecaVista";
import type { CatalogGame } from "../comun/catalogo";
import { BloqueCelular, BotonJugarWeb } from "../comun/JugarFuera";
import { MenuCompartir } from "../comun/MenuCompartir";
import { nombrePlataforma } from "../comun/plataformas";
import { Portada } from "../comun/portadas";
import { etiquetaRetirado, type Textos } from "./PiezasLista";
import { textosBiblioteca } from "./textosBiblioteca";
import "./biblioteca.css";

export function AvisoRetirado({
  juego,
  instalado,
  propio,
  jugando,
  tj,
  desinstalar,
  quitar,
}: {
  juego: CatalogGame;
  instalado: boolean;
  propio: boolean;
  jugando: boolean;
  tj: Textos;
  desinstalar(): void;
  quitar(): void;
}) {
  if (!juego.unavailable) return null;
  const oculto = juego.unavailable === "oculto";
  const etiqueta = etiquetaRetirado(juego, propio, tj);
  const texto = oculto
    ? propio
      ? tj.ownHiddenNotice
      : tj.hiddenNotice
    : instalado
      ? tj.removedInstalledNotice
      : tj.removedNotice;
  return (
    <div className="aviso-retirado glass" data-prueba="aviso-retirado">
      <strong data-prueba="aviso-retirado-motivo">{etiqueta}</strong>
      <p>{texto}</p>
      {!oculto &&
        (instalado ? (
          <Boton prueba="aviso-desinstalar" peligro desactivado={jugando} alPulsar={desinstalar}>
            {tj.uninstall}
          </Boton>
        ) : (
          <Boton prueba="aviso-quitar" peligro alPulsar={quitar}>
            {tj.removeFromLibrary}
          </Boton>
        ))}
    </div>
  );
}

/** The banner across the page, at its image's own proportions once loaded and no taller than its limit. */
export function Heroe({ juego }: { juego: CatalogGame }) {
  const [aspecto, setAspecto] = useState<number | null>(null);
  const inicial = juego.bannerUrl ? 1920 / 620 : juego.capsuleUrl ? 616 / 353 : 16 / 9;
  return (
    <div className="heroe" style={{ aspectRatio: String(aspecto ?? inicial) }} data-prueba="heroe">
      <Portada
        game={juego}
        forma="banner"
        seed={99}
        showTitle={false}
        alCargar={(w, h) => h > 0 && setAspecto(w / h)}
      />
      <div className="heroe-titulo">
        <h2 data-prueba="heroe-titulo">{juego.title}</h2>
      </div>
    </div>
  );
}

/** What the main button may start. */
export interface PasosTitulo {
  jugar(): void;
  instalar(): void;
  actualizar(): void;
  pausar(): void;
  reanudar(): void;
}

/** The main button, sharing, the last failure or the size and version, and the options button. */
export function BarraAccion({
  accion,
  juego,
  version,
  versionFija,
  error,
  pasos,
  obligatoria,
  abrirOpciones,
}: {
  accion: ReturnType<typeof accionPrincipal>;
  juego: CatalogGame;
  version: string;
  versionFija: boolean;
  error: string;
  pasos: PasosTitulo;
  obligatoria: string | null;
  abrirOpciones(e: MouseEvent): void;
}) {
  const tj = usarTabla(textosBiblioteca);
  return (
    <div className="barra-accion">
      <BotonPrincipal accion={accion} juego={juego} pasos={pasos} obligatoria={obligatoria} />
      {!juego.unavailable && <MenuCompartir juego={juego} compacto />}
      <div className="accion-datos" data-prueba="accion-datos">
        {error ? (
          <span className="error-texto" data-prueba="accion-error">
            {error}
          </span>
        ) : (
          <>
            <span>{rellenar(tj.downloadSize, { tamano: formatoTamano(juego.sizeBytes) })}</span>
            <span>
              {rellenar(tj.versionValue, { version })}
              {versionFija && ` (${tj.jamVersionPinned})`}
            </span>
          </>
        )}
      </div>
      <button
        type="button"
        className="redondo glass"
        title={tj.gameOptions}
        data-prueba="opciones-juego"
        onClick={abrirOpciones}
      >
        <MoreHorizontal size={18} aria-hidden />
      </button>
    </div>
  );
}

export type Pestana = "resumen" | "ficha";

export function PestanasTitulo({ pestana, elegir }: { pestana: Pestana; elegir(p: Pestana): void }) {
  const tj = usarTabla(textosBiblioteca);
  return (
    <div className="pestanas-biblioteca" role="tablist">
      {(
        [
          ["resumen", tj.overview],
          ["ficha", tj.viewPage],
        ] as const
      ).map(([p, texto]) => (
        <button
          key={p}
          type="button"
          role="tab"
          aria-selected={pestana === p}
          className={`chip${pestana === p ? " activo" : ""}`}
          onClick={() => elegir(p)}
          data-prueba={`pestana-${p}`}
        >
          {texto}
        </button>
      ))}
    </div>
  );
}

function BotonPrincipal({
  accion,
  juego,
  pasos: { jugar, instalar, actualizar, pausar, reanudar },
  obligatoria,
}: {
  accion: ReturnType<typeof accionPrincipal>;
  juego: CatalogGame;
  pasos: PasosTitulo;
  obligatoria: string | null;
}) {
  const software = juego.kind === "software";
  const tj = usarTabla(textosBiblioteca);
  const ingles = usarAjustes().language === "en";
  const boton = (
    texto: string,
    hacer?: () => void,
    opciones: { icono?: ReactNode; pista?: string; detalle?: string } = {},
  ) => (
    <div className="accion-principal" data-prueba="accion-principal">
      <button
        type="button"
        className="btn-instalar"
        disabled={!hacer}
        onClick={hacer}
        data-prueba={`accion-${accion.tipo}`}
      >
        {opciones.icono}
        {texto}
        {opciones.detalle && (
          <small className="accion-detalle" data-prueba="accion-detalle">
            {opciones.detalle}
          </small>
        )}
      </button>
      {opciones.pista && (
        <span className="accion-pista" data-prueba="accion-pista">
          {opciones.pista}
        </span>
      )}
    </div>
  );
  switch (accion.tipo) {
    case "jugando":
      return boton(software ? tj.openSoftware : tj.playing);
    case "progreso":
      return boton(`${accion.pct}%`, pausar, { icono: <Pause size={16} aria-hidden /> });
    case "reanudar":
      return boton(tj.resume, reanudar, { icono: <Download size={16} aria-hidden /> });
    case "reintentar":
      return boton(tj.retry, reanudar);
    case "verificando":
      return boton(tj.verifying);
    case "requiereConexion":
      return boton(tj.needsInternet, undefined, {
        pista: tj.needsConnection,
      });
    case "actualizarConConexion":
      return boton(tj.updateOnline, undefined, { pista: obligatoria ?? undefined });
    case "actualizar":
      return boton(tj.updateButton, actualizar, {
        icono: <Download size={16} aria-hidden />,
        pista: obligatoria ?? undefined,
        detalle: rellenar(tj.updateVersionSize, {
          version: accion.actualizacion.version,
          tamano: tamanoActualizacion(accion.actualizacion.bytes, ingles),
        }),
      });
    case "jugar":
      return boton(software ? tj.open : tj.play, jugar, {
        icono: <Play size={16} aria-hidden />,
      });
    case "eliminado":
      return boton(tj.removed, undefined, { icono: <Ban size={16} aria-hidden /> });
    case "pronto":
      return boton(tj.soon);
    case "celular":
      return <BloqueCelular juego={juego} compacto={false} />;
    case "web":
      return <BotonJugarWeb juego={juego} principal />;
    case "instalarSinConexion":
      return boton(tj.install, undefined, {
        pista: tj.downloadsNeedConnection,
      });
    case "instalar":
      return boton(tj.install, instalar, { icono: <Download size={16} aria-hidden /> });
    case "noDisponible":
      return boton(tj.notAvailableSystem, undefined, {
        pista: rellenar(tj.noVersionForSystem, { sistema: nombrePlataforma(plataformaActual) }),
      });
  }
}
