// One jam's page: its phase and countdown, dates in two zones, entries or results, rules, prizes and terms.
import { useCallback, useEffect, useMemo, useState } from "react";
import { ArrowLeft } from "lucide-react";
import { textoError } from "../../nucleo/puente";
import { tituloJuego } from "../../textos/titulosJuegos";
import type { TextosJams } from "../comun/textosJams";
import type { ApiJams } from "./apiJams";
import { Entrada } from "./Entrada";
import type { Jam, Voto } from "./formasJams";
import { InsigniaFase } from "./ListaJams";
import { usarCuentaJam } from "./reloj";
import { fechasJam, objetivoCuenta, textoCuenta, zonaDelJugador } from "./tiempoJam";

export interface PropsPaginaJam {
  t: TextosJams;
  ingles: boolean;
  api: ApiJams;
  slug: string;
  /** The reader's role: `admin` and `dev` reach the portal. */
  rol?: string;
  volver(): void;
  abrirJuego(slug: string): void;
  /** Opens the portal for the reader's role; rejects with the text to show. */
  abrirPortal(): Promise<void>;
}

interface Carga {
  jam: Jam | null;
  error: string;
}

export function PaginaJam({ t, ingles, api, slug, rol, volver, abrirJuego, abrirPortal }: PropsPaginaJam) {
  const [carga, setCarga] = useState<Carga>({ jam: null, error: "" });
  // Each reload asks again; an answer for a page that was left or asked again meanwhile is dropped.
  const [vez, setVez] = useState(0);
  useEffect(() => {
    let vigente = true;
    api.detalle(slug).then(
      (jam) => vigente && setCarga({ jam, error: "" }),
      (e: unknown) => vigente && setCarga({ jam: null, error: textoError(e) }),
    );
    return () => {
      vigente = false;
    };
  }, [api, slug, vez]);
  const recargar = useCallback(() => setVez((n) => n + 1), []);
  const { jam, error } = carga;
  const objetivo = jam ? objetivoCuenta(jam) : null;
  const votar = (entrada: string, voto: Voto) => api.votar(slug, entrada, voto).then(recargar);

  const atras = (
    <button type="button" className="jm-volver" onClick={volver} data-prueba="jam-volver">
      <ArrowLeft size={16} aria-hidden /> {t.all}
    </button>
  );
  if (!jam) {
    return (
      <div className="jm-pagina">
        {atras}
        <p className={error ? "jm-error" : "jm-cargando"} role={error ? "alert" : undefined} data-prueba="jam-estado">
          {error || t.loading}
        </p>
      </div>
    );
  }
  return (
    <div className="jm-pagina" data-prueba="jam-pagina">
      {atras}
      <header className="jm-cabecera glass">
        <p className="jm-sobre">{t.brand}</p>
        <h2>{jam.nombre}</h2>
        <div className="jm-insignias">
          <InsigniaFase t={t} fase={jam.fase} />
          {jam.terminos.borrador && <span className="jm-borrador">{t.draftTerms}</span>}
        </div>
        <p className="jm-tema">
          {t.theme}: {jam.tema ? <strong>{jam.tema}</strong> : <span className="jm-oculto">{t.revealedAtStart}</span>}
        </p>
        {objetivo && <Cuenta texto={t[objetivo.texto]} hasta={objetivo.hasta} recargar={recargar} />}
        {jam.fase === "cerrada" && !jam.resultados && <p className="jm-nota">{t.resultsSoon}</p>}
      </header>
      <AvisoEquipo t={t} jam={jam} rol={rol} abrirPortal={abrirPortal} />
      <Fechas t={t} ingles={ingles} jam={jam} />
      <section className="jm-tarjeta glass" data-prueba="jam-entradas">
        <h3>{jam.fase === "cerrada" && jam.resultados ? t.results : t.entriesTitle}</h3>
        {["borrador", "proxima", "entregas"].includes(jam.fase) ? (
          <p className="jm-nota">{t.entriesLater}</p>
        ) : (
          <>
            {jam.fase === "espera" && <p className="jm-nota">{t.playNow}</p>}
            {jam.entradas.length === 0 ? (
              <p className="jm-nota">{t.noEntries}</p>
            ) : (
              <div className="jm-lista-entradas">
                {jam.entradas.map((e) => (
                  <Entrada
                    key={e.id}
                    t={t}
                    ingles={ingles}
                    jam={jam}
                    entrada={e}
                    abrirJuego={abrirJuego}
                    votar={votar}
                  />
                ))}
              </div>
            )}
          </>
        )}
      </section>
      {jam.reglas && (
        <section className="jm-tarjeta glass">
          <h3>{t.rules}</h3>
          <p className="jm-texto">{jam.reglas}</p>
        </section>
      )}
      {jam.premios && (
        <section className="jm-tarjeta glass">
          <h3>{t.prizes}</h3>
          <p className="jm-texto">{jam.premios}</p>
          <p className="jm-nota">{t.notCash}</p>
        </section>
      )}
      <section className="jm-tarjeta glass">
        <h3>{t.howVoting}</h3>
        <ul className="jm-puntos">
          <li>
            {[
              t.votingRule1a,
              jam.ajustes.antiguedadMinimaDias,
              t.votingRule1b,
              jam.ajustes.minutosMinimosVoto,
              t.votingRule1c,
            ].join(" ")}
          </li>
          <li>{t.votingRule2}</li>
        </ul>
      </section>
      <section className="jm-tarjeta glass" data-prueba="jam-terminos">
        <h3>{t.terms}</h3>
        {jam.terminos.borrador && <p className="jm-nota">{t.termsDraft}</p>}
        <ol className="jm-puntos">
          {(ingles && jam.terminos.puntosEn.length > 0 ? jam.terminos.puntosEn : jam.terminos.puntos).map((p, i) => (
            <li key={i}>{p}</li>
          ))}
        </ol>
      </section>
    </div>
  );
}

