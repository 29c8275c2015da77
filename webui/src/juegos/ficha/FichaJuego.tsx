// One title's page: banner, gallery with trailer, description, features, version notes, news,
// requirements per platform, Android permissions, and a side panel with what to do with it.
import { ArrowLeft, ChevronLeft, ChevronRight, Maximize2, Play, X } from "lucide-react";
import { lazy, Suspense, useEffect, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { usarTextos, usarTabla, rellenar } from "../../textos/idioma";
import { plataformaActual } from "../../cuenta/plataforma";
import { textoError } from "../../nucleo/puente";
import { fecha, formatoTamano } from "../../textos/formato";
import { avisar } from "../../ui/avisos";
import { apilarCapa } from "../../ui/capas";
import { abrirEnlace, idVideoYoutube } from "../../ui/enlaces";
import type { CatalogGame, Noticia, Requisitos } from "../comun/catalogo";
import {
  BloqueCelular,
  BloqueClasificacion,
  BotonJugarWeb,
  disponibleAqui,
  EtiquetaJam,
  IconosPlataforma,
  MenuCompartir,
  nombrePlataforma,
  soloCelular,
  soloWebYCelular,
  textoPrecio,
} from "../comun/piezas";
import { PanelJam } from "../actualizaciones/PanelJam";
import { Portada } from "../comun/portadas";
import { bibliotecaJuegos, catalogoJuegos } from "../servicios";
import { nombreCategoria } from "../comun/tienda";
import { usarBiblioteca } from "../vistaJuegos";
import { textosFicha, type ClaveTextoFicha } from "./textosFicha";
import type { TablaTextos } from "../../textos/app";
import "./ficha.css";

// The Markdown renderer and its sanitiser load with the first long description shown.
const TextoMarkdown = lazy(() => import("../../ui/TextoMarkdown").then((m) => ({ default: m.TextoMarkdown })));

const MODOS: Record<string, ClaveTextoFicha> = {
  un_jugador: "modeSinglePlayer",
  multijugador_local: "modeLocalMultiplayer",
  multijugador_online: "modeOnlineMultiplayer",
  cooperativo_local: "modeLocalCoop",
  cooperativo_online: "modeOnlineCoop",
};
const CONTROLES: Record<string, ClaveTextoFicha> = {
  teclado_mouse: "controlKeyboardMouse",
  mando: "controlFull",
  mando_parcial: "controlPartial",
  tactil: "controlTouch",
};
const FILAS_REQUISITOS: [string, ClaveTextoFicha][] = [
  ["so", "reqOs"],
  ["procesador", "reqProcessor"],
  ["memoria", "reqMemory"],
  ["graficos", "reqGraphics"],
  ["directx", "reqDirectx"],
  ["red", "reqNetwork"],
  ["almacenamiento", "reqStorage"],
  ["notas", "reqNotes"],
];

/** A known value in the language; any other as it came. */
const traducir = (mapa: Record<string, ClaveTextoFicha>, v: string, tj: TablaTextos<ClaveTextoFicha>) =>
  mapa[v] ? tj[mapa[v]] : v;

function fechaLarga(iso: string | undefined, ingles: boolean): string {
  return iso ? fecha(iso, ingles, { day: "numeric", month: "long", year: "numeric" }) : "";
}

// ---- gallery -------------------------------------------------------------------------------------

function Visor({ imagenes, inicio, cerrar }: { imagenes: string[]; inicio: number; cerrar: () => void }) {
  const [i, setI] = useState(inicio);
  const n = imagenes.length;
  const mover = (d: number) => setI((x) => (x + d + n) % n);
  useEffect(() => {
    const quitar = apilarCapa(cerrar);
    const teclas = (e: KeyboardEvent) => {
      if (e.key === "ArrowLeft") setI((x) => (x - 1 + n) % n);
      else if (e.key === "ArrowRight") setI((x) => (x + 1) % n);
    };
    window.addEventListener("keydown", teclas);
    return () => {
      quitar();
      window.removeEventListener("keydown", teclas);
    };
  }, [cerrar, n]);
  return createPortal(
    <div
      className="visor"
      data-prueba="visor"
      role="dialog"
      aria-modal="true"
      onMouseDown={(e) => e.target === e.currentTarget && cerrar()}
    >
      <button type="button" className="visor-cerrar" onClick={cerrar} aria-label="×">
        <X size={22} aria-hidden />
      </button>
      <button type="button" className="visor-flecha izquierda" onClick={() => mover(-1)} aria-label="‹">
        <ChevronLeft size={30} aria-hidden />
      </button>
      <img src={imagenes[i]} alt="" />
      <button type="button" className="visor-flecha derecha" onClick={() => mover(1)} aria-label="›">
        <ChevronRight size={30} aria-hidden />
      </button>
      <span className="visor-contador" data-prueba="visor-contador">{`${i + 1} / ${n}`}</span>
    </div>,
    document.body,
  );
}

function Galeria({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const capturas = juego.details?.capturas ?? [];
  const video = idVideoYoutube(juego.details?.trailerUrl);
  const [elegida, setElegida] = useState(0);
  const [visor, setVisor] = useState<number | null>(null);
  if (capturas.length === 0 && !video) return null;
  const esTrailer = elegida >= capturas.length;
  const verTrailer = () => video && abrirEnlace(`https://www.youtube.com/watch?v=${video}`);
  return (
    <section className="galeria">
      <div className="galeria-grande">
        {esTrailer && video ? (
          <button type="button" className="galeria-trailer" onClick={verTrailer} data-prueba="galeria-trailer">
            <img src={`https://i.ytimg.com/vi/${video}/hqdefault.jpg`} alt="" />
            <span className="galeria-play">
              <Play size={28} aria-hidden />
              {tj.watchTrailerYoutube}
            </span>
          </button>
        ) : (
          <button
            type="button"
            className="galeria-imagen"
            title={tj.viewFullScreen}
            onClick={() => setVisor(elegida)}
            data-prueba="galeria-imagen"
          >
            <img src={capturas[elegida]?.url} alt="" />
            <Maximize2 className="galeria-ampliar" size={18} aria-hidden />
          </button>
        )}
      </div>
      <div className="galeria-miniaturas">
        {capturas.map((c, k) => (
          <button
            key={c.url}
            type="button"
            className={`miniatura${k === elegida ? " activa" : ""}`}
            data-prueba="galeria-miniatura"
            onClick={() => setElegida(k)}
          >
            <img src={c.miniatura} alt="" />
          </button>
        ))}
        {video && (
          <button
            type="button"
            className={`miniatura trailer${esTrailer ? " activa" : ""}`}
            title={tj.watchTrailerYoutube}
            onClick={() => setElegida(capturas.length)}
            data-prueba="miniatura-trailer"
          >
            <img src={`https://i.ytimg.com/vi/${video}/mqdefault.jpg`} alt="" />
            <Play size={18} aria-hidden />
          </button>
        )}
      </div>
      {visor !== null && <Visor imagenes={capturas.map((c) => c.url)} inicio={visor} cerrar={() => setVisor(null)} />}
    </section>
  );
}

// ---- sections ------------------------------------------------------------------------------------

function Caracteristicas({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const d = juego.details;
  const modos = (d?.modos ?? []).map((m) => traducir(MODOS, m, tj));
  const idiomas = (d?.idiomas ?? []).map((i) => {
    const partes = [i.interfaz && tj.interface, i.audio && "audio", i.subtitulos && tj.subtitles].filter(Boolean);
    return partes.length > 0 ? `${i.idioma} (${partes.join(", ")})` : i.idioma;
  });
  const controles = (d?.controles ?? []).map((c) => traducir(CONTROLES, c, tj));
  if (modos.length + idiomas.length + controles.length === 0) return null;
  const lista = (titulo: string, items: string[]) => (
    <div className="caracteristica">
      <h3>{titulo}</h3>
      {items.length === 0 ? (
        <p className="tenue">{tj.toBeConfirmed}</p>
      ) : (
        <ul>
          {items.map((x) => (
            <li key={x}>{x}</li>
          ))}
        </ul>
      )}
    </div>
  );
  return (
    <section className="ficha-seccion">
      <h2>{tj.features}</h2>
      <div className="caracteristicas">
        {lista(tj.gameModes, modos)}
        {lista(tj.languages, idiomas)}
        {lista(tj.supportedControllers, controles)}
      </div>
    </section>
  );
}

function NoticiasTitulo({ juego }: { juego: CatalogGame }) {
  const t = usarTextos();
  const ingles = usarAjustes().language === "en";
  const [noticias, setNoticias] = useState<Noticia[]>([]);
  useEffect(() => {
    let vigente = true;
    catalogoJuegos.news(juego.id).then(
      (n) => vigente && setNoticias(Array.isArray(n) ? n : []),
      () => vigente && setNoticias([]),
    );
    return () => {
      vigente = false;
    };
  }, [juego.id]);
  if (noticias.length === 0) return null;
  return (
    <section className="ficha-seccion">
      <h2>{t.news}</h2>
      <div className="noticias-titulo">
        {noticias.map((n, k) => (
          <article key={n.id ?? k} className="noticia-titulo glass">
            {n.imageUrl?.startsWith("https://") ? (
              <img src={n.imageUrl} alt="" />
            ) : (
              <Portada game={juego} forma="horizontal" seed={20 + k} showTitle={false} />
            )}
            <div>
              <h3 data-prueba="noticia-titulo">{n.title}</h3>
              <span className="tenue">{fechaLarga(n.publishedAt, ingles)}</span>
              {n.body && <p>{n.body}</p>}
            </div>
          </article>
        ))}
      </div>
    </section>
  );
}

const lleno = (v: unknown) => typeof v === "string" && v.trim() !== "";

function RequisitosSistema({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const plataformas = juego.platforms.length > 0 ? juego.platforms : ["windows"];
  const [elegida, setElegida] = useState(plataformas.includes(plataformaActual) ? plataformaActual : plataformas[0]);
  const req = juego.details?.requisitos;
  const sistema = req?.sistemas?.[elegida];
  const minimo: Requisitos = (elegida === "windows" ? req?.minimo : sistema?.minimo) ?? {};
  const recomendado: Requisitos = (elegida === "windows" ? req?.recomendado : sistema?.recomendado) ?? {};
  const soMinimo = sistema?.soMinimo;
  const filas = FILAS_REQUISITOS.filter(([clave]) =>
    elegida === "android" ? ["so", "memoria", "almacenamiento", "notas"].includes(clave) : true,
  ).map(([clave, nombre]) => {
    let etiqueta = tj[nombre];
    if (clave === "so" && elegida === "android") etiqueta = "Android";
    if (clave === "directx" && elegida !== "windows") etiqueta = tj.graphicsApi;
    return { clave, etiqueta };
  });
  const hayValor = filas.some(({ clave }) => lleno(minimo[clave]) || lleno(recomendado[clave]));
  if (!hayValor && !lleno(soMinimo)) return null;
  const columna = (titulo: string, valores: Requisitos) => (
    <div className="requisitos-columna" data-prueba="requisitos-columna">
      <h3>{titulo}</h3>
      <dl>
        {filas.map(({ clave, etiqueta }) => (
          <div key={clave}>
            <dt>{etiqueta}</dt>
            <dd>{lleno(valores[clave]) ? valores[clave] : tj.toBeConfirmed}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
  return (
    <section className="ficha-seccion">
      <h2>{tj.systemRequirements}</h2>
      {plataformas.length > 1 && (
        <div className="chips-plataforma">
          {plataformas.map((p) => (
            <button
              key={p}
              type="button"
              className={`chip${p === elegida ? " activo" : ""}`}
              aria-pressed={p === elegida}
              onClick={() => setElegida(p)}
              data-prueba={`requisitos-${p}`}
            >
              {nombrePlataforma(p)}
            </button>
          ))}
        </div>
      )}
      {lleno(soMinimo) && <p className="tenue">{rellenar(tj.minimumVersion, { soMinimo: String(soMinimo) })}</p>}
      <div className="requisitos">
        {columna(tj.minimum, minimo)}
        {columna(tj.recommended, recomendado)}
      </div>
    </section>
  );
}

function PermisosAndroid({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const ingles = usarAjustes().language === "en";
  const permisos = juego.android?.permisos ?? [];
  if (!juego.platforms.includes("android") || permisos.length === 0) return null;
  return (
    <section className="ficha-seccion">
      <h2>{tj.androidPermissions}</h2>
      <ul className="permisos" data-prueba="permisos">
        {permisos.map((p) => (
          <li key={p.permiso} className={p.peligroso ? "peligroso" : undefined}>
            {p.peligroso ? "⚠ " : "• "}
            {(ingles ? p.en : p.es) ?? p.permiso}
          </li>
        ))}
      </ul>
    </section>
  );
}

// ---- side panel ----------------------------------------------------------------------------------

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
      <dl className="datos-ficha">
        {filas.map(([nombre, valor]) => (
          <div key={nombre}>
            <dt>{nombre}</dt>
            <dd>{valor}</dd>
          </div>
        ))}
      </dl>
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

function PanelLateral({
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

// ---- the page ------------------------------------------------------------------------------------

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
            <>
              <img className="portada-fondo" src={imagen} alt="" aria-hidden />
              <img className="portada-entera" src={imagen} alt="" />
            </>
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
