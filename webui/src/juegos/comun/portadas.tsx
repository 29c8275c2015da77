// Cover art: one of the record's images in the shape asked for, filling it, or a drawing picked by its theme.
import { useState } from "react";
import type { CatalogGame } from "./catalogo";
import { PortadaProcedural } from "./PortadaProcedural";
import "./juegos.css";

export type Forma = "vertical" | "horizontal" | "banner" | "ancha";

/**
 * Which image a shape uses. Whatever its own shape, it is cropped to fill the box, centred: drawn whole, an image
 * of another shape would leave bands at its sides.
 */
function elegirImagen(juego: Pick<CatalogGame, "coverUrl" | "capsuleUrl" | "bannerUrl">, forma: Forma): string | null {
  const { coverUrl, capsuleUrl, bannerUrl } = juego;
  if (forma === "vertical") return coverUrl ?? null;
  if (forma === "horizontal") return capsuleUrl ?? bannerUrl ?? coverUrl ?? null;
  return bannerUrl ?? capsuleUrl ?? coverUrl ?? null;
}

interface PropsPortada {
  game: Pick<CatalogGame, "title" | "subtitle" | "theme" | "coverUrl" | "capsuleUrl" | "bannerUrl">;
  seed?: number;
  showTitle?: boolean;
  forma?: Forma;
  alCargar?: (ancho: number, alto: number) => void;
}

export function Portada({ game, seed = 0, showTitle = true, forma = "vertical", alCargar }: PropsPortada) {
  const eleccion = elegirImagen(game, forma);
  // A "portrait" cover that turns out landscape would be cropped to nothing useful; one that does not
  // load (missing, offline, refused by the content policy) would leave an empty box without the title.
  const [descartada, setDescartada] = useState<string | null>(null);
  const usada = eleccion !== descartada ? eleccion : null;
  return (
    <div className={`portada portada-${forma}`} data-prueba="portada">
      {usada ? (
        <img
          className="portada-recorte"
          src={usada}
          alt=""
          draggable={false}
          onError={() => setDescartada(usada)}
          onLoad={(e) => {
            const { naturalWidth: w, naturalHeight: h } = e.currentTarget;
            if (forma === "vertical" && w > h) {
              setDescartada(usada);
              return;
            }
            alCargar?.(w, h);
          }}
        />
      ) : (
        <>
          <PortadaProcedural tema={game.theme} semilla={seed} />
          {showTitle && (
            <div className="portada-titulo">
              <strong data-prueba="portada-rotulo">{game.title}</strong>
              {game.subtitle && <span>{game.subtitle}</span>}
            </div>
          )}
        </>
      )}
    </div>
  );
}
