// One entry card of a jam: its game, team, platforms, results and, while voting, the reader's vote.
import { rellenar } from "../../textos/idioma";
import { tituloJuego } from "../../textos/titulosJuegos";
import { useState } from "react";
import type { TextosJams } from "../comun/textosJams";
import { barraJugado, MEDALLAS, nombrePlataforma, textoPuesto, textoPuntaje } from "./cifrasJam";
import { CATEGORIAS, type EntradaJam, type Jam, type Voto } from "./formasJams";
import { FormularioVoto } from "./FormularioVoto";

interface Props {
  t: TextosJams;
  ingles: boolean;
  jam: Jam;
  entrada: EntradaJam;
  abrirJuego(slug: string): void;
  /** Sends the vote, then reloads the jam. */
  votar(entrada: string, voto: Voto): Promise<void>;
}

const PUNTO = " · ";

export function Entrada({ t, ingles, jam, entrada, abrirJuego, votar }: Props) {
  const [votando, setVotando] = useState(false);
  const { juego, equipo, puesto } = entrada;
  const podio = puesto !== undefined && puesto >= 1 && puesto <= 3;
  const conResultados = jam.fase === "cerrada" && jam.resultados && Object.keys(entrada.puntajes).length > 0;
  const abrir = () => abrirJuego(juego.slug);
  const minimos = jam.ajustes.minutosMinimosVoto;
  const motivo = entrada.motivoNoVoto ?? "";
  const conBarra = entrada.puedoVotar === false && /^(Jug|Play)/.test(motivo) && minimos > 0;
  const barra = barraJugado(entrada.jugadoSegundos, minimos);
  const nombre = tituloJuego(juego.slug, juego.nombre);
  // A picture that does not load (gone, refused) gives way to the name, as a missing one does.
  const [sinImagen, setSinImagen] = useState(false);
  return (
    <article className={`jm-entrada glass${podio ? " jm-podio" : ""}`} data-prueba={`jam-entrada-${entrada.id}`}>
      <button type="button" className="jm-imagen" title={t.viewInStore} onClick={abrir} data-prueba="jam-imagen">
        {juego.imagen && !sinImagen ? (
          <img src={juego.imagen} alt="" loading="lazy" onError={() => setSinImagen(true)} />
        ) : (
          <span className="jm-imagen-vacia" data-prueba="jam-sin-imagen">
            {nombre}
          </span>
        )}
      </button>
      <div className="jm-entrada-cuerpo">
        {puesto !== undefined && (
          <p className="jm-puesto" data-prueba="jam-puesto">
            {MEDALLAS[puesto] && <span aria-hidden>{MEDALLAS[puesto]} </span>}
            {textoPuesto(puesto, t)}
          </p>
        )}
        <button type="button" className="jm-juego" onClick={abrir}>
          {nombre}
        </button>
        <p className="jm-equipo">
          {equipo.nombre}
          {equipo.miembros.length > 0 && `${PUNTO}${equipo.miembros.join(", ")}`}
        </p>
        {juego.plataformas.length > 0 && (
          <p className="jm-plataformas">{juego.plataformas.map(nombrePlataforma).join(PUNTO)}</p>
        )}
        {conResultados && (
          <dl className="jm-puntajes" data-prueba="jam-puntajes">
            {CATEGORIAS.map((c) => (
              <div key={c} className={c === "general" ? "jm-general" : undefined}>
                <dt>{t[`cat_${c}`]}</dt>
                <dd>{textoPuntaje(entrada.puntajes[c], ingles)}</dd>
              </div>
            ))}
            <div>
              <dt>{t.votes}</dt>
              <dd>{entrada.votos}</dd>
            </div>
          </dl>
        )}
        {entrada.versionJam && (
          <p className="jm-version">
            {t.jamVersion}:{" "}
            {Object.entries(entrada.versionJam)
              .map(([p, v]) => `${v} (${nombrePlataforma(p)})`)
              .join(PUNTO)}
          </p>
        )}
        <div className="jm-acciones">
          <button type="button" className="btn-secundario" onClick={abrir} data-prueba="jam-jugar">
            {jam.fase === "cerrada" ? t.viewInStore : t.play}
          </button>
          {jam.fase === "votacion" && entrada.puedoVotar === true && !votando && (
            <button
              type="button"
              className="btn-instalar jm-chico"
              onClick={() => setVotando(true)}
              data-prueba="jam-votar"
            >
              {entrada.miVoto ? t.changeVote : t.vote}
            </button>
          )}
        </div>
        {jam.fase === "votacion" && entrada.puedoVotar === false && (
          <div className="jm-sin-voto" data-prueba="jam-motivo">
            {/* Too little play has a text of ours; any other reason only the platform's wording tells. */}
            <p>{conBarra ? rellenar(t.playToVote, { m: minimos }) : motivo}</p>
            {conBarra && (
              <div className="jm-jugado" title={t.minutesPlayed} data-prueba="jam-barra">
                <div className="jm-jugado-pista">
                  <div className="jm-jugado-lleno" style={{ width: `${barra.porcentaje}%` }} />
                </div>
                <span>{barra.texto}</span>
              </div>
            )}
          </div>
        )}
        {votando && (
          <FormularioVoto
            t={t}
            inicial={entrada.miVoto}
            cancelar={() => setVotando(false)}
            guardar={(voto) => votar(entrada.id, voto).then(() => setVotando(false))}
          />
        )}
        {entrada.miVoto && !votando && (
          <p className="jm-mi-voto" data-prueba="jam-mi-voto">
            {t.yourVote}: {CATEGORIAS.map((c) => `${t[`cat_${c}`]} ${entrada.miVoto![c]}`).join(PUNTO)}
          </p>
        )}
      </div>
    </article>
  );
}
