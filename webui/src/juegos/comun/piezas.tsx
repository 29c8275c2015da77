// Small pieces the game pages share: platform names and icons, the age-rating badge and block, the
// phone block with its QR code, the web play button, the jam tag, the share menu, the price text and the
// rows of a title's or a build's data.
import { Globe, Share2, Trophy } from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { plataformaActual } from "../../cuenta/plataforma";
import { sitioWeb } from "../../nucleo/config";
import { navegacion } from "../../nucleo/navegacion";
import { hostDeEnlace, numero } from "../../textos/formato";
import { avisar } from "../../ui/avisos";
import { apilarEmergente } from "../../ui/capas";
import { abrirEnlace } from "../../ui/enlaces";
import { usarLugarMenu } from "../../ui/MenuContextual";
import type { CatalogGame, Rating } from "./catalogo";
import { textosJuegos } from "./textosJuegos";
import { usarTabla, rellenar, tablaEn } from "../../textos/idioma";
import "../../ui/menuContextual.css";
import "./juegos.css";

// ---- platforms -----------------------------------------------------------------------------------

const NOMBRES_PLATAFORMA: Record<string, string> = {
  windows: "Windows",
  "macos-arm64": "macOS (Apple Silicon)",
  "macos-x64": "macOS (Intel)",
  "linux-x64": "Linux",
  android: "Android",
  web: "Web (HTML)",
};

export const nombrePlataforma = (p: string) => NOMBRES_PLATAFORMA[p] ?? p;

/** Available for this computer: the record names this platform, or names none and this is Windows. */
// The web site keeps its Spanish pages at the root and the English ones under this path.
const RUTA_INGLES = "/en";

export function disponibleAqui(juego: Pick<CatalogGame, "platforms">, plataforma: string = plataformaActual): boolean {
  if (juego.platforms.length === 0) return plataforma === "windows";
  return juego.platforms.includes(plataforma);
}

export const soloCelular = (j: Pick<CatalogGame, "platforms">) =>
  j.platforms.length > 0 && j.platforms.every((p) => p === "android");
export const soloWebYCelular = (j: Pick<CatalogGame, "platforms">) =>
  j.platforms.includes("web") && j.platforms.every((p) => p === "android" || p === "web" || p.startsWith("web:"));

function IconoWindows({ tam }: { tam: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" fill="currentColor" aria-hidden>
      <path d="M3 5.5 10.5 4.4v7.1H3zM11.5 4.3 21 3v8.5h-9.5zM3 12.5h7.5v7.1L3 18.5zM11.5 12.5H21V21l-9.5-1.3z" />
    </svg>
  );
}

function IconoApple({ tam }: { tam: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" fill="currentColor" aria-hidden>
      <path d="M16.4 12.6c0-2.5 2-3.6 2.1-3.7-1.2-1.7-3-1.9-3.6-2-1.5-.2-3 .9-3.7.9-.8 0-2-.9-3.2-.8-1.7 0-3.2 1-4 2.4-1.8 3-.5 7.5 1.2 9.9.8 1.2 1.8 2.5 3 2.5 1.2-.1 1.7-.8 3.1-.8 1.5 0 1.9.8 3.2.8 1.3 0 2.2-1.2 3-2.4.9-1.4 1.3-2.7 1.3-2.8 0 0-2.5-1-2.4-4zM14 5.3c.7-.8 1.1-1.9 1-3-1 0-2.1.7-2.8 1.5-.6.7-1.2 1.8-1 2.9 1 .1 2.1-.6 2.8-1.4z" />
    </svg>
  );
}

