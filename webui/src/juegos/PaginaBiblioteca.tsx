// "My games": owned and installed titles as tiles, the selected title with its one main button, its
// news, achievements and other installed titles, and the per-title options.
import { Ban, Download, Lock, MoreHorizontal, Pause, Play, SlidersHorizontal, Star, Trophy } from "lucide-react";
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { usarAjustes } from "../ajustes/ajustesApp";
import { usarSinConexion } from "../cuenta/api";
import { usarElegir, usarTextos } from "../textos/idioma";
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

type Elegir = (es: string, en: string) => string;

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
  const elegir = usarElegir();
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
      {juego.unavailable && <span className="etiqueta-retirado">{etiquetaRetirado(juego, propio, elegir)}</span>}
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
  const elegir = usarElegir();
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
      <h2>{elegir("Logros", "Achievements")}</h2>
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
            {elegir("Jugar", "Play")}
          </button>
        </div>
      ) : (
        <p className="tenue">{elegir("Este juego todavía no tiene logros.", "This game has no achievements yet.")}</p>
      )}
      {lista.length > 0 && (
        <>
          <h3>
            {elegir("Logros", "Achievements")} · {desbloqueados} {elegir("de", "of")} {activos}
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
                      {typeof l.percent === "number" &&
                        ` · ${porcentajeJugadores(l.percent, ingles)} ${elegir("de los jugadores", "of players")}`}
                      {l.unlocked &&
                        l.unlockedAt &&
                        ` · ${elegir("Desbloqueado el", "Unlocked")} ${fecha(l.unlockedAt)}`}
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
function etiquetaRetirado(juego: CatalogGame, propio: boolean, elegir: Elegir): string {
  if (juego.unavailable === "eliminado") return elegir("Eliminado de Velquora", "Removed from Velquora");
  return propio ? elegir("No publicado", "Not published") : elegir("Ya no está en la tienda", "No longer in the store");
}

function AvisoRetirado({
  juego,
  instalado,
  propio,
  jugando,
  elegir,
  desinstalar,
  quitar,
}: {
  juego: CatalogGame;
  instalado: boolean;
  propio: boolean;
  jugando: boolean;
  elegir: Elegir;
  desinstalar(): void;
  quitar(): void;
}) {
  if (!juego.unavailable) return null;
  const oculto = juego.unavailable === "oculto";
  const etiqueta = etiquetaRetirado(juego, propio, elegir);
  const texto = oculto
    ? propio
      ? elegir(
          "Es tu título: ahora no está en la tienda. Lo tenés por ser su desarrollador.",
          "It is your title: it is not in the store right now. You have it because you are its developer.",
        )
      : elegir(
          "Sigue en tu biblioteca y lo podés seguir jugando, pero nadie más lo puede agregar.",
          "It stays in your library and you can keep playing, but nobody else can add it.",
        )
    : instalado
      ? elegir(
          "Tu copia instalada se sigue abriendo, sin conexión (sin logros ni partidas en la nube). Tus logros y horas quedan en tu perfil.",
          "Your installed copy still opens, offline (no achievements or cloud saves). Your achievements and hours stay on your profile.",
        )
      : elegir(
          "Ya no se puede descargar. Tus logros y horas quedan en tu perfil.",
          "It can no longer be downloaded. Your achievements and hours stay on your profile.",
        );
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
            {elegir("Desinstalar", "Uninstall")}
          </button>
        ) : (
          <button type="button" className="btn-secundario peligro" onClick={quitar} data-prueba="aviso-quitar">
            {elegir("Quitar de la biblioteca", "Remove from library")}
          </button>
        ))}
    </div>
  );
}

