// The store: games and software, each with a rotating strip of featured titles, search, filters and
// an order remembered per kind; a click opens the title's page inside the store.
import { Search } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { usarAjustes } from "../ajustes/ajustesApp";
import { usarElegir } from "../textos/idioma";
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

export const ROTACION_DESTACADOS_MS = 6_000;

function Destacados({ juegos, propios }: { juegos: CatalogGame[]; propios: readonly string[] }) {
  const elegir = usarElegir();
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
      <h2>{elegir("Destacados", "Featured")}</h2>
      <div className="destacado glass">
        <Portada game={juego} forma="ancha" seed={55} showTitle={false} />
        <div className="destacado-texto">
          <h3>{juego.title}</h3>
          {juego.description && <p>{acortar(juego.description, 170)}</p>}
          <div className="destacado-acciones">
            <button type="button" className="btn-instalar" onClick={() => navegacion.tienda(undefined, juego.id)}>
              {elegir("Ver", "View")}
            </button>
            <span className="destacado-precio">
              {propios.includes(juego.id) ? elegir("En tu biblioteca", "In your library") : textoPrecio(juego, ingles)}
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
  const elegir = usarElegir();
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
        {propio && <span className="en-biblioteca">{elegir("En tu biblioteca", "In your library")}</span>}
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
  const elegir = usarElegir();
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
    ["telefono", elegir("Teléfono", "Phone")],
    ["pc", "PC"],
    ["mac", "Mac"],
    ["linux", "Linux"],
  ];

  return (
    <section className="tienda">
      <header className="tienda-cabeza">
        <h1>{elegir("Tienda", "Store")}</h1>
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
              {t === "juego" ? elegir("Juegos", "Games") : "Software"}
            </button>
          ))}
        </div>
      </header>

      {destacados.length > 0 && <Destacados juegos={destacados} propios={owned} />}

      <div className="tienda-lista-cabeza">
        <h2>
          {tipo === "software" ? elegir("Todo el software", "All software") : elegir("Todos los juegos", "All games")}
        </h2>
        <label className="buscador">
          <Search size={15} aria-hidden />
          <input
            type="search"
            value={filtros.texto}
            maxLength={80}
            placeholder={
              tipo === "software"
                ? elegir("Buscar programas…", "Search software…")
                : elegir("Buscar juegos…", "Search games…")
            }
            onChange={(e) => cambiar({ texto: e.target.value })}
          />
        </label>
        <label className="casilla">
          <input type="checkbox" checked={soloCompatibles} onChange={(e) => setSoloCompatibles(e.target.checked)} />
          {elegir("Compatible con mi sistema", "Compatible with my system")}
        </label>
      </div>

      <div className="filtros">
        <div className="grupo-filtro">
          <span className="grupo-nombre">{elegir("Plataforma", "Platform")}</span>
          {grupos.map(([g, texto]) => chip(filtros.plataformas.includes(g), texto, () => alternarPlataforma(g)))}
        </div>
        <div className="grupo-filtro">
          <span className="grupo-nombre">{elegir("Precio", "Price")}</span>
          {chip(filtros.precio === "", elegir("Todos", "All"), () => cambiar({ precio: "" }))}
          {chip(filtros.precio === "gratis", elegir("Gratis", "Free"), () => cambiar({ precio: "gratis" }))}
          {chip(false, elegir("Pago", "Paid"), () => {}, true, elegir("Próximamente", "Coming soon"))}
        </div>
        {hayCodigoAbierto && (
          <div className="grupo-filtro">
            <span className="grupo-nombre">{elegir("Colección", "Collection")}</span>
            {chip(filtros.codigoAbierto, elegir("Código abierto", "Open source"), () =>
              cambiar({ codigoAbierto: !filtros.codigoAbierto }),
            )}
          </div>
        )}
        <div className="grupo-filtro selects">
          {categorias.length > 1 && (
            <select value={filtros.categoria} onChange={(e) => cambiar({ categoria: e.target.value })}>
              <option value="">
                {tipo === "software" ? elegir("Categorías", "Categories") : elegir("Género", "Genre")}
                {": "}
                {elegir("Todas", "All")}
              </option>
              {categorias.map((c) => (
                <option key={c} value={c}>
                  {nombreCategoria(c, ingles)}
                </option>
              ))}
            </select>
          )}
          <select
            aria-label={elegir("Edad", "Age")}
            value={filtros.edad}
            onChange={(e) => cambiar({ edad: Number(e.target.value) })}
          >
            <option value={0}>{elegir("Cualquier edad", "Any age")}</option>
            <option value={3}>{elegir("ATP", "All ages")}</option>
            {[7, 12, 16, 18].map((n) => (
              <option key={n} value={n}>
                {elegir(`Hasta ${n} años`, `Up to ${n} years`)}
              </option>
            ))}
          </select>
          <select
            aria-label={elegir("Ordenar", "Sort by")}
            value={filtros.orden}
            onChange={(e) => cambiar({ orden: e.target.value as FiltrosTienda["orden"] })}
          >
            <option value="novedades">{elegir("Novedades", "Newest")}</option>
            <option value="nombre">{elegir("Nombre", "Name")}</option>
            <option value="populares">{elegir("Más populares", "Most popular")}</option>
          </select>
          {hayFiltros(filtros) && (
            <button
              type="button"
              className="enlace"
              onClick={() => cambiar({ ...FILTROS_INICIALES, orden: filtros.orden })}
            >
              {elegir("Limpiar filtros", "Clear filters")}
            </button>
          )}
        </div>
      </div>

      {ocultosParental > 0 && (
        <p className="aviso-parental">
          {elegir(
            `${ocultosParental} juegos ocultos por el control parental`,
            `${ocultosParental} games hidden by parental control`,
          )}
        </p>
      )}
      {!cargado && filas.length === 0 ? null : filas.length === 0 ? (
        <p className="vacio">
          {tipo === "software"
            ? elegir("Todavía no hay programas publicados.", "No software has been published yet.")
            : elegir("Todavía no hay juegos publicados.", "No games have been published yet.")}
        </p>
      ) : visibles.length === 0 ? (
        <p className="vacio">{elegir("No hay resultados con ese filtro.", "No results for that filter.")}</p>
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