function IconoAndroid({ tam }: { tam: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" fill="#3DDC84" aria-hidden>
      <path d="M6 10h12v7.5a1.5 1.5 0 0 1-1.5 1.5H15v2.3a1.2 1.2 0 0 1-2.4 0V19h-1.2v2.3a1.2 1.2 0 0 1-2.4 0V19H7.5A1.5 1.5 0 0 1 6 17.5zM4.2 10a1.2 1.2 0 0 1 1.2 1.2v4.6a1.2 1.2 0 0 1-2.4 0v-4.6A1.2 1.2 0 0 1 4.2 10zm15.6 0a1.2 1.2 0 0 1 1.2 1.2v4.6a1.2 1.2 0 0 1-2.4 0v-4.6a1.2 1.2 0 0 1 1.2-1.2zM6 9a6 6 0 0 1 3.1-5l-1-1.7.5-.3 1 1.8a6 6 0 0 1 4.8 0l1-1.8.5.3-1 1.7A6 6 0 0 1 18 9zm3.5-2.5a.7.7 0 1 0 0 1.4.7.7 0 0 0 0-1.4zm5 0a.7.7 0 1 0 0 1.4.7.7 0 0 0 0-1.4z" />
    </svg>
  );
}

function IconoLinux({ tam }: { tam: number }) {
  return (
    <svg width={tam} height={tam} viewBox="0 0 24 24" fill="currentColor" aria-hidden>
      <path d="M12 2c-2.2 0-3.6 1.9-3.6 4.4 0 1.4.3 2.3-.6 3.7-1.3 2-2.9 4-2.9 6.6 0 .6.1 1.1.3 1.6-.8.3-1.6.8-1.6 1.6 0 1.2 1.9 1.2 3.6 1.9.7.3 1.4.4 2 .1.6.2 1.8.3 2.8.3s2.2-.1 2.8-.3c.6.3 1.3.2 2-.1 1.7-.7 3.6-.7 3.6-1.9 0-.8-.8-1.3-1.6-1.6.2-.5.3-1 .3-1.6 0-2.6-1.6-4.6-2.9-6.6-.9-1.4-.6-2.3-.6-3.7C15.6 3.9 14.2 2 12 2zm-1.5 3.5c.5 0 .8.6.8 1.2s-.3 1.1-.8 1.1-.8-.5-.8-1.1.4-1.2.8-1.2zm3 0c.5 0 .8.6.8 1.2s-.3 1.1-.8 1.1-.8-.5-.8-1.1.3-1.2.8-1.2zM12 8.3c.8 0 2 .6 2 1s-1.2 1.1-2 1.1-2-.7-2-1.1 1.2-1 2-1zm-2.6 3.4c.8.6 1.7 1 2.6 1s1.8-.4 2.6-1c.9 1.3 1.6 2.8 1.6 4.5 0 2.3-2 3-4.2 3s-4.2-.7-4.2-3c0-1.7.7-3.2 1.6-4.5z" />
    </svg>
  );
}

/** The record's platforms as icons, named together for screen readers. */
export function IconosPlataforma({ plataformas, tam = 18 }: { plataformas: readonly string[]; tam?: number }) {
  const macs = plataformas.filter((p) => p.startsWith("macos"));
  const nombres = plataformas.map(nombrePlataforma).join(", ");
  return (
    <span className="plataformas" role="img" aria-label={nombres} title={nombres}>
      {plataformas.includes("windows") && <IconoWindows tam={tam} />}
      {macs.length > 0 && (
        <span title={macs.map(nombrePlataforma).join(" · ")}>
          <IconoApple tam={tam} />
        </span>
      )}
      {plataformas.includes("android") && <IconoAndroid tam={tam} />}
      {plataformas.includes("web") && <Globe size={tam} aria-hidden />}
      {plataformas.includes("linux-x64") && <IconoLinux tam={tam} />}
    </span>
  );
}

// ---- price and short texts -----------------------------------------------------------------------

/** "Próximamente", "Gratis" or the price in coins. */
export function textoPrecio(j: Pick<CatalogGame, "comingSoon" | "price">, ingles: boolean): string {
  if (j.comingSoon) return tablaEn(textosJuegos, ingles).comingSoon;
  if (!j.price) return tablaEn(textosJuegos, ingles).free;
  return `${numero(j.price, ingles, { maximumFractionDigits: 0 })} VC`;
}

