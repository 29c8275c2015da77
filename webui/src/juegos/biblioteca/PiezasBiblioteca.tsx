// The pieces of the library page: tiles, head, the selected title's notice, main button and action bar,
// its overview (news headlines, achievements, other installed titles) and the sort menu.
import { Ban, Download, Lock, MoreHorizontal, Pause, Play, SlidersHorizontal, Star, Trophy } from "lucide-react";
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { plataformaActual } from "../../cuenta/plataforma";
import type { TablaTextos } from "../../textos/app";
import { fecha as formatoFecha, formatoTamano, tamanoActualizacion } from "../../textos/formato";
import { rellenar, usarTabla, usarTextos } from "../../textos/idioma";
import { MenuContextual } from "../../ui/MenuContextual";
import { accionPrincipal, porcentaje, sinTerminar, type OpcionesBiblioteca } from "../comun/bibliotecaVista";
import type { CatalogGame, Logro } from "../comun/catalogo";
import type { DownloadEntry } from "../comun/colaDescargas";
import { paginaBiblioteca } from "./estadoBiblioteca";
import { BloqueCelular, BotonJugarWeb, CargaFallida, MenuCompartir, nombrePlataforma } from "../comun/piezas";
import { Portada } from "../comun/portadas";
import { colorRareza, nombreRareza, porcentajeJugadores } from "../../textos/rarezas";
import { catalogoJuegos } from "../servicios";
import { textosBiblioteca, type ClaveTextoBiblioteca } from "./textosBiblioteca";
import { usarEnCurso, usarVersionLogros, vistaJuegos } from "../vistaJuegos";
import "./biblioteca.css";

type Textos = TablaTextos<ClaveTextoBiblioteca>;

export interface Posicion {
  x: number;
  y: number;
}

export function Tesela({
  juego,
  entrada,
  posicion,
  elegido,
  favorito,
  propio,
  actualizacion,
  alElegir,
  alMenu,
}: {
  juego: CatalogGame;
  entrada?: DownloadEntry;
  posicion: number;
  elegido: boolean;
  favorito: boolean;
  propio: boolean;
  actualizacion: boolean;
  alElegir(): void;
  alMenu(e: MouseEvent): void;
}) {
  const tj = usarTabla(textosBiblioteca);
  return (
    <button
      type="button"
      className={`tesela${elegido ? " elegida" : ""}`}
      data-prueba={`tesela-${juego.id}`}
      aria-pressed={elegido}
      title={juego.title}
      onClick={alElegir}
      onContextMenu={(e) => {
        e.preventDefault();
        alMenu(e);
      }}
    >
      <Portada game={juego} seed={posicion} />
      {juego.tag && !juego.unavailable && <span className="cinta">{juego.tag}</span>}
      {juego.unavailable && (
        <span className="etiqueta-retirado" data-prueba="etiqueta-retirado">
          {etiquetaRetirado(juego, propio, tj)}
        </span>
      )}
      {favorito && <Star className="estrella" size={14} fill="currentColor" aria-hidden />}
      {actualizacion && (
        <span className="punto-actualizacion" title={tj.updatePending} data-prueba="punto-actualizacion" />
      )}
      {sinTerminar(entrada) && entrada && (
        <span className="tesela-progreso">
          <span style={{ width: `${porcentaje(entrada)}%` }} />
        </span>
      )}
    </button>
  );
}

