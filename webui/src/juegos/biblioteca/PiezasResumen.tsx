// The selected title's overview on the library page: its news headlines, its achievements and the other
// installed titles.
import { Lock, Play, Trophy } from "lucide-react";
import { useEffect, useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { fecha as formatoFecha } from "../../textos/formato";
import { usarTabla, usarTextos } from "../../textos/idioma";
import { Boton } from "../../ui/Acciones";
import { colorRareza, nombreRareza, porcentajeJugadores } from "../../textos/rarezas";
import type { CatalogGame, Logro } from "../comun/catalogo";
import { Portada } from "../comun/portadas";
import { catalogoJuegos } from "../servicios";
import { usarEnCurso, usarVersionLogros, vistaJuegos } from "../vistaJuegos";
import { textosBiblioteca } from "./textosBiblioteca";
import "./biblioteca.css";

/** The record's news headlines; with none, two placeholders. */
export function Titulares({ juego }: { juego: CatalogGame }) {
  const t = usarTextos();
  const tj = usarTabla(textosBiblioteca);
  return (
    <section className="titulares">
      <h2>{t.news}</h2>
      <div className="titulares-lista">
        {juego.news.length > 0
          ? juego.news.map((n, k) => (
              <div key={k} className="titular glass">
                <Portada game={{ ...juego, theme: n.theme }} forma="horizontal" seed={10 + k} showTitle={false} />
                <span>{n.title}</span>
              </div>
            ))
          : [
              <div key="a" className="titular glass">
                <Portada game={juego} forma="horizontal" seed={10} showTitle={false} />
                <span>{tj.comingSoon}</span>
              </div>,
              <div key="b" className="titular glass">
                <Portada
                  game={{
                    ...juego,
                    theme: "ice",
                    coverUrl: undefined,
                    capsuleUrl: undefined,
                    bannerUrl: undefined,
                  }}
                  forma="horizontal"
                  seed={11}
                  showTitle={false}
                />
                <span>Velquora Games</span>
              </div>,
            ]}
      </div>
    </section>
  );
}

export function OtrosInstalados({ otros }: { otros: readonly CatalogGame[] }) {
  const tj = usarTabla(textosBiblioteca);
  return (
    <section className="otros-instalados">
      <h2>{tj.otherInstalled}</h2>
      {otros.length === 0 ? (
        <p className="tenue">{tj.noOtherInstalled}</p>
      ) : (
        <div className="otros-lista">
          {otros.map((j, k) => (
            <button
              key={j.id}
              type="button"
              className="tesela"
              title={j.title}
              onClick={() => vistaJuegos.seleccionar(j.id)}
            >
              <Portada game={j} seed={40 + k} />
            </button>
          ))}
        </div>
      )}
    </section>
  );
}

export function Logros({
  juego,
  instalado,
  obligatoria,
  jugar,
}: {
  juego: CatalogGame;
  instalado: boolean;
  /** The text of a pending mandatory version, which blocks playing. */
  obligatoria: string | null;
  jugar(): void;
}) {
  const tj = usarTabla(textosBiblioteca);
  const ingles = usarAjustes().language === "en";
  const enCurso = usarEnCurso();
  const [lista, setLista] = useState<Logro[]>([]);
  const version = usarVersionLogros();
  useEffect(() => {
    let vigente = true;
    catalogoJuegos.logros(juego.id).then(
      (l) => vigente && setLista(Array.isArray(l) ? l : []),
      () => vigente && setLista([]),
    );
    return () => {
      vigente = false;
    };
  }, [juego.id, version]);
  const desbloqueados = lista.filter((l) => l.unlocked).length;
  // The record's count is the catalogue's as it was loaded: once an achievement came during this run, the list
  // read since is newer, and the summary counts as it does.
  const { total } = juego.achievements;
  const unlocked = version > 0 && lista.length > 0 ? Math.min(desbloqueados, total) : juego.achievements.unlocked;
  const activos = lista.filter((l) => l.active !== false).length;
  const fecha = (iso?: string | null) => (iso ? formatoFecha(iso, ingles, { dateStyle: "medium" }) : "");
  return (
    <section className="biblioteca-logros">
      <h2>{tj.achievements}</h2>
      {total > 0 ? (
        <div className="logros-resumen glass" data-prueba="logros-resumen">
          <strong>{Math.round((100 * unlocked) / total)} %</strong>
          <span>{`${unlocked} / ${total}`}</span>
          <div className="barra-progreso">
            <div style={{ width: `${(100 * unlocked) / total}%` }} />
          </div>
          <Boton
            prueba="logros-jugar"
            desactivado={!instalado || enCurso.has(juego.id) || !!obligatoria}
            alPulsar={jugar}
          >
            <Play size={14} aria-hidden />
            {tj.play}
          </Boton>
          {obligatoria && <p className="accion-pista">{obligatoria}</p>}
        </div>
      ) : (
        <p className="tenue">{tj.noAchievements}</p>
      )}
      {lista.length > 0 && (
        <>
          <h3 data-prueba="logros-cuenta">
            {tj.achievements} · {desbloqueados} {tj.ofCount} {activos}
          </h3>
          <ul className="lista-logros">
            {lista.map((l) => {
              const icono = l.icon64Url || l.iconUrl;
              const rareza = l.rarity ?? "comun";
              return (
                <li
                  key={l.code}
                  className={l.unlocked ? undefined : "bloqueado"}
                  style={{ borderColor: colorRareza(rareza) }}
                >
                  {icono ? (
                    <img src={icono} alt="" />
                  ) : l.hidden && !l.unlocked ? (
                    <Lock size={22} aria-hidden />
                  ) : (
                    <Trophy size={22} aria-hidden />
                  )}
                  <div>
                    <strong data-prueba="logro-nombre">{l.name}</strong>
                    {l.description && <span>{l.description}</span>}
                    <span className="tenue">
                      <span style={{ color: colorRareza(rareza) }}>{nombreRareza(rareza, ingles)}</span>
                      {typeof l.percent === "number" && ` · ${porcentajeJugadores(l.percent, ingles)} ${tj.ofPlayers}`}
                      {l.unlocked && l.unlockedAt && ` · ${tj.unlockedOn} ${fecha(l.unlockedAt)}`}
                    </span>
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </section>
  );
}