/** Cut to about n characters: after a sentence when one ends late enough, else at a blank, with "…". */
export function acortar(texto: string, n: number): string {
  const limpio = texto.replace(/\s+/g, " ").trim();
  if (limpio.length <= n) return limpio;
  const trozo = limpio.slice(0, n + 1);
  let finFrase = -1;
  for (const m of trozo.matchAll(/[.!?…](?=\s|$)/g)) finFrase = (m.index ?? 0) + 1;
  if (finFrase >= 0.45 * n) return trozo.slice(0, finFrase);
  const blanco = trozo.lastIndexOf(" ");
  const corte = (blanco > 0 ? trozo.slice(0, blanco) : trozo.slice(0, n)).replace(/[\s,;:.\-–—]+$/, "");
  return `${corte}…`;
}

// ---- age rating ----------------------------------------------------------------------------------

const COLORES_EDAD: Record<number, string> = {
  3: "#3fb950",
  7: "#8bd450",
  12: "#f2c14e",
  16: "#f08a3c",
  18: "#e5484d",
};
export const colorEdad = (edad: number | null | undefined) => (edad ? (COLORES_EDAD[edad] ?? "#5b6b78") : "#5b6b78");

export function InsigniaEdad({ rating, tam = 44 }: { rating: Rating | null; tam?: number }) {
  const tj = usarTabla(textosJuegos);
  const color = colorEdad(rating?.edad);
  const nombre = rating?.etiqueta
    ? tj.ratingNameAllAges
    : rating?.edad
      ? rellenar(tj.ratingNameAge, { edad: rating.edad })
      : tj.notRated;
  return (
    <svg className="insignia-edad" width={tam} height={tam} viewBox="0 0 100 100" role="img" aria-label={nombre}>
      <title>{nombre}</title>
      <polygon points="50,3 93,27 93,73 50,97 7,73 7,27" fill="#0b1520" stroke={color} strokeWidth="6" />
      <g fill={color} fontFamily="Rajdhani, sans-serif" fontWeight="700" textAnchor="middle">
        {rating?.etiqueta ? (
          <text x="50" y="62" fontSize={rating.etiqueta.length > 3 ? 26 : 34}>
            {rating.etiqueta}
          </text>
        ) : rating?.edad ? (
          <>
            <text x="50" y="58" fontSize="40">
              {rating.edad}
            </text>
            <text x="50" y="78" fontSize="16">
              EDAD
            </text>
          </>
        ) : (
          <text x="50" y="64" fontSize="40">
            ?
          </text>
        )}
      </g>
    </svg>
  );
}

export function BloqueClasificacion({ rating }: { rating: Rating | null }) {
  const tj = usarTabla(textosJuegos);
  const titulo = rating?.etiqueta
    ? tj.suitableAllAges
    : rating?.edad
      ? rellenar(tj.minimumAge, { edad: rating.edad })
      : tj.notRated;
  const oficial = rating?.oficial;
  return (
    <div className="bloque-clasificacion">
      <div className="bloque-clasificacion-cabeza">
        <InsigniaEdad rating={rating} tam={52} />
        <div>
          <strong>{titulo}</strong>
          <span className="tenue">
            {tj.velquoraRating}
            {rating?.enRevision && ` · ${tj.underReview}`}
          </span>
        </div>
      </div>
      {rating && rating.descriptores.length > 0 && <p>{rating.descriptores.join(" · ")}</p>}
      {rating && rating.avisos.length > 0 && <p className="avisos-edad">{rating.avisos.join(" · ")}</p>}
      {oficial && (
        <p className="tenue">
          {tj.officialRating}
          {`${oficial.sistema ?? ""} ${oficial.clasificacion ?? ""}`.trim()}
          {oficial.certificado ? ` (${oficial.certificado})` : ""}
        </p>
      )}
    </div>
  );
}

// ---- addresses on the web site -------------------------------------------------------------------

const tipoEnSitio = (j: Pick<CatalogGame, "kind">) => (j.kind === "software" ? "software" : "juegos");

