// The games store's advent hero: today's gift, the sleigh over a snowy ground, and the wrapped days to come.
import { useEffect, useRef, type ReactNode } from "react";
import { direccionMedio } from "../cuenta/direcciones";
import { rellenar, usarTextos } from "../textos/idioma";
import { tituloJuego } from "../textos/titulosJuegos";
import { animarCopos, entornoCopos, pintorDeCopos } from "./copos";
import { Estrella } from "./Decoraciones";
import { proximosDias, regaloDeHoy, type EstadoNavidad } from "./eventoNavidad";
import "./navidad.css";

interface Props {
  estado: EstadoNavidad;
  /** True when the catalogue lists the game. */
  enCatalogo(slug: string): boolean;
  /** The catalogue game's horizontal cover art, or null when the catalogue does not list it. */
  arte(slug: string): ReactNode;
  abrir(slug: string): void;
}

/** The falling snow, moving only while it can be seen. */
function Copos() {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const lienzo = ref.current;
    const dibujar = lienzo && pintorDeCopos(lienzo);
    if (!lienzo || !dibujar) return;
    const copos = animarCopos(dibujar, entornoCopos());
    const vista =
      typeof IntersectionObserver === "function"
        ? new IntersectionObserver((e) => copos.enVista(e.some((x) => x.isIntersecting)))
        : null;
    vista?.observe(lienzo);
    const tamano = typeof ResizeObserver === "function" ? new ResizeObserver(() => copos.redibujar()) : null;
    tamano?.observe(lienzo);
    return () => {
      vista?.disconnect();
      tamano?.disconnect();
      copos.parar();
    };
  }, []);
  return <canvas ref={ref} className="nv-hero-copos" aria-hidden data-prueba="nv-hero-copos" />;
}

const CHISPAS = Array.from({ length: 22 }, (_, i) => ({
  x: 150 - i * 6.2,
  y: 40 + Math.sin(i / 2.2) * 7 + i * 0.9,
  r: Math.max(0.7, 2.6 - i * 0.09),
  o: Math.max(0.08, 1 - i / 22),
}));

function Trineo() {
  return (
    <svg className="nv-trineo" viewBox="0 0 300 90" aria-hidden data-prueba="nv-trineo">
      {CHISPAS.map((c, i) => (
        <circle key={i} cx={c.x} cy={c.y} r={c.r} fill="#F2C14E" opacity={c.o} />
      ))}
      <path d="M160 52 h44 q10 0 12 -12 l4 -8 h-8 l-4 6 h-40 z" fill="#D23C3C" />
      <path d="M156 62 h62 q8 0 10 -6" stroke="#F2C14E" strokeWidth="3" fill="none" />
      {[0, 1, 2, 3].map((i) => {
        const x = 228 + i * 17;
        return (
          <g key={i} fill="#A0673A">
            <ellipse cx={x} cy={46 - i * 3} rx="7" ry="4" />
            <rect x={x - 5} y={48 - i * 3} width="2" height="8" />
            <rect x={x + 3} y={48 - i * 3} width="2" height="8" />
            <circle cx={x + 7} cy={41 - i * 3} r="2.5" />
            <path d={`M${x + 7} ${38 - i * 3} l2 -5 m-2 5 l-3 -4`} stroke="#A0673A" strokeWidth="1.2" />
          </g>
        );
      })}
      <path d="M218 48 L290 38" stroke="#F2C14E" strokeWidth="0.8" />
    </svg>
  );
}

export function HeroNavidad({ estado, enCatalogo, arte, abrir }: Props) {
  const t = usarTextos();
  const regalo = regaloDeHoy(estado);
  const titulo = regalo && tituloJuego(regalo.slug, regalo.titulo);
  const listado = regalo ? enCatalogo(regalo.slug) : false;
  const dibujo = regalo && listado ? arte(regalo.slug) : null;
  // A refused address (plain http off this machine) gives way to the next picture, not to none.
  const propia = regalo
    ? [regalo.capsula, regalo.banner, regalo.portada].map((d) => direccionMedio(d)).find((d) => d !== undefined)
    : undefined;
  const dias = proximosDias(estado);
  const semana = t.xmasWeekdays.split(",");
  return (
    <>
      <section className={`nv-hero${regalo ? "" : " sin-regalo"}`} data-prueba="nv-hero">
        <Copos />
        <Trineo />
        <div className="nv-hero-texto" data-prueba="nv-hero-texto">
          <p className="nv-dia" data-prueba="nv-dia">
            {rellenar(t.xmasCalendarDay, { n: Math.max(1, estado.hoy) })}
          </p>
          {regalo ? (
            <>
              <h2>
                <small>{t.xmasTodayWeOpen}</small>
                <span data-prueba="nv-titulo">{titulo}</span>
              </h2>
              <p>{t.xmasNewGift}.</p>
              {listado && (
                <button
                  type="button"
                  className="btn-instalar nv-abrir"
                  onClick={() => abrir(regalo.slug)}
                  data-prueba="nv-abrir"
                >
                  {t.xmasOpenGift}
                </button>
              )}
            </>
          ) : (
            <h2 className="nv-generico" data-prueba="nv-generico">
              {t.xmasNewGift}
            </h2>
          )}
        </div>
        {regalo && (
          <button
            type="button"
            className="nv-regalo"
            tabIndex={-1}
            aria-hidden
            disabled={!listado}
            onClick={() => abrir(regalo.slug)}
            data-prueba="nv-regalo"
          >
            <span className="nv-regalo-arte">{dibujo ?? (propia && <img src={propia} alt="" />)}</span>
            <span className="nv-cinta" />
            <span className="nv-lazo" />
            <span className="nv-etiqueta">
              <strong data-prueba="nv-etiqueta">{titulo}</strong>
              {regalo.genero && <small>{regalo.genero}</small>}
            </span>
          </button>
        )}
        <div className="nv-suelo" aria-hidden />
      </section>
      {dias.length > 0 && (
        <section className="nv-proximos" data-prueba="nv-proximos">
          <h3>{t.xmasUpcoming}</h3>
          <div className="nv-cajas">
            {dias.map(({ dia, semana: s }, i) => {
              const fecha = rellenar(t.xmasBoxDate, { s: semana[s], d: dia });
              const nochebuena = dia === 24;
              const aviso = rellenar(t.xmasWrapped, { f: fecha });
              return (
                <div
                  key={dia}
                  className={`nv-caja${i % 2 === 1 ? " verde" : ""}${nochebuena ? " nochebuena" : ""}`}
                  title={nochebuena ? `${t.xmasEve} · ${aviso}` : aviso}
                  data-prueba="nv-caja"
                >
                  {nochebuena && (
                    <svg className="nv-caja-estrella" viewBox="0 0 20 20" aria-hidden>
                      <Estrella x={10} y={10.5} r={9.5} />
                    </svg>
                  )}
                  <strong>{dia}</strong>
                  <small>{fecha}</small>
                </div>
              );
            })}
          </div>
        </section>
      )}
    </>
  );
}