export function PaginaBiblioteca({ catalogo, abrirTienda }: { catalogo: readonly CatalogGame[]; abrirTienda(): void }) {
  const elegir = usarElegir();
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
        <h1>{elegir("Mis juegos", "My games")}</h1>
      </section>
    );
  }
  if (titulos.length === 0 || lista.length === 0) {
    const sinTitulos = titulos.length === 0;
    return (
      <section className="biblioteca vacia">
        <h1>{elegir("Mis juegos", "My games")}</h1>
        <p className="vacio">
          {sinTitulos
            ? elegir(
                "Tu biblioteca está vacía. Agregá juegos desde la Tienda.",
                "Your library is empty. Add games from the Store.",
              )
            : opciones.soloInstalados
              ? elegir("No tenés juegos instalados.", "You have no installed games.")
              : elegir("No hay resultados con ese filtro.", "No results for that filter.")}
        </p>
        {sinTitulos ? (
          <button type="button" className="btn-instalar" onClick={abrirTienda}>
            {elegir("Ir a la Tienda", "Go to Store")}
          </button>
        ) : (
          <button
            type="button"
            className="btn-secundario"
            onClick={() => cambiarOpciones({ soloInstalados: false, tipo: "todo" })}
          >
            {elegir("Ver todos", "Show all")}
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
          texto: elegir("Verificar archivos", "Verify files"),
          prueba: "verificar-archivos",
          deshabilitada: ocupado,
          accion: () => hacer(() => gestionJuegos.verificar(juego.title, instalado)),
        },
        {
          texto: elegir("Abrir carpeta", "Open folder"),
          accion: () => hacer(() => gestionJuegos.abrirCarpeta(instalado)),
        },
        { texto: elegir("Propiedades", "Properties"), accion: () => setDialogo("propiedades") },
        {
          texto: elegir("Desinstalar", "Uninstall"),
          prueba: "desinstalar",
          peligro: true,
          separador: true,
          deshabilitada: ocupado,
          accion: () => setDialogo("desinstalar"),
        },
      ]
    : [
        {
          texto: elegir("Instalar", "Install"),
          deshabilitada:
            ocupado || sinConexion || !disponibleAqui(juego) || juego.unavailable === "eliminado" || juego.comingSoon,
          accion: instalar,
        },
        {
          texto: elegir("Quitar de la biblioteca", "Remove from library"),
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
        <h1>{elegir("Mis juegos", "My games")}</h1>
        <div className="chips-tipo">
          {(
            [
              ["juego", elegir("Juegos", "Games")],
              ["software", "Software"],
              ["todo", elegir("Todo", "All")],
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
          title={
            favorito
              ? elegir("Quitar de favoritos", "Remove from favourites")
              : elegir("Marcar como favorito", "Mark as favourite")
          }
          aria-pressed={favorito}
          onClick={alternarFavorito}
        >
          <Star size={16} fill={favorito ? "currentColor" : "none"} aria-hidden />
        </button>
        <button
          type="button"
          className="redondo glass"
          title={elegir("Ordenar y filtrar", "Sort and filter")}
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
        elegir={elegir}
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
              <span>
                {elegir(`Descarga: ${formatoTamano(juego.sizeBytes)}`, `Download: ${formatoTamano(juego.sizeBytes)}`)}
              </span>
              <span>
                {elegir(`Versión: ${version}`, `Version: ${version}`)}
                {instalado?.versionFija && ` (${elegir("versión de la jam, fijada", "jam version, pinned")})`}
              </span>
            </>
          )}
        </div>
        <button
          type="button"
          className="redondo glass"
          title={elegir("Opciones del juego", "Game options")}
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
          {elegir("Resumen", "Overview")}
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={pestana === "ficha"}
          className={`chip${pestana === "ficha" ? " activo" : ""}`}
          onClick={() => setPestana("ficha")}
        >
          {elegir("Ver ficha", "View page")}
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
                      <span>{elegir("Próximamente", "Coming soon")}</span>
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
            <h2>{elegir("Otros instalados", "Other installed")}</h2>
            {otros.length === 0 ? (
              <p className="tenue">{elegir("No hay otros juegos instalados", "No other games installed")}</p>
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
          titulo={elegir("Ordenar por", "Sort by")}
          cerrar={() => setMenuOrden(null)}
          opciones={[
            {
              texto: elegir("Nombre", "Name"),
              marcada: opciones.orden === "nombre",
              accion: () => cambiarOpciones({ orden: "nombre" }),
            },
            {
              texto: elegir("Jugados recientemente", "Recently played"),
              marcada: opciones.orden === "recientes",
              accion: () => cambiarOpciones({ orden: "recientes" }),
            },
            {
              texto: elegir("Instalados primero", "Installed first"),
              marcada: opciones.orden === "instalados",
              accion: () => cambiarOpciones({ orden: "instalados" }),
            },
            {
              texto: elegir("Solo instalados", "Installed only"),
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
  const elegir = usarElegir();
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
      return boton(software ? elegir("Abierto", "Open") : elegir("Jugando", "Playing"));
    case "progreso":
      return boton(`${accion.pct}%`, pausar, { icono: <Pause size={16} aria-hidden /> });
    case "reanudar":
      return boton(elegir("Reanudar", "Resume"), reanudar, { icono: <Download size={16} aria-hidden /> });
    case "reintentar":
      return boton(elegir("Reintentar", "Retry"), reanudar);
    case "verificando":
      return boton(elegir("Verificando", "Verifying"));
    case "requiereConexion":
      return boton(elegir("REQUIERE CONEXIÓN", "NEEDS INTERNET"), undefined, {
        pista: elegir("Este juego necesita conexión a Internet.", "This game needs an Internet connection."),
      });
    case "jugar":
      return boton(software ? elegir("Abrir", "Open") : elegir("Jugar", "Play"), jugar, {
        icono: <Play size={16} aria-hidden />,
      });
    case "eliminado":
      return boton(elegir("ELIMINADO", "REMOVED"), undefined, { icono: <Ban size={16} aria-hidden /> });
    case "pronto":
      return boton(elegir("Pronto", "Soon"));
    case "celular":
      return <BloqueCelular juego={juego} compacto={false} />;
    case "web":
      return <BotonJugarWeb juego={juego} principal />;
    case "instalarSinConexion":
      return boton(elegir("Instalar", "Install"), undefined, {
        pista: elegir("Las descargas necesitan conexión a Internet.", "Downloads need an Internet connection."),
      });
    case "instalar":
      return boton(elegir("Instalar", "Install"), instalar, { icono: <Download size={16} aria-hidden /> });
    case "noDisponible":
      return boton(elegir("No disponible para tu sistema", "Not available for your system"), undefined, {
        pista: elegir(
          `Este juego todavía no tiene versión para ${nombrePlataforma(plataformaActual)}.`,
          `This game has no version for ${nombrePlataforma(plataformaActual)} yet.`,
        ),
      });
  }
}