/** The title's public page: the web site, "/en" in English, then its kind and slug. */
export function direccionFicha(j: Pick<CatalogGame, "id" | "kind">, ingles: boolean): string {
  return `${sitioWeb()}${ingles ? RUTA_INGLES : ""}/${tipoEnSitio(j)}/${encodeURIComponent(j.id)}`;
}

export function direccionJugarWeb(slug: string, ingles: boolean, version?: string): string {
  const q = new URLSearchParams({ juego: slug });
  if (version) q.set("version", version);
  return `${sitioWeb()}${ingles ? RUTA_INGLES : ""}/jugar?${q.toString()}`;
}

// ---- phone block ---------------------------------------------------------------------------------

// The QR encoder is only needed by phone titles: it loads with the first one shown.
const CodigoQr = lazy(() => import("./CodigoQr").then((m) => ({ default: m.CodigoQr })));

export function BloqueCelular({ juego, compacto }: { juego: CatalogGame; compacto: boolean }) {
  const tj = usarTabla(textosJuegos);
  const [abierto, setAbierto] = useState(!compacto);
  const sitio = sitioWeb();
  const direccion = `${sitio}/${tipoEnSitio(juego)}/${encodeURIComponent(juego.id)}`;
  return (
    <div className="bloque-celular" data-prueba="bloque-celular">
      <strong data-prueba="bloque-celular-titulo">{soloCelular(juego) ? tj.availablePhone : tj.alsoPhone}</strong>
      {compacto && !abierto ? (
        <button type="button" className="btn-secundario" onClick={() => setAbierto(true)} data-prueba="ver-qr">
          {tj.showQrCode}
        </button>
      ) : (
        <>
          <Suspense fallback={<div className="codigo-qr-espacio" />}>
            <CodigoQr texto={direccion} />
          </Suspense>
          <p className="tenue">{tj.scanQrHint}</p>
          <button type="button" className="enlace" onClick={() => abrirEnlace(`${sitio}/movil`)}>
            {rellenar(tj.noAppYet, { sitio: hostDeEnlace(sitio) })}
          </button>
        </>
      )}
    </div>
  );
}

export function BotonJugarWeb({ juego, principal }: { juego: CatalogGame; principal: boolean }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  if (juego.juegoWeb?.dispositivos === "celular") {
    return <p className="tenue">{tj.webOnPhone}</p>;
  }
  return (
    <div className="jugar-web">
      <button
        type="button"
        className={principal ? "btn-instalar" : "btn-secundario"}
        onClick={() => abrirEnlace(direccionJugarWeb(juego.id, ingles))}
      >
        <Globe size={16} aria-hidden />
        {tj.playWeb}
      </button>
      <span className="tenue">{tj.opensBrowser}</span>
    </div>
  );
}

