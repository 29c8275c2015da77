// The front page: the masthead, the section bar and the stories laid out as a newspaper.
import { Heart, MessageSquare } from "lucide-react";
import { useDeferredValue, useEffect, useRef, useState, type ReactNode } from "react";
import { fechaCorta } from "../comun/tiempoComunidad";
import type { Nota } from "./formasNoticias";
import { entradilla, enSeccion, fechaLarga, repartir, SECCIONES, textoDe, titularDe, type Seccion } from "./notas";
import { FotoNota, Volanta, type TextosNoticias } from "./Piezas";

const NOMBRE_SECCION = {
  todas: "all",
  lanzamientos: "launches",
  actualizaciones: "updates",
  velquora: "velquora",
} as const;

type Tamano = "principal" | "costado" | "columna";

function Tarjeta({
  nota,
  tamano,
  abrir,
  t,
  ingles,
}: {
  nota: Nota;
  tamano: Tamano;
  abrir(): void;
  t: TextosNoticias;
  ingles: boolean;
}) {
  const titular = titularDe(nota, ingles);
  const foto = <FotoNota nota={nota} grande={tamano === "principal"} perezosa />;
  return (
    <button
      type="button"
      className={`dr-nota ${tamano}`}
      aria-label={`${t.read}: ${titular}`}
      data-prueba={`nota-${nota.id}`}
      onClick={abrir}
    >
      {tamano !== "principal" && foto}
      <span className="dr-nota-texto">
        <Volanta nota={nota} t={t} />
        <strong className="dr-titular">{titular}</strong>
        {tamano !== "costado" && <span className="dr-entradilla">{entradilla(textoDe(nota, ingles))}</span>}
        <span className="dr-pie">
          <span>{fechaCorta(nota.fecha, ingles)}</span>
          <span className="dr-cuenta" data-prueba="nota-megusta">
            <Heart size={12} aria-hidden /> {nota.meGusta}
          </span>
          <span className="dr-cuenta" data-prueba="nota-comentarios">
            <MessageSquare size={12} aria-hidden /> {nota.comentarios}
          </span>
        </span>
      </span>
      {tamano === "principal" && foto}
    </button>
  );
}

export interface PropsPortada {
  notas: readonly Nota[] | null;
  error: string | null;
  reintentar(): void;
  abrir(id: string): void;
  seccion: Seccion;
  elegirSeccion(s: Seccion): void;
  hoy: Date;
  t: TextosNoticias;
  ingles: boolean;
}

const SIN_NOTAS: readonly Nota[] = [];

/**
 * How many of the stories below are drawn at first, and how many more each time the reader nears the last one.
 * Every story drawn weighs on each frame of the page, whatever else redraws (a call's bar, a toast).
 */
const TANDA_NOTICIAS = 12;
const CERCA_DEL_FINAL = "600px 0px";

/** The box that scrolls the page: the margin above must be taken around it, as the view clips at its edges. */
function desplazableDe(e: Element): Element | null {
  for (let a = e.parentElement; a !== null; a = a.parentElement) {
    const { overflowY } = getComputedStyle(a);
    if (overflowY === "auto" || overflowY === "scroll") return a;
  }
  return null;
}

/** The stories below the front page. The front page fills the window: it is drawn first, these right after. */
function MasNoticias({
  notas,
  tarjeta,
  t,
}: {
  notas: readonly Nota[];
  tarjeta(n: Nota): ReactNode;
  t: TextosNoticias;
}) {
  const diferidas = useDeferredValue(notas, SIN_NOTAS);
  // Without an observer to say when the reader nears the end, all of them at once.
  const [cuantas, setCuantas] = useState(() =>
    typeof IntersectionObserver === "function" ? TANDA_NOTICIAS : Infinity,
  );
  const final = useRef<HTMLDivElement>(null);
  const quedan = cuantas < diferidas.length;
  useEffect(() => {
    const marca = final.current;
    if (!quedan || marca === null) return;
    // Made anew after each batch: one still in view then adds the next at once.
    const observador = new IntersectionObserver(
      (e) => e.some((x) => x.isIntersecting) && setCuantas((c) => c + TANDA_NOTICIAS),
      { root: desplazableDe(marca), rootMargin: CERCA_DEL_FINAL },
    );
    observador.observe(marca);
    return () => observador.disconnect();
  }, [quedan, cuantas]);
  if (diferidas.length === 0) return null;
  return (
    <section className="dr-mas">
      <h3 className="dr-mas-titulo" data-prueba="noticias-mas">
        {t.more}
      </h3>
      <div className="dr-columnas">{diferidas.slice(0, cuantas).map(tarjeta)}</div>
      {quedan && <div ref={final} aria-hidden data-prueba="noticias-mas-final" />}
    </section>
  );
}

function Cuerpo({ notas, error, reintentar, abrir, seccion, t, ingles }: PropsPortada) {
  if (error !== null) {
    return (
      <div className="dr-falla">
        <p className="dr-error" data-prueba="noticias-error">
          {error}
        </p>
        <button type="button" className="btn-secundario" data-prueba="noticias-reintentar" onClick={reintentar}>
          {t.retry}
        </button>
      </div>
    );
  }
  if (notas === null)
    return (
      <p className="dr-aviso" data-prueba="noticias-cargando">
        {t.loading}
      </p>
    );
  const filtradas = notas.filter((n) => enSeccion(n, seccion));
  if (filtradas.length === 0)
    return (
      <p className="dr-aviso" data-prueba="noticias-vacia">
        {t.empty}
      </p>
    );
  const { principal, costado, columnas } = repartir(filtradas);
  const tarjeta = (n: Nota, tamano: Tamano) => (
    <Tarjeta key={n.id} nota={n} tamano={tamano} abrir={() => abrir(n.id)} t={t} ingles={ingles} />
  );
  return (
    <>
      <div className={`dr-frente${costado.length === 0 ? " sola" : ""}`} data-prueba="noticias-frente">
        {principal && tarjeta(principal, "principal")}
        {costado.length > 0 && <div className="dr-costado">{costado.map((n) => tarjeta(n, "costado"))}</div>}
      </div>
      <MasNoticias key={seccion} notas={columnas} tarjeta={(n) => tarjeta(n, "columna")} t={t} />
    </>
  );
}

export function Portada(props: PropsPortada) {
  const { t, ingles, seccion, elegirSeccion, hoy } = props;
  return (
    <div className="dr-portada" data-prueba="noticias-portada">
      <header className="dr-cabecera">
        <div className="dr-fecha">
          <span>{fechaLarga(hoy, ingles)}</span>
          <span>{t.edition}</span>
        </div>
        <h2 className="dr-cabecera-titulo">{t.masthead}</h2>
        <p className="dr-lema">{t.tagline}</p>
        <nav className="dr-secciones" aria-label={t.all}>
          {SECCIONES.map((s) => (
            <button
              key={s}
              type="button"
              className={s === seccion ? "on" : undefined}
              aria-pressed={s === seccion}
              data-prueba={`seccion-${s}`}
              onClick={() => elegirSeccion(s)}
            >
              {t[NOMBRE_SECCION[s]]}
            </button>
          ))}
        </nav>
      </header>
      <Cuerpo {...props} />
    </div>
  );
}
