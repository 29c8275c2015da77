// The side panel of a title's page: where it runs, its jam, what to do with it in the library, sharing, the
// age rating and its data.
import { useState, type ReactNode } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { usarTabla, rellenar } from "../../textos/idioma";
import { plataformaActual } from "../../cuenta/plataforma";
import { textoError } from "../../nucleo/puente";
import { formatoTamano } from "../../textos/formato";
import { avisar } from "../../ui/avisos";
import { abrirEnlace } from "../../ui/enlaces";
import type { CatalogGame } from "../comun/catalogo";
import { BloqueClasificacion } from "../comun/clasificacion";
import { EtiquetaJam } from "../comun/EtiquetaJam";
import { IconosPlataforma } from "../comun/IconosPlataforma";
import { BloqueCelular, BotonJugarWeb } from "../comun/JugarFuera";
import { ListaDatos } from "../comun/ListaDatos";
import { MenuCompartir } from "../comun/MenuCompartir";
import { disponibleAqui, nombrePlataforma, soloCelular, soloWebYCelular } from "../comun/plataformas";
import { textoPrecio } from "../comun/textosCortos";
import { PanelJam } from "../actualizaciones/PanelJam";
import { bibliotecaJuegos } from "../servicios";
import { nombreCategoria } from "../comun/tienda";
import { usarBiblioteca } from "../vistaJuegos";
import { textosFicha } from "./textosFicha";
import "./ficha.css";
import { fechaLarga } from "./SeccionesFicha";

function BotonesBiblioteca({
  juego,
  abrirEnBiblioteca,
}: {
  juego: CatalogGame;
  abrirEnBiblioteca(slug: string): void;
}) {
  const tj = usarTabla(textosFicha);
  const { owned } = usarBiblioteca();
  const [agregando, setAgregando] = useState(false);
  const propio = owned.includes(juego.id);
  if (propio) {
    return (
      <div className="botones-biblioteca">
        <button
          type="button"
          className="btn-instalar"
          onClick={() => abrirEnBiblioteca(juego.id)}
          data-prueba="ir-a-biblioteca"
        >
          {tj.goLibrary}
        </button>
        <span className="en-biblioteca">{tj.inYourLibrary}</span>
      </div>
    );
  }
  const agregar = () => {
    setAgregando(true);
    bibliotecaJuegos
      .add(juego.id)
      .catch((e: unknown) => avisar(textoError(e)))
      .finally(() => setAgregando(false));
  };
  return (
    <div className="botones-biblioteca">
      <button
        type="button"
        className="btn-instalar"
        disabled={juego.comingSoon || agregando}
        onClick={agregar}
        data-prueba="agregar-a-biblioteca"
      >
        {juego.comingSoon ? tj.comingSoon : tj.addLibrary}
      </button>
    </div>
  );
}

function Datos({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const ingles = usarAjustes().language === "en";
  const origen = juego.details?.origen;
  const filas: [string, ReactNode][] = [];
  if (juego.kind === "software") {
    const cats = juego.categories.length > 0 ? juego.categories : juego.genre ? [juego.genre] : [];
    filas.push([tj.categories, cats.length > 0 ? cats.map((c) => nombreCategoria(c, ingles)).join(" · ") : "—"]);
  } else {
    filas.push([tj.genre, juego.genre || "—"]);
  }
  if (origen) {
    filas.push([
      tj.developedBy,
      origen.web ? (
        <button type="button" className="enlace" onClick={() => abrirEnlace(origen.web ?? "")}>
          {origen.desarrollador}
        </button>
      ) : (
        origen.desarrollador
      ),
    ]);
    filas.push([tj.distributedBy, juego.studio || "Velquora Games"]);
    filas.push([tj.codeLicense, origen.licenciaCodigo]);
    if (origen.licenciaArte) filas.push([tj.artLicense, origen.licenciaArte]);
  } else {
    filas.push([tj.studio, juego.studio || "Velquora Games"]);
  }
  if (juego.releaseDate) filas.push([tj.released, fechaLarga(juego.releaseDate, ingles)]);
  filas.push([tj.version, juego.version || "—"]);
  filas.push([tj.size, formatoTamano(juego.sizeBytes)]);
  if (juego.kind !== "software") {
    filas.push([tj.achievements, juego.achievements.total ? String(juego.achievements.total) : "—"]);
  }
  const etiquetas = [...(origen ? [tj.openSource] : []), ...(juego.details?.etiquetas ?? [])];
  return (
    <>
      <ListaDatos clase="datos-ficha" filas={filas} />
      {origen?.codigoFuente && (
        <button type="button" className="enlace" onClick={() => abrirEnlace(origen.codigoFuente ?? "")}>
          {tj.sourceCode} ↗
        </button>
      )}
      {etiquetas.length > 0 && (
        <div className="etiquetas">
          {etiquetas.map((e) => (
            <span key={e} className="etiqueta">
              {e}
            </span>
          ))}
        </div>
      )}
    </>
  );
}

export function PanelLateral({
  juego,
  embebida,
  abrirEnBiblioteca,
}: {
  juego: CatalogGame;
  embebida: boolean;
  abrirEnBiblioteca(slug: string): void;
}) {
  const tj = usarTabla(textosFicha);
  const ingles = usarAjustes().language === "en";
  const celular = soloCelular(juego);
  const webYCelular = soloWebYCelular(juego);
  const noDisponible = !disponibleAqui(juego) && !celular && !webYCelular && !juego.comingSoon;
  return (
    <aside className="ficha-lateral glass">
      {juego.details?.logo && <img className="ficha-logo" src={juego.details.logo.url} alt="" />}
      {!embebida && <div className="ficha-precio">{textoPrecio(juego, ingles)}</div>}
      <IconosPlataforma plataformas={juego.platforms} />
      {juego.googleVerified && juego.platforms.includes("android") && <p className="verificado">{tj.googleVerified}</p>}
      {juego.platforms.includes("android") && !juego.comingSoon && <BloqueCelular juego={juego} compacto={!celular} />}
      {juego.platforms.includes("web") && !juego.comingSoon && juego.unavailable !== "eliminado" && (
        <BotonJugarWeb juego={juego} principal={webYCelular} />
      )}
      {juego.jam && <EtiquetaJam juego={juego} />}
      {juego.jam && !embebida && <PanelJam juego={juego} />}
      {noDisponible && (
        <p className="tenue">{rellenar(tj.noVersionForSystem, { sistema: nombrePlataforma(plataformaActual) })}</p>
      )}
      {juego.details?.plataformas?.protonLinux && <p className="tenue">{tj.protonLinux}</p>}
      {!embebida && <BotonesBiblioteca juego={juego} abrirEnBiblioteca={abrirEnBiblioteca} />}
      {!juego.unavailable && <MenuCompartir juego={juego} />}
      <h3>{tj.ageRating}</h3>
      <BloqueClasificacion rating={juego.rating} />
      <Datos juego={juego} />
    </aside>
  );
}