/** The countdown line: only it is drawn again each second. */
function Cuenta({ texto, hasta, recargar }: { texto: string; hasta: number; recargar(): void }) {
  const restante = usarCuentaJam(hasta, recargar);
  if (restante === null) return null;
  return (
    <p className="jm-cuenta" data-prueba="jam-cuenta">
      {texto} <strong>{textoCuenta(restante)}</strong>
    </p>
  );
}

function AvisoEquipo({ t, jam, rol, abrirPortal }: Pick<PropsPaginaJam, "t" | "rol" | "abrirPortal"> & { jam: Jam }) {
  const [error, setError] = useState("");
  const portal = rol === "admin" || rol === "dev";
  const enlace = (texto: string) => (
    <button
      type="button"
      className="enlace"
      data-prueba="jam-portal"
      onClick={() => {
        setError("");
        abrirPortal().catch((e: unknown) => setError(textoError(e)));
      }}
    >
      {texto}
    </button>
  );
  let cuerpo = null;
  if (jam.miEquipo) {
    cuerpo = (
      <>
        {t.youAreIn} <strong>{jam.miEquipo.nombre}</strong>
        {jam.miEquipo.juego && ` · ${tituloJuego(undefined, jam.miEquipo.juego)}`}.
        {portal && <> {enlace(t.openPortal)}</>}
      </>
    );
  } else if (portal && (jam.fase === "proxima" || jam.fase === "entregas")) {
    cuerpo = (
      <>
        {t.teamsSignUp} {enlace(t.openPortalJams)}
      </>
    );
  }
  if (!cuerpo) return null;
  return (
    <div className="jm-aviso glass" data-prueba="jam-equipo">
      <p>{cuerpo}</p>
      {error && <p className="jm-error">{error}</p>}
    </div>
  );
}

function Fechas({ t, ingles, jam }: Pick<PropsPaginaJam, "t" | "ingles"> & { jam: Jam }) {
  const nombres = [t.dateStart, t.dateSubmissions, t.dateVotingStart, t.dateVotingEnd];
  const { dosZonas, filas } = useMemo(
    () => fechasJam([jam.inicio, jam.finEntregas, jam.inicioVotacion, jam.finVotacion], ingles, zonaDelJugador()),
    [jam, ingles],
  );
  return (
    <section className="jm-tarjeta glass" data-prueba="jam-fechas">
      <h3>{t.dates}</h3>
      <dl className="jm-fechas">
        {filas.map((f, i) => (
          <div key={i}>
            <dt>{nombres[i]}</dt>
            {dosZonas && (
              <dd data-prueba="jam-fecha-local">
                {f.local} <small>{t.yourTime}</small>
              </dd>
            )}
            <dd data-prueba="jam-fecha-referencia">
              {f.referencia} <small>{t.referenceTime}</small>
            </dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
