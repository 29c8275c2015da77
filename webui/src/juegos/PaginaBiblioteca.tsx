// "My games": owned and installed titles as tiles, the selected title with its one main button, its
// news, achievements and other installed titles, and the per-title options.
import { Ban, Download, Lock, MoreHorizontal, Pause, Play, SlidersHorizontal, Star, Trophy } from "lucide-react";
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { usarAjustes } from "../ajustes/ajustesApp";
import { usarSinConexion } from "../cuenta/api";
import { usarTextos, usarTabla, rellenar } from "../textos/idioma";
import { plataformaActual } from "../cuenta/plataforma";
import { almacenLocal } from "../nucleo/almacenLocal";
import { textoError } from "../nucleo/puente";
import { fecha as formatoFecha, formatoTamano } from "../textos/formato";
import { MenuContextual, type OpcionMenu } from "../ui/MenuContextual";
import type { InstalledGame } from "./biblioteca";
import {
  accionPrincipal,
  CLAVE_FAVORITOS,
  CLAVE_OPCIONES,
  filtrarYOrdenar,
  leerFavoritos,
  leerOpciones,
  leerUltimoUso,
  porcentaje,
  sinTerminar,
  titulosDeBiblioteca,
  type OpcionesBiblioteca,
} from "./bibliotecaVista";
import type { CatalogGame, Logro } from "./catalogo";
import type { DownloadEntry } from "./colaDescargas";
import { DialogoDesinstalar, DialogoPropiedades } from "./DialogosGestion";
import { FichaJuego } from "./FichaJuego";
import { BloqueCelular, BotonJugarWeb, disponibleAqui, EtiquetaJam, MenuCompartir, nombrePlataforma } from "./piezas";
import { Portada } from "./portadas";
import { colorRareza, nombreRareza, porcentajeJugadores } from "./rarezas";
import { catalogoJuegos, colaDescargas, gestionJuegos, juegosEnCurso } from "./servicios";
import {
  usarBiblioteca,
  usarCatalogoCargado,
  usarCola,
  usarEnCurso,
  usarSeleccionado,
  vistaJuegos,
} from "./vistaJuegos";
import { textosJuegos, type ClaveTextoJuegos } from "./textosJuegos";
import type { TablaTextos } from "../textos/app";

type Textos = TablaTextos<ClaveTextoJuegos>;

interface Menu {
  x: number;
  y: number;
}

function Tesela({
  juego,
  entrada,
  posicion,
  elegido,
  favorito,
  propio,
  alElegir,
  alMenu,
}: {
  juego: CatalogGame;
  entrada?: DownloadEntry;
  posicion: number;
  elegido: boolean;
  favorito: boolean;
  propio: boolean;
  alElegir(): void;
  alMenu(e: MouseEvent): void;
}) {
  const tj = usarTabla(textosJuegos);
  return (
    <button
      type="button"
      className={`tesela${elegido ? " elegida" : ""}`}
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
      {juego.unavailable && <span className="etiqueta-retirado">{etiquetaRetirado(juego, propio, tj)}</span>}
      {favorito && <Star className="estrella" size={14} fill="currentColor" aria-hidden />}
      {sinTerminar(entrada) && entrada && (
        <span className="tesela-progreso">
          <span style={{ width: `${porcentaje(entrada)}%` }} />
        </span>
      )}
    </button>
  );
}

