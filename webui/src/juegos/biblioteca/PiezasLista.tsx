// The list side of the library page: its head (kinds, favourite, sort), the tiles, the empty library and
// the sort menu.
import { SlidersHorizontal, Star } from "lucide-react";
import type { MouseEvent } from "react";
import type { TablaTextos } from "../../textos/app";
import { usarTabla } from "../../textos/idioma";
import { Boton } from "../../ui/Acciones";
import { MenuContextual } from "../../ui/MenuContextual";
import { porcentaje, sinTerminar, type OpcionesBiblioteca } from "../comun/bibliotecaVista";
import type { CatalogGame } from "../comun/catalogo";
import type { DownloadEntry } from "../comun/colaDescargas";
import { CargaFallida } from "../comun/CargaFallida";
import { Portada } from "../comun/portadas";
import { paginaBiblioteca } from "./estadoBiblioteca";
import { textosBiblioteca, type ClaveTextoBiblioteca } from "./textosBiblioteca";
import "./biblioteca.css";

export type Textos = TablaTextos<ClaveTextoBiblioteca>;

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

/** How the tile and the notice name a title that left the store. */
export function etiquetaRetirado(juego: CatalogGame, propio: boolean, tj: Textos): string {
  if (juego.unavailable === "eliminado") return tj.removedFromVelquora;
  return propio ? tj.notPublished : tj.noLongerStore;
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
        <Boton alPulsar={() => paginaBiblioteca.cambiarOpciones({ soloInstalados: false, tipo: "todo" })}>
          {tj.showAll}
        </Boton>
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
