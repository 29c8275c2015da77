// The store: games and software, each with a rotating strip of featured titles, search, filters and
// an order remembered per kind; a click opens the title's page inside the store.
import { useMemo, useState, type ReactNode } from "react";
import { plataformaActual } from "../../cuenta/plataforma";
import { navegacion, type TipoTienda } from "../../nucleo/navegacion";
import { rellenar, usarTabla } from "../../textos/idioma";
import type { CatalogGame } from "../comun/catalogo";
import { usarFiltrosTienda } from "./estadoTienda";
import { FichaJuego } from "../ficha/FichaJuego";
import { Destacados } from "./Destacados";
import { BarraBusqueda, CabezaTienda, Filtros, Resultados } from "./PiezasTienda";
import { textosTienda } from "./textosTienda";
import { categoriasOfrecidas, compatible, filasDe, ordenar, pasaFiltros } from "../comun/tienda";
import { usarBiblioteca, usarCatalogoCargado, usarFallosCarga, vistaJuegos } from "../vistaJuegos";
import "./tienda.css";

interface Props {
  catalogo: readonly CatalogGame[];
  tipo: TipoTienda;
  ficha: string | null;
  ocultosParental: number;
  /** Drawn first on the games store (never on the programs store). */
  cabecera?: ReactNode;
}

export function PaginaTienda({ catalogo, tipo, ficha, ocultosParental, cabecera }: Props) {
  const tj = usarTabla(textosTienda);
  const { owned } = usarBiblioteca();
  const cargado = usarCatalogoCargado();
  const fallo = usarFallosCarga().catalogo;
  const filtros = usarFiltrosTienda(tipo);
  // Not remembered: each visit of a kind starts with what suits this system.
  const [soloCompatibles, setSoloCompatibles] = useState(plataformaActual !== "windows");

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

  return (
    <section className="tienda">
      {tipo === "juego" && cabecera}
      <CabezaTienda tipo={tipo} />
      {destacados.length > 0 && <Destacados juegos={destacados} propios={owned} />}
      <BarraBusqueda
        tipo={tipo}
        texto={filtros.texto}
        soloCompatibles={soloCompatibles}
        alternarCompatibles={setSoloCompatibles}
      />
      <Filtros tipo={tipo} filtros={filtros} categorias={categorias} hayCodigoAbierto={hayCodigoAbierto} />
      {ocultosParental > 0 && (
        <p className="aviso-parental" data-prueba="aviso-parental">
          {rellenar(tj.hiddenByParental, { n: ocultosParental })}
        </p>
      )}
      <Resultados
        tipo={tipo}
        cargado={cargado}
        fallo={fallo}
        reintentar={() => void vistaJuegos.reintentarCarga()}
        hayFilas={filas.length > 0}
        visibles={visibles}
        owned={owned}
      />
    </section>
  );
}
