// One title's page: banner, gallery with trailer, description, features, version notes, news,
// requirements per platform, Android permissions, and a side panel with what to do with it.
import { ArrowLeft } from "lucide-react";
import { lazy, Suspense } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { usarTabla, rellenar } from "../../textos/idioma";
import type { CatalogGame } from "../comun/catalogo";
import { ArteEntera, Portada } from "../comun/portadas";
import { textosFicha } from "./textosFicha";
import { Galeria } from "./GaleriaFicha";
import { PanelLateral } from "./PanelLateralFicha";
import { Caracteristicas, fechaLarga, NoticiasTitulo, PermisosAndroid, RequisitosSistema } from "./SeccionesFicha";
import "./ficha.css";

// The Markdown renderer and its sanitiser load with the first long description shown.
const TextoMarkdown = lazy(() => import("../../ui/TextoMarkdown").then((m) => ({ default: m.TextoMarkdown })));

interface Props {
  juego: CatalogGame;
  volver?: () => void;
  abrirEnBiblioteca(slug: string): void;
  embebida?: boolean;
}

/** One title's page; another title gets a fresh one (gallery, requirement chips and news start over). */
export function FichaJuego(props: Props) {
  return <ContenidoFicha key={props.juego.id} {...props} />;
}

function ContenidoFicha({ juego, volver, abrirEnBiblioteca, embebida = false }: Props) {
  const tj = usarTabla(textosFicha);
  const ingles = usarAjustes().language === "en";
  const imagen = juego.bannerUrl ?? juego.coverUrl;
  const descripcionLarga = juego.details?.descripcionLarga;
  return (
    <article className="ficha" data-prueba="ficha">
      {!embebida && (
        <header className="ficha-banner">
          {imagen ? (
            <ArteEntera url={imagen} prueba="ficha-arte" />
          ) : (
            <Portada game={juego} forma="banner" seed={77} showTitle={false} />
          )}
          {volver && (
            <button type="button" className="ficha-volver redondo glass" title={tj.back} onClick={volver}>
              <ArrowLeft size={18} aria-hidden />
            </button>
          )}
          <div className="ficha-cabeza">
            <h1 data-prueba="ficha-titulo">{juego.title}</h1>
            {juego.subtitle && <h2>{juego.subtitle}</h2>}
            {juego.description && <p>{juego.description}</p>}
          </div>
        </header>
      )}
      <div className="ficha-cuerpo">
        <div className="ficha-principal">
          <Galeria juego={juego} />
          {(descripcionLarga || juego.description) && (
            <section className="ficha-seccion" data-prueba="ficha-acerca">
              <h2>{tj.aboutGame}</h2>
              {descripcionLarga ? (
                <Suspense fallback={<p className="tenue">…</p>}>
                  <TextoMarkdown texto={descripcionLarga} />
                </Suspense>
              ) : (
                <p>{juego.description}</p>
              )}
            </section>
          )}
          <Caracteristicas juego={juego} />
          {juego.versionNotes && (
            <section className="ficha-seccion">
              <h2>{rellenar(tj.whatsNewVersion, { version: juego.version })}</h2>
              {juego.versionDate && <span className="tenue">{fechaLarga(juego.versionDate, ingles)}</span>}
              <p className="notas-version">{juego.versionNotes}</p>
            </section>
          )}
          <NoticiasTitulo juego={juego} />
          <RequisitosSistema juego={juego} />
          <PermisosAndroid juego={juego} />
        </div>
        <PanelLateral juego={juego} embebida={embebida} abrirEnBiblioteca={abrirEnBiblioteca} />
      </div>
    </article>
  );
}
