// The store: games and software, each with a rotating strip of featured titles, search, filters and
// an order remembered per kind; a click opens the title's page inside the store.
import { Search } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { usarAjustes } from "../ajustes/ajustesApp";
import { plataformaActual } from "../cuenta/plataforma";
import { navegacion, type TipoTienda } from "../nucleo/navegacion";
import type { CatalogGame } from "./catalogo";
import { FichaJuego } from "./FichaJuego";
import { acortar, IconosPlataforma, InsigniaEdad, textoPrecio } from "./piezas";
import { Portada } from "./portadas";
import {
  categoriasOfrecidas,
  compatible,
  FILTROS_INICIALES,
  filasDe,
  guardarFiltros,
  hayFiltros,
  leerFiltros,
  nombreCategoria,
  ordenar,
  pasaFiltros,
  type FiltrosTienda,
  type GrupoPlataforma,
} from "./tienda";
import { usarBiblioteca, usarCatalogoCargado, vistaJuegos } from "./vistaJuegos";
import { textosJuegos } from "./textosJuegos";
import { usarTabla, rellenar } from "../textos/idioma";

export const ROTACION_DESTACADOS_MS = 6_000;

function Destacados({ juegos, propios }: { juegos: CatalogGame[]; propios: readonly string[] }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  const [i, setI] = useState(0);
  const n = juegos.length;
  useEffect(() => {
    if (n < 2) return;
    const t = setInterval(() => setI((x) => (x + 1) % n), ROTACION_DESTACADOS_MS);
    return () => clearInterval(t);
  }, [n, i]);
  const juego = juegos[i % Math.max(n, 1)];
  if (!juego) return null;
  return (
    <section className="destacados">
      <h2>{tj.featured}</h2>
      <div className="destacado glass">
        <Portada game={juego} forma="ancha" seed={55} showTitle={false} />
        <div className="destacado-texto">
          <h3>{juego.title}</h3>
          {juego.description && <p>{acortar(juego.description, 170)}</p>}
          <div className="destacado-acciones">
            <button type="button" className="btn-instalar" onClick={() => navegacion.tienda(undefined, juego.id)}>
              {tj.view}
            </button>
            <span className="destacado-precio">
              {propios.includes(juego.id) ? tj.inYourLibrary : textoPrecio(juego, ingles)}
            </span>
          </div>
        </div>
        {n > 1 && (
          <div className="destacado-puntos">
            {juegos.map((j, k) => (
              <button
                key={j.id}
                type="button"
                className={`punto-destacado${k === i % n ? " activo" : ""}`}
                aria-label={j.title}
                onClick={() => setI(k)}
              />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}

function Tarjeta({ juego, posicion, propio }: { juego: CatalogGame; posicion: number; propio: boolean }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  const detalle =
    juego.kind === "software"
      ? juego.categories[0]
        ? nombreCategoria(juego.categories[0], ingles)
        : juego.genre
      : juego.genre;
  return (
    <button type="button" className="tarjeta" onClick={() => navegacion.tienda(undefined, juego.id)}>
      <Portada game={juego} seed={60 + posicion} />
      <div className="tarjeta-datos">
        <strong className="tarjeta-titulo">{juego.title}</strong>
        {detalle && <span className="tenue">{detalle}</span>}
        <div className="tarjeta-pie">
          <IconosPlataforma plataformas={juego.platforms} tam={14} />
          <span className="tarjeta-precio">{textoPrecio(juego, ingles)}</span>
          <InsigniaEdad rating={juego.rating} tam={24} />
        </div>
        {propio && <span className="en-biblioteca">{tj.inYourLibrary}</span>}
      </div>
    </button>
  );
}

interface Props {
  catalogo: readonly CatalogGame[];
  tipo: TipoTienda;
  ficha: string | null;
  ocultosParental: number;
}

export function PaginaTienda({ catalogo, tipo, ficha, ocultosParental }: Props) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  const { owned } = usarBiblioteca();
  const cargado = usarCatalogoCargado();
  const [filtros, setFiltros] = useState<FiltrosTienda>(() => leerFiltros(tipo));
  const [soloCompatibles, setSoloCompatibles] = useState(plataformaActual !== "windows");

  const cambiar = (cambios: Partial<FiltrosTienda>) => {
    const nuevos = { ...filtros, ...cambios };
    setFiltros(nuevos);
    guardarFiltros(tipo, nuevos);
  };

  const filas = useMemo(() => filasDe(catalogo, tipo), [catalogo, tipo]);
  const hayCodigoAbierto = filas.some((j) => j.openSource);
  const categorias = useMemo(() => categoriasOfrecidas(filas, tipo), [filas, tipo]);
  const visibles = useMemo(
    () =>
      ordenar(
        filas.filter((j) => pasaFiltros(j, filtros, hayCodigoAbierto) && (!soloCompatibles || compatible(j))),
        filtros.orden,
      ),
    [filas, filtros, hayCodigoAbierto, soloCompatibles],
  );
  const destacados = useMemo(() => filas.filter((j) => j.featured), [filas]);

  const abierta = ficha ? catalogo.find((j) => j.id === ficha) : undefined;
  if (abierta) {
    return (
      <FichaJuego
        juego={abierta}
        volver={() => navegacion.cerrarFicha()}
        abrirEnBiblioteca={vistaJuegos.abrirEnBiblioteca}
      />
    );
  }

  const chip = (activo: boolean, texto: string, hacer: () => void, deshabilitado = false, extra?: string) => (
    <button
      type="button"
      className={`chip${activo ? " activo" : ""}`}
      aria-pressed={activo}
      disabled={deshabilitado}
      onClick={hacer}
    >
      {texto}
      {extra && <span className="chip-extra"> · {extra}</span>}
    </button>
  );
  const alternarPlataforma = (g: GrupoPlataforma) =>
    cambiar({
      plataformas: filtros.plataformas.includes(g)
        ? filtros.plataformas.filter((x) => x !== g)
        : ["telefono", "pc", "mac", "linux"].filter(
            (x): x is GrupoPlataforma => x === g || filtros.plataformas.includes(x as GrupoPlataforma),
          ),
    });
  const grupos: [GrupoPlataforma, string][] = [
    ["telefono", tj.phone],
    ["pc", "PC"],
    ["mac", "Mac"],
    ["linux", "Linux"],
  ];

  return (
    <section className="tienda">
      <header className="tienda-cabeza">
        <h1>{tj.store}</h1>
        <div className="pestanas-tipo" role="tablist">
          {(["juego", "software"] as const).map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={t === tipo}
              className={`chip${t === tipo ? " activo" : ""}`}
              onClick={() => navegacion.tienda(t)}
            >
              {t === "juego" ? tj.games : "Software"}
            </button>
          ))}
        </div>
      </header>

      {destacados.length > 0 && <Destacados juegos={destacados} propios={owned} />}

      <div className="tienda-lista-cabeza">
        <h2>{tipo === "software" ? tj.allSoftware : tj.allGames}</h2>
        <label className="buscador">
          <Search size={15} aria-hidden />
          <input
            type="search"
            value={filtros.texto}
            maxLength={80}
            placeholder={tipo === "software" ? tj.searchSoftware : tj.searchGames}
            onChange={(e) => cambiar({ texto: e.target.value })}
          />
        </label>
        <label className="casilla">
          <input type="checkbox" checked={soloCompatibles} onChange={(e) => setSoloCompatibles(e.target.checked)} />
          {tj.compatibleMySystem}
        </label>
      </div>

      <div className="filtros">
        <div className="grupo-filtro">
          <span className="grupo-nombre">{tj.platform}</span>
          {grupos.map(([g, texto]) => chip(filtros.plataformas.includes(g), texto, () => alternarPlataforma(g)))}
        </div>
        <div className="grupo-filtro">
          <span className="grupo-nombre">{tj.price}</span>
          {chip(filtros.precio === "", tj.allPrices, () => cambiar({ precio: "" }))}
          {chip(filtros.precio === "gratis", tj.free, () => cambiar({ precio: "gratis" }))}
          {chip(false, tj.paid, () => {}, true, tj.comingSoon)}
        </div>
        {hayCodigoAbierto && (
          <div className="grupo-filtro">
            <span className="grupo-nombre">{tj.collection}</span>
            {chip(filtros.codigoAbierto, tj.openSource, () => cambiar({ codigoAbierto: !filtros.codigoAbierto }))}
          </div>
        )}
        <div className="grupo-filtro selects">
          {categorias.length > 1 && (
            <select value={filtros.categoria} onChange={(e) => cambiar({ categoria: e.target.value })}>
              <option value="">
                {tipo === "software" ? tj.categories : tj.genre}
                {": "}
                {tj.allCategories}
              </option>
              {categorias.map((c) => (
                <option key={c} value={c}>
                  {nombreCategoria(c, ingles)}
                </option>
              ))}
            </select>
          )}
          <select aria-label={tj.age} value={filtros.edad} onChange={(e) => cambiar({ edad: Number(e.target.value) })}>
            <option value={0}>{tj.anyAge}</option>
            <option value={3}>{tj.allAges}</option>
            {[7, 12, 16, 18].map((n) => (
              <option key={n} value={n}>
                {rellenar(tj.upYears, { n })}
              </option>
            ))}
          </select>
          <select
            aria-label={tj.sort}
            value={filtros.orden}
            onChange={(e) => cambiar({ orden: e.target.value as FiltrosTienda["orden"] })}
          >
            <option value="novedades">{tj.newest}</option>
            <option value="nombre">{tj.name}</option>
            <option value="populares">{tj.mostPopular}</option>
          </select>
          {hayFiltros(filtros) && (
            <button
              type="button"
              className="enlace"
              onClick={() => cambiar({ ...FILTROS_INICIALES, orden: filtros.orden })}
            >
              {tj.clearFilters}
            </button>
          )}
        </div>
      </div>

      {ocultosParental > 0 && <p className="aviso-parental">{rellenar(tj.hiddenByParental, { n: ocultosParental })}</p>}
      {!cargado && filas.length === 0 ? null : filas.length === 0 ? (
        <p className="vacio">{tipo === "software" ? tj.noSoftwarePublished : tj.noGamesPublished}</p>
      ) : visibles.length === 0 ? (
        <p className="vacio">{tj.noResultsFilter}</p>
      ) : (
        <div className="rejilla">
          {visibles.map((j, k) => (
            <Tarjeta key={j.id} juego={j} posicion={k} propio={owned.includes(j.id)} />
          ))}
        </div>
      )}
    </section>
  );
}