function Logros({ juego, instalado, jugar }: { juego: CatalogGame; instalado: boolean; jugar(): void }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  const enCurso = usarEnCurso();
  const [lista, setLista] = useState<Logro[]>([]);
  useEffect(() => {
    let vigente = true;
    catalogoJuegos.logros(juego.id).then(
      (l) => vigente && setLista(Array.isArray(l) ? l : []),
      () => vigente && setLista([]),
    );
    return () => {
      vigente = false;
    };
  }, [juego.id]);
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
            disabled={!instalado || enCurso.has(juego.id)}
            onClick={jugar}
          >
            <Play size={14} aria-hidden />
            {tj.play}
          </button>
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
                  className={l.unlocked ? "desbloqueado" : "bloqueado"}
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
                    <strong>{l.name}</strong>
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

function AvisoRetirado({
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
    <div className="aviso-retirado glass">
      <strong>{etiqueta}</strong>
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

export function PaginaBiblioteca({ catalogo, abrirTienda }: { catalogo: readonly CatalogGame[]; abrirTienda(): void }) {
  const tj = usarTabla(textosJuegos);
  const t = usarTextos();
  const sinConexion = usarSinConexion();
  const { owned, installed, propios } = usarBiblioteca();
  const cola = usarCola();
  const enCurso = usarEnCurso();
  const seleccionado = usarSeleccionado();
  const cargado = usarCatalogoCargado();
  const [opciones, setOpciones] = useState<OpcionesBiblioteca>(leerOpciones);
  const [favoritos, setFavoritos] = useState<string[]>(leerFavoritos);
  const [errores, setErrores] = useState<Record<string, string>>({});
  const [menu, setMenu] = useState<Menu | null>(null);
  const [menuOrden, setMenuOrden] = useState<Menu | null>(null);
  const [pestana, setPestana] = useState<"resumen" | "ficha">("resumen");
  const [dialogo, setDialogo] = useState<"desinstalar" | "propiedades" | null>(null);
  // The banner's own proportions once its image has loaded, for the title it was loaded for.
  const [aspecto, setAspecto] = useState<{ slug: string; valor: number } | null>(null);

  const titulos = titulosDeBiblioteca(catalogo, owned, installed);
  const lista = filtrarYOrdenar(titulos, opciones, installed, favoritos, leerUltimoUso());
  const juego = lista.find((j) => j.id === seleccionado) ?? lista[0];

  const cambiarOpciones = (cambios: Partial<OpcionesBiblioteca>) => {
    const nuevas = { ...opciones, ...cambios };
    setOpciones(nuevas);
    almacenLocal.set(CLAVE_OPCIONES, nuevas);
  };

  if (!cargado && titulos.length === 0) {
    return (
      <section className="biblioteca vacia">
        <h1>{tj.myGames}</h1>
      </section>
    );
  }
  if (titulos.length === 0 || lista.length === 0) {
    const sinTitulos = titulos.length === 0;
    return (
      <section className="biblioteca vacia">
        <h1>{tj.myGames}</h1>
        <p className="vacio">
          {sinTitulos ? tj.libraryEmpty : opciones.soloInstalados ? tj.noInstalledGames : tj.noResultsFilter}
        </p>
        {sinTitulos ? (
          <button type="button" className="btn-instalar" onClick={abrirTienda}>
            {tj.goStore}
          </button>
        ) : (
          <button
            type="button"
            className="btn-secundario"
            onClick={() => cambiarOpciones({ soloInstalados: false, tipo: "todo" })}
          >
            {tj.showAll}
          </button>
        )}
      </section>
    );
  }
  if (!juego) return null;

  const slug = juego.id;
  const instalado: InstalledGame | undefined = installed.find((i) => i.gameId === slug);
  const entrada = cola.find((e) => e.gameId === slug);
  const jugando = enCurso.has(slug);
  const ocupado = jugando || sinTerminar(entrada);
  const software = juego.kind === "software";
  const accion = accionPrincipal({ juego, enCurso: jugando, entrada, instalado: !!instalado, sinConexion });
  const favorito = favoritos.includes(slug);

  /** Runs an action of this title; its failure replaces the size and version line until the next one. */
  const hacer = (paso: () => Promise<unknown> | unknown) => {
    setErrores((e) => ({ ...e, [slug]: "" }));
    Promise.resolve()
      .then(paso)
      .catch((e: unknown) => setErrores((x) => ({ ...x, [slug]: textoError(e) })));
  };
  const jugar = () => hacer(() => juegosEnCurso.play(slug, juego.title));
  const instalar = () => hacer(() => colaDescargas.install(juego));
  const quitar = () => hacer(() => gestionJuegos.quitarDeBiblioteca(juego.title, slug));
  const alternarFavorito = () => {
    const nuevos = favorito ? favoritos.filter((s) => s !== slug) : [...favoritos, slug];
    setFavoritos(nuevos);
    almacenLocal.set(CLAVE_FAVORITOS, nuevos);
  };

  const error = errores[slug] || (entrada?.phase === "error" ? entrada.error : "");
  const version = instalado?.version ?? juego.version;
  const opcionesMenu: OpcionMenu[] = instalado
    ? [
        {
          texto: tj.verifyFiles,
          prueba: "verificar-archivos",
          deshabilitada: ocupado,
          accion: () => hacer(() => gestionJuegos.verificar(juego.title, instalado)),
        },
        {
          texto: tj.openFolder,
          accion: () => hacer(() => gestionJuegos.abrirCarpeta(instalado)),
        },
        { texto: tj.properties, accion: () => setDialogo("propiedades") },
        {
          texto: tj.uninstall,
          prueba: "desinstalar",
          peligro: true,
          separador: true,
          deshabilitada: ocupado,
          accion: () => setDialogo("desinstalar"),
        },
      ]
    : [
        {
          texto: tj.install,
          deshabilitada:
            ocupado || sinConexion || !disponibleAqui(juego) || juego.unavailable === "eliminado" || juego.comingSoon,
          accion: instalar,
        },
        {
          texto: tj.removeFromLibrary,
          peligro: true,
          separador: true,
          deshabilitada: ocupado,
          accion: quitar,
        },
      ];

  const abrirMenu = (e: MouseEvent) => setMenu({ x: e.clientX, y: e.clientY });
  const aspectoInicial = juego.bannerUrl ? 1920 / 620 : juego.capsuleUrl ? 616 / 353 : 16 / 9;
  const otros = installed
    .filter((i) => i.gameId !== slug)
    .map((i) => catalogo.find((j) => j.id === i.gameId))
    .filter((j): j is CatalogGame => !!j && !j.comingSoon)
    .filter((j) => opciones.tipo === "todo" || (opciones.tipo === "software") === (j.kind === "software"))
    .slice(0, 3);

  return (
    <section className="biblioteca">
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
              onClick={() => cambiarOpciones({ tipo })}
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
          onClick={(e) => setMenuOrden({ x: e.clientX, y: e.clientY })}
        >
          <SlidersHorizontal size={16} aria-hidden />
        </button>
      </header>

      <div className="teselas">
        {lista.map((j, k) => (
          <Tesela
            key={j.id}
            juego={j}
            entrada={cola.find((e) => e.gameId === j.id)}
            posicion={k}
            elegido={j.id === slug}
            favorito={favoritos.includes(j.id)}
            propio={propios.includes(j.id)}
            alElegir={() => vistaJuegos.seleccionar(j.id)}
            alMenu={(e) => {
              vistaJuegos.seleccionar(j.id);
              abrirMenu(e);
            }}
          />
        ))}
      </div>

      <div className="heroe" style={{ aspectRatio: String(aspecto?.slug === slug ? aspecto.valor : aspectoInicial) }}>
        <Portada
          game={juego}
          forma="banner"
          seed={99}
          showTitle={false}
          alCargar={(w, h) => h > 0 && setAspecto({ slug, valor: w / h })}
        />
        <div className="heroe-titulo">
          <h2>{juego.title}</h2>
        </div>
      </div>
      <AvisoRetirado
        juego={juego}
        instalado={!!instalado}
        propio={propios.includes(slug)}
        jugando={jugando}
        tj={tj}
        desinstalar={() => setDialogo("desinstalar")}
        quitar={quitar}
      />
      {juego.jam && !juego.unavailable && <EtiquetaJam juego={juego} />}

      <div className="barra-accion">
        <BotonPrincipal
          accion={accion}
          juego={juego}
          software={software}
          jugar={jugar}
          instalar={instalar}
          pausar={() => colaDescargas.pause(slug)}
          reanudar={() => hacer(() => colaDescargas.resume(slug))}
        />
        {!juego.unavailable && <MenuCompartir juego={juego} compacto />}
        <div className="accion-datos">
          {error ? (
            <span className="error-texto">{error}</span>
          ) : (
            <>
              <span>{rellenar(tj.downloadSize, { tamano: formatoTamano(juego.sizeBytes) })}</span>
              <span>
                {rellenar(tj.versionValue, { version })}
                {instalado?.versionFija && ` (${tj.jamVersionPinned})`}
              </span>
            </>
          )}
        </div>
        <button
          type="button"
          className="redondo glass"
          title={tj.gameOptions}
          data-prueba="opciones-juego"
          onClick={(e) => abrirMenu(e)}
        >
          <MoreHorizontal size={18} aria-hidden />
        </button>
      </div>

      <div className="pestanas-biblioteca" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={pestana === "resumen"}
          className={`chip${pestana === "resumen" ? " activo" : ""}`}
          onClick={() => setPestana("resumen")}
        >
          {tj.overview}
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={pestana === "ficha"}
          className={`chip${pestana === "ficha" ? " activo" : ""}`}
          onClick={() => setPestana("ficha")}
        >
          {tj.viewPage}
        </button>
      </div>

      {pestana === "ficha" ? (
        <FichaJuego juego={juego} embebida abrirEnBiblioteca={vistaJuegos.abrirEnBiblioteca} />
      ) : (
        <div className="resumen">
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
          <Logros key={slug} juego={juego} instalado={!!instalado} jugar={jugar} />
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
        </div>
      )}

      {menu && (
        <MenuContextual
          x={menu.x}
          y={menu.y}
          titulo={juego.title}
          opciones={opcionesMenu}
          cerrar={() => setMenu(null)}
        />
      )}
      {menuOrden && (
        <MenuContextual
          x={menuOrden.x}
          y={menuOrden.y}
          titulo={tj.sortBy}
          cerrar={() => setMenuOrden(null)}
          opciones={[
            {
              texto: tj.name,
              marcada: opciones.orden === "nombre",
              accion: () => cambiarOpciones({ orden: "nombre" }),
            },
            {
              texto: tj.recentlyPlayed,
              marcada: opciones.orden === "recientes",
              accion: () => cambiarOpciones({ orden: "recientes" }),
            },
            {
              texto: tj.installedFirst,
              marcada: opciones.orden === "instalados",
              accion: () => cambiarOpciones({ orden: "instalados" }),
            },
            {
              texto: tj.installedOnly,
              marcada: opciones.soloInstalados,
              separador: true,
              accion: () => cambiarOpciones({ soloInstalados: !opciones.soloInstalados }),
            },
          ]}
        />
      )}
      {dialogo === "desinstalar" && instalado && (
        <DialogoDesinstalar
          juego={juego}
          entrada={instalado}
          cerrar={() => setDialogo(null)}
          fallo={(m) => setErrores((x) => ({ ...x, [slug]: m }))}
        />
      )}
      {dialogo === "propiedades" && instalado && (
        <DialogoPropiedades juego={juego} entrada={instalado} cerrar={() => setDialogo(null)} />
      )}
    </section>
  );
}

function BotonPrincipal({
  accion,
  juego,
  software,
  jugar,
  instalar,
  pausar,
  reanudar,
}: {
  accion: ReturnType<typeof accionPrincipal>;
  juego: CatalogGame;
  software: boolean;
  jugar(): void;
  instalar(): void;
  pausar(): void;
  reanudar(): void;
}) {
  const tj = usarTabla(textosJuegos);
  const boton = (texto: string, hacer?: () => void, opciones: { icono?: ReactNode; pista?: string } = {}) => (
    <div className="accion-principal">
      <button
        type="button"
        className="btn-instalar"
        disabled={!hacer}
        onClick={hacer}
        data-prueba={`accion-${accion.tipo}`}
      >
        {opciones.icono}
        {texto}
      </button>
      {opciones.pista && <span className="accion-pista">{opciones.pista}</span>}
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
