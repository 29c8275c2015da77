// The pieces of the store page: the head with the kind tabs, the search row, the filter groups and the grid of
// cards with its empty texts.
import { Search } from "lucide-react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { navegacion, type TipoTienda } from "../../nucleo/navegacion";
import { rellenar, usarTabla } from "../../textos/idioma";
import type { CatalogGame } from "../comun/catalogo";
import { paginaTienda } from "./estadoTienda";
import { CargaFallida } from "../comun/CargaFallida";
import { InsigniaEdad } from "../comun/clasificacion";
import { IconosPlataforma } from "../comun/IconosPlataforma";
import { textoPrecio } from "../comun/textosCortos";
import { Portada } from "../comun/portadas";
import {
  FILTROS_INICIALES,
  hayFiltros,
  nombreCategoria,
  type FiltrosTienda,
  type GrupoPlataforma,
} from "../comun/tienda";
import { textosTienda } from "./textosTienda";
import "./tienda.css";

export function Tarjeta({ juego, posicion, propio }: { juego: CatalogGame; posicion: number; propio: boolean }) {
  const tj = usarTabla(textosTienda);
  const ingles = usarAjustes().language === "en";
  const detalle =
    juego.kind === "software"
      ? juego.categories[0]
        ? nombreCategoria(juego.categories[0], ingles)
        : juego.genre
      : juego.genre;
  return (
    <button
      type="button"
      className="tarjeta"
      data-prueba={`tienda-juego-${juego.id}`}
      onClick={() => navegacion.tienda(undefined, juego.id)}
    >
      <Portada game={juego} seed={60 + posicion} />
      <div className="tarjeta-datos">
        <strong className="tarjeta-titulo" data-prueba="tienda-titulo">
          {juego.title}
        </strong>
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

export function CabezaTienda({ tipo }: { tipo: TipoTienda }) {
  const tj = usarTabla(textosTienda);
  return (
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
            data-prueba={`tienda-tipo-${t}`}
            onClick={() => navegacion.tienda(t)}
          >
            {t === "juego" ? tj.games : "Software"}
          </button>
        ))}
      </div>
    </header>
  );
}

export function BarraBusqueda({
  tipo,
  texto,
  soloCompatibles,
  alternarCompatibles,
}: {
  tipo: TipoTienda;
  texto: string;
  soloCompatibles: boolean;
  alternarCompatibles(valor: boolean): void;
}) {
  const tj = usarTabla(textosTienda);
  return (
    <div className="tienda-lista-cabeza">
      <h2>{tipo === "software" ? tj.allSoftware : tj.allGames}</h2>
      <label className="buscador">
        <Search size={15} aria-hidden />
        <input
          type="search"
          data-prueba="tienda-buscar"
          value={texto}
          maxLength={80}
          placeholder={tipo === "software" ? tj.searchSoftware : tj.searchGames}
          onChange={(e) => paginaTienda.cambiar(tipo, { texto: e.target.value })}
        />
      </label>
      <label className="casilla">
        <input
          type="checkbox"
          data-prueba="solo-compatibles"
          checked={soloCompatibles}
          onChange={(e) => alternarCompatibles(e.target.checked)}
        />
        {tj.compatibleMySystem}
      </label>
    </div>
  );
}

function Chip({
  activo,
  texto,
  hacer,
  deshabilitado = false,
  extra,
}: {
  activo: boolean;
  texto: string;
  hacer(): void;
  deshabilitado?: boolean;
  extra?: string;
}) {
  return (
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
}

export function Filtros({
  tipo,
  filtros,
  categorias,
  hayCodigoAbierto,
}: {
  tipo: TipoTienda;
  filtros: FiltrosTienda;
  categorias: readonly string[];
  hayCodigoAbierto: boolean;
}) {
  const tj = usarTabla(textosTienda);
  const ingles = usarAjustes().language === "en";
  const cambiar = (cambios: Partial<FiltrosTienda>) => paginaTienda.cambiar(tipo, cambios);
  const grupos: [GrupoPlataforma, string][] = [
    ["telefono", tj.phone],
    ["pc", "PC"],
    ["mac", "Mac"],
    ["linux", "Linux"],
  ];
  return (
    <div className="filtros">
      <div className="grupo-filtro">
        <span className="grupo-nombre">{tj.platform}</span>
        {grupos.map(([g, texto]) => (
          <Chip
            key={g}
            activo={filtros.plataformas.includes(g)}
            texto={texto}
            hacer={() => paginaTienda.alternarPlataforma(tipo, g)}
          />
        ))}
      </div>
      <div className="grupo-filtro">
        <span className="grupo-nombre">{tj.price}</span>
        <Chip activo={filtros.precio === ""} texto={tj.allPrices} hacer={() => cambiar({ precio: "" })} />
        <Chip activo={filtros.precio === "gratis"} texto={tj.free} hacer={() => cambiar({ precio: "gratis" })} />
        <Chip activo={false} texto={tj.paid} hacer={() => {}} deshabilitado extra={tj.comingSoon} />
      </div>
      {hayCodigoAbierto && (
        <div className="grupo-filtro">
          <span className="grupo-nombre">{tj.collection}</span>
          <Chip
            activo={filtros.codigoAbierto}
            texto={tj.openSource}
            hacer={() => cambiar({ codigoAbierto: !filtros.codigoAbierto })}
          />
        </div>
      )}
      <div className="grupo-filtro">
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
  );
}

/** The grid, or why it is empty; nothing while the catalogue is not known yet, unless its load failed. */
export function Resultados({
  tipo,
  cargado,
  fallo,
  reintentar,
  hayFilas,
  visibles,
  owned,
}: {
  tipo: TipoTienda;
  cargado: boolean;
  fallo: string | null;
  reintentar(): void;
  hayFilas: boolean;
  visibles: readonly CatalogGame[];
  owned: readonly string[];
}) {
  const tj = usarTabla(textosTienda);
  if (!hayFilas) {
    if (cargado) return <p className="vacio">{tipo === "software" ? tj.noSoftwarePublished : tj.noGamesPublished}</p>;
    return fallo ? <CargaFallida texto={tj.storeLoadFailed} motivo={fallo} reintentar={reintentar} /> : null;
  }
  if (visibles.length === 0) return <p className="vacio">{tj.noResultsFilter}</p>;
  return (
    <div className="rejilla" data-prueba="tienda-rejilla">
      {visibles.map((j, k) => (
        <Tarjeta key={j.id} juego={j} posicion={k} propio={owned.includes(j.id)} />
      ))}
    </div>
  );
}
