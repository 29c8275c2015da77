// The gallery's grids: one per tab, and one per game under its title, each avatar with its lock and requirement.
import { Lock } from "lucide-react";
import type { TablaTextos } from "../../textos/app";
import { tituloJuego } from "../../textos/titulosJuegos";
import type { ClaveTextoAvatares } from "../comun/textosAvatares";
import { esActual, imagenDe, type AvatarGaleria, type GaleriaAvatares } from "./formasAvatares";
import { textoProgreso, textoRequisito } from "./requisitos";

type Textos = TablaTextos<ClaveTextoAvatares>;

function Requisitos({ a, t, ingles }: { a: AvatarGaleria; t: Textos; ingles: boolean }) {
  if (!a.requisito) return null;
  const progreso = textoProgreso(a.requisito, t, ingles);
  return (
    <span className="av-requisito">
      {textoRequisito(a.requisito, t, ingles)}
      {progreso && ` · ${progreso}`}
    </span>
  );
}

/** What every grid of the gallery is drawn with: the gallery, the avatar chosen and how to choose one. */
export interface PropsGaleria {
  g: GaleriaAvatares;
  sel: string | null;
  elegir(a: AvatarGaleria): void;
  t: Textos;
  ingles: boolean;
}

export function Cuadricula(props: PropsGaleria & { avatares: readonly AvatarGaleria[] }) {
  const { avatares, g, sel, elegir, t, ingles } = props;
  return (
    <div className="av-cuadricula">
      {avatares.map((a) => {
        const bloq = !a.desbloqueado;
        const requisito = a.requisito ? textoRequisito(a.requisito, t, ingles) : "";
        const clases = ["av-item", bloq && "bloq", sel === a.id && "sel", esActual(g, a) && "actual"];
        return (
          <button
            key={a.id}
            type="button"
            className={clases.filter(Boolean).join(" ")}
            title={bloq ? `${t.locked}: ${requisito}` : a.nombre}
            aria-pressed={sel === a.id}
            data-prueba={`avatar-${a.id}`}
            onClick={() => elegir(a)}
          >
            <span className="av-imagen">
              {imagenDe(a) && <img src={imagenDe(a)} alt="" loading="lazy" draggable={false} />}
              {bloq && <Lock className="av-candado" size={16} aria-hidden />}
            </span>
            <span className="av-nombre">{a.nombre}</span>
            {bloq && <Requisitos a={a} t={t} ingles={ingles} />}
          </button>
        );
      })}
    </div>
  );
}

/** The by-game tab: each game's avatars under its title. */
export function AvataresPorJuego(props: PropsGaleria) {
  const { g, t } = props;
  if (g.juegos.length === 0) return <p className="pista">{t.noGames}</p>;
  return g.juegos.map((j) => (
    <section key={j.juego.slug || j.juego.nombre}>
      <h3>{tituloJuego(j.juego.slug || undefined, j.juego.nombre)}</h3>
      <Cuadricula {...props} avatares={j.avatares} />
    </section>
  ));
}