export function Logros({
  juego,
  instalado,
  obligatoria,
  jugar,
}: {
  juego: CatalogGame;
  instalado: boolean;
  /** The text of a pending mandatory version, which blocks playing. */
  obligatoria: string | null;
  jugar(): void;
}) {
  const tj = usarTabla(textosBiblioteca);
  const ingles = usarAjustes().language === "en";
  const enCurso = usarEnCurso();
  const [lista, setLista] = useState<Logro[]>([]);
  const version = usarVersionLogros();
  useEffect(() => {
    let vigente = true;
    catalogoJuegos.logros(juego.id).then(
      (l) => vigente && setLista(Array.isArray(l) ? l : []),
      () => vigente && setLista([]),
    );
    return () => {
      vigente = false;
    };
  }, [juego.id, version]);
  const { total, unlocked } = juego.achievements;
  const desbloqueados = lista.filter((l) => l.unlocked).length;
  const activos = lista.filter((l) => l.active !== false).length;
  const fecha = (iso?: string | null) => (iso ? formatoFecha(iso, ingles, { dateStyle: "medium" }) : "");
  return (
    <section className="biblioteca-logros">
      <h2>{tj.achievements}</h2>
      {total > 0 ? (
        <div className="logros-resumen glass">
          <strong>{Math.round((100 * unlocked) / total)} %</strong>
          <span>{`${unlocked} / ${total}`}</span>
          <div className="barra-progreso">
            <div style={{ width: `${(100 * unlocked) / total}%` }} />
          </div>
          <button
            type="button"
            className="btn-secundario"
            disabled={!instalado || enCurso.has(juego.id) || !!obligatoria}
            onClick={jugar}
            data-prueba="logros-jugar"
          >
            <Play size={14} aria-hidden />
            {tj.play}
          </button>
          {obligatoria && <p className="accion-pista">{obligatoria}</p>}
        </div>
      ) : (
        <p className="tenue">{tj.noAchievements}</p>
      )}
      {lista.length > 0 && (
        <>
          <h3>
            {tj.achievements} · {desbloqueados} {tj.ofCount} {activos}
          </h3>
          <ul className="lista-logros">
            {lista.map((l) => {
              const icono = l.icon64Url || l.iconUrl;
              const rareza = l.rarity ?? "comun";
              return (
                <li
                  key={l.code}
                  className={l.unlocked ? undefined : "bloqueado"}
                  style={{ borderColor: colorRareza(rareza) }}
                >
                  {icono ? (
                    <img src={icono} alt="" />
                  ) : l.hidden && !l.unlocked ? (
                    <Lock size={22} aria-hidden />
                  ) : (
                    <Trophy size={22} aria-hidden />
                  )}
                  <div>
                    <strong data-prueba="logro-nombre">{l.name}</strong>
                    {l.description && <span>{l.description}</span>}
                    <span className="tenue">
                      <span style={{ color: colorRareza(rareza) }}>{nombreRareza(rareza, ingles)}</span>
                      {typeof l.percent === "number" && ` · ${porcentajeJugadores(l.percent, ingles)} ${tj.ofPlayers}`}
                      {l.unlocked && l.unlockedAt && ` · ${tj.unlockedOn} ${fecha(l.unlockedAt)}`}
                    </span>
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </section>
  );
}

/** How the tile and the notice name a title that left the store. */
function etiquetaRetirado(juego: CatalogGame, propio: boolean, tj: Textos): string {
  if (juego.unavailable === "eliminado") return tj.removedFromVelquora;
  return propio ? tj.notPublished : tj.noLongerStore;
}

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
          <button
            type="button"
            className="btn-secundario peligro"
            disabled={jugando}
            onClick={desinstalar}
            data-prueba="aviso-desinstalar"
          >
            {tj.uninstall}
          </button>
        ) : (
          <button type="button" className="btn-secundario peligro" onClick={quitar} data-prueba="aviso-quitar">
            {tj.removeFromLibrary}
          </button>
        ))}
    </div>
  );
}

export function CabezaBiblioteca({
  opciones,
  favorito,
  alternarFavorito,
  abrirOrden,
}: {
  opciones: OpcionesBiblioteca;
  favorito: boolean;
  alternarFavorito(): void;
  abrirOrden(p: Posicion): void;
}) {
  const tj = usarTabla(textosBiblioteca);
  return (
    <header className="biblioteca-cabeza">
      <h1>{tj.myGames}</h1>
      <div className="chips-tipo">
        {(
          [
            ["juego", tj.games],
            ["software", "Software"],
            ["todo", tj.allKinds],
          ] as const
        ).map(([tipo, texto]) => (
          <button
            key={tipo}
            type="button"
            className={`chip${opciones.tipo === tipo ? " activo" : ""}`}
            aria-pressed={opciones.tipo === tipo}
            onClick={() => paginaBiblioteca.cambiarOpciones({ tipo })}
            data-prueba={`tipo-${tipo}`}
          >
            {texto}
          </button>
        ))}
      </div>
      <div className="topbar-espacio" />
      <button
        type="button"
        className={`redondo glass${favorito ? " activo" : ""}`}
        title={favorito ? tj.unmarkFavourite : tj.markAsFavourite}
        aria-pressed={favorito}
        onClick={alternarFavorito}
      >
        <Star size={16} fill={favorito ? "currentColor" : "none"} aria-hidden />
      </button>
      <button
        type="button"
        className="redondo glass"
        title={tj.sortFilter}
        onClick={(e) => abrirOrden({ x: e.clientX, y: e.clientY })}
      >
        <SlidersHorizontal size={16} aria-hidden />
      </button>
    </header>
  );
}

/**
 * Nothing to list: the catalogue not known yet, a list that failed to load, an empty library, or filters
 * that hide everything.
 */
export function BibliotecaVacia({
  cargando,
  fallo,
  reintentar,
  sinTitulos,
  soloInstalados,
  abrirTienda,
}: {
  cargando: boolean;
  fallo: string | null;
  reintentar(): void;
  sinTitulos: boolean;
  soloInstalados: boolean;
  abrirTienda(): void;
}) {
  const tj = usarTabla(textosBiblioteca);
  if (fallo && sinTitulos) {
    return (
      <section className="biblioteca vacia">
        <h1>{tj.myGames}</h1>
        <CargaFallida texto={tj.libraryLoadFailed} motivo={fallo} reintentar={reintentar} />
      </section>
    );
  }
  if (cargando) {
    return (
      <section className="biblioteca vacia">
        <h1>{tj.myGames}</h1>
      </section>
    );
  }
  return (
    <section className="biblioteca vacia">
      <h1>{tj.myGames}</h1>
      <p className="vacio">
        {sinTitulos ? tj.libraryEmpty : soloInstalados ? tj.noInstalledGames : tj.noResultsFilter}
      </p>
      {sinTitulos ? (
        <button type="button" className="btn-instalar" onClick={abrirTienda}>
          {tj.goStore}
        </button>
      ) : (
        <button
          type="button"
          className="btn-secundario"
          onClick={() => paginaBiblioteca.cambiarOpciones({ soloInstalados: false, tipo: "todo" })}
        >
          {tj.showAll}
        </button>
      )}
    </section>
  );
}

/** The banner, at its image's own proportions once loaded. */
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

/** The main button, sharing, the last failure or the size and version, and the options button. */
export function BarraAccion({
  accion,
  juego,
  version,
  versionFija,
  error,
  jugar,
  instalar,
  actualizar,
  obligatoria,
  pausar,
  reanudar,
  abrirOpciones,
}: {
  accion: ReturnType<typeof accionPrincipal>;
  juego: CatalogGame;
  version: string;
  versionFija: boolean;
  error: string;
  jugar(): void;
  instalar(): void;
  actualizar(): void;
  obligatoria: string | null;
  pausar(): void;
  reanudar(): void;
  abrirOpciones(e: MouseEvent): void;
}) {
  const tj = usarTabla(textosBiblioteca);
  return (
    <div className="barra-accion">
      <BotonPrincipal
        accion={accion}
        juego={juego}
        software={juego.kind === "software"}
        jugar={jugar}
        instalar={instalar}
        actualizar={actualizar}
        obligatoria={obligatoria}
        pausar={pausar}
        reanudar={reanudar}
      />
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

/** The record's news headlines; with none, two placeholders. */
export function Titulares({ juego }: { juego: CatalogGame }) {
  const t = usarTextos();
  const tj = usarTabla(textosBiblioteca);
  return (
    <section className="titulares">
      <h2>{t.news}</h2>
      <div className="titulares-lista">
        {juego.news.length > 0
          ? juego.news.map((n, k) => (
              <div key={k} className="titular glass">
                <Portada game={{ ...juego, theme: n.theme }} forma="horizontal" seed={10 + k} showTitle={false} />
                <span>{n.title}</span>
              </div>
            ))
          : [
              <div key="a" className="titular glass">
                <Portada game={juego} forma="horizontal" seed={10} showTitle={false} />
                <span>{tj.comingSoon}</span>
              </div>,
              <div key="b" className="titular glass">
                <Portada
                  game={{
                    ...juego,
                    theme: "ice",
                    coverUrl: undefined,
                    capsuleUrl: undefined,
                    bannerUrl: undefined,
                  }}
                  forma="horizontal"
                  seed={11}
                  showTitle={false}
                />
                <span>Velquora Games</span>
              </div>,
            ]}
      </div>
    </section>
  );
}

export function OtrosInstalados({ otros }: { otros: readonly CatalogGame[] }) {
  const tj = usarTabla(textosBiblioteca);
  return (
    <section className="otros-instalados">
      <h2>{tj.otherInstalled}</h2>
      {otros.length === 0 ? (
        <p className="tenue">{tj.noOtherInstalled}</p>
      ) : (
        <div className="otros-lista">
          {otros.map((j, k) => (
            <button
              key={j.id}
              type="button"
              className="tesela"
              title={j.title}
              onClick={() => vistaJuegos.seleccionar(j.id)}
            >
              <Portada game={j} seed={40 + k} />
            </button>
          ))}
        </div>
      )}
    </section>
  );
}

export function MenuOrden({ en, opciones, cerrar }: { en: Posicion; opciones: OpcionesBiblioteca; cerrar(): void }) {
  const tj = usarTabla(textosBiblioteca);
  const cambiar = paginaBiblioteca.cambiarOpciones;
  return (
    <MenuContextual
      x={en.x}
      y={en.y}
      titulo={tj.sortBy}
      cerrar={cerrar}
      opciones={[
        { texto: tj.name, marcada: opciones.orden === "nombre", accion: () => cambiar({ orden: "nombre" }) },
        {
          texto: tj.recentlyPlayed,
          marcada: opciones.orden === "recientes",
          accion: () => cambiar({ orden: "recientes" }),
        },
        {
          texto: tj.installedFirst,
          marcada: opciones.orden === "instalados",
          accion: () => cambiar({ orden: "instalados" }),
        },
        {
          texto: tj.installedOnly,
          marcada: opciones.soloInstalados,
          separador: true,
          accion: () => cambiar({ soloInstalados: !opciones.soloInstalados }),
        },
      ]}
    />
  );
}

function BotonPrincipal({
  accion,
  juego,
  software,
  jugar,
  instalar,
  actualizar,
  obligatoria,
  pausar,
  reanudar,
}: {
  accion: ReturnType<typeof accionPrincipal>;
  juego: CatalogGame;
  software: boolean;
  jugar(): void;
  instalar(): void;
  actualizar(): void;
  obligatoria: string | null;
  pausar(): void;
  reanudar(): void;
}) {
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