export function EtiquetaJam({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  const jam = juego.jam;
  if (!jam) return null;
  const podio = typeof jam.puesto === "number" && jam.puesto <= 3;
  const texto = ingles
    ? podio
      ? `🏆 #${jam.puesto} · ${jam.nombre ?? ""}`
      : `${jam.nombre ?? ""} entry`
    : (jam.etiqueta ?? jam.nombre ?? "");
  return (
    <button
      type="button"
      className={`etiqueta-jam${podio ? " podio" : ""}`}
      title={tj.seeJam}
      onClick={() => navegacion.abrirJam({ slug: jam.slug })}
    >
      {!podio && <Trophy size={14} aria-hidden />}
      {texto}
    </button>
  );
}

// ---- share menu ----------------------------------------------------------------------------------

function Opcion({ children, hacer, prueba }: { children: ReactNode; hacer: () => void; prueba?: string }) {
  return (
    <button type="button" role="menuitem" className="menu-ctx-item" onClick={hacer} data-prueba={prueba}>
      {children}
    </button>
  );
}

/** The open menu under its button (from the button's left edge when compact, else ending at its right edge). */
function Emergente(p: { boton: HTMLElement; compacto: boolean; cerrar(): void; nota: string; children: ReactNode }) {
  const [ancla] = useState(() => p.boton.getBoundingClientRect());
  const { menu, posicion } = usarLugarMenu(ancla, { separacion: 6, desdeFin: !p.compacto });
  const cerrar = useRef(p.cerrar);
  useEffect(() => {
    cerrar.current = p.cerrar;
  });
  useEffect(
    () =>
      apilarEmergente(
        () => cerrar.current(),
        () => [menu.current, p.boton],
      ),
    [menu, p.boton],
  );
  return createPortal(
    <div ref={menu} className="menu-ctx menu-compartir glass" role="menu" data-prueba="menu-compartir" style={posicion}>
      <p className="menu-compartir-nota" data-prueba="menu-compartir-nota">
        {p.nota}
      </p>
      {p.children}
    </div>,
    document.body,
  );
}

export function MenuCompartir({ juego, compacto = false }: { juego: CatalogGame; compacto?: boolean }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  // The button the menu hangs from, while it is open.
  const [abierto, setAbierto] = useState<HTMLElement | null>(null);
  const [copiado, setCopiado] = useState(false);
  const url = direccionFicha(juego, ingles);
  const texto = rellenar(tj.shareText, { title: juego.title });

  useEffect(() => {
    if (!copiado) return;
    const t = setTimeout(() => setCopiado(false), 2_500);
    return () => clearTimeout(t);
  }, [copiado]);

  async function copiar() {
    try {
      await navigator.clipboard.writeText(url);
      setCopiado(true);
      avisar(rellenar(tj.linkCopied, { url }), "ok");
    } catch {
      avisar(rellenar(tj.couldNotCopyLink, { url }));
    }
  }

  const abrir = (direccion: string) => {
    abrirEnlace(direccion);
    setAbierto(null);
  };
  const sitio = hostDeEnlace(sitioWeb());
  return (
    <>
      <button
        type="button"
        className={compacto ? "redondo glass" : "btn-secundario"}
        title={tj.shareTitlesPage}
        aria-expanded={abierto !== null}
        onClick={(e) => setAbierto(abierto ? null : e.currentTarget)}
        data-prueba="compartir"
      >
        <Share2 size={16} aria-hidden />
        {!compacto && tj.share}
      </button>
      {abierto && (
        <Emergente
          boton={abierto}
          compacto={compacto}
          cerrar={() => setAbierto(null)}
          nota={rellenar(tj.shareNote, { sitio })}
        >
          <Opcion hacer={() => void copiar()}>{copiado ? tj.copied : tj.copyLink}</Opcion>
          <Opcion
            hacer={() => abrir(`https://wa.me/?${new URLSearchParams({ text: `${texto}: ${url}` })}`)}
            prueba="compartir-whatsapp"
          >
            WhatsApp
          </Opcion>
          <Opcion hacer={() => abrir(`https://x.com/intent/post?${new URLSearchParams({ text: texto, url })}`)}>
            X
          </Opcion>
          <Opcion hacer={() => abrir(`https://www.facebook.com/sharer/sharer.php?${new URLSearchParams({ u: url })}`)}>
            Facebook
          </Opcion>
        </Emergente>
      )}
    </>
  );
}

/** A list that could not be loaded: what failed, the platform's reason, and a way to ask again. */
export function CargaFallida({ texto, motivo, reintentar }: { texto: string; motivo: string; reintentar(): void }) {
  const tj = usarTabla(textosJuegos);
  return (
    <div className="carga-fallida glass" role="alert" data-prueba="carga-fallida">
      <strong>{texto}</strong>
      <p className="tenue">{motivo}</p>
      <button type="button" className="btn-secundario" data-prueba="carga-reintentar" onClick={reintentar}>
        {tj.retry}
      </button>
    </div>
  );
}

// ---- data rows -----------------------------------------------------------------------------------

/** A title's or a build's data, one name and value a row. */
export function ListaDatos({ clase, filas }: { clase: string; filas: readonly (readonly [string, ReactNode])[] }) {
  return (
    <dl className={clase}>
      {filas.map(([nombre, valor]) => (
        <div key={nombre}>
          <dt>{nombre}</dt>
          <dd>{valor}</dd>
        </div>
      ))}
    </dl>
  );
}
