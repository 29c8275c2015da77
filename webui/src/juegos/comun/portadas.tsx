// Cover art: one of the record's images in the shape asked for, cropped to fill it or whole over a blurred copy of
// itself, or a drawing picked by its theme.
import { useState } from "react";
import type { CatalogGame } from "./catalogo";
import { PortadaProcedural } from "./PortadaProcedural";
import "./juegos.css";

export type Forma = "vertical" | "horizontal" | "banner" | "ancha";

interface Eleccion {
  url: string;
  entera: boolean;
}

/** Which image a shape uses, and whether it is drawn whole over a blurred copy or cropped to fill. */
export function elegirImagen(
  juego: Pick<CatalogGame, "coverUrl" | "capsuleUrl" | "bannerUrl">,
  forma: Forma,
): Eleccion | null {
  const { coverUrl, capsuleUrl, bannerUrl } = juego;
  if (forma === "vertical") return coverUrl ? { url: coverUrl, entera: false } : null;
  if (forma === "horizontal") {
    if (capsuleUrl) return { url: capsuleUrl, entera: false };
    const otra = bannerUrl ?? coverUrl;
    return otra ? { url: otra, entera: true } : null;
  }
  if (forma === "banner") {
    const ancha = bannerUrl ?? capsuleUrl;
    if (ancha) return { url: ancha, entera: false };
    return coverUrl ? { url: coverUrl, entera: true } : null;
  }
  const cualquiera = bannerUrl ?? capsuleUrl ?? coverUrl;
  return cualquiera ? { url: cualquiera, entera: true } : null;
}

/**
 * Art of another shape than its frame, whole: fitted inside the frame over a blurred, darkened copy of itself that
 * fills the rest, so the frame carries the picture's own colours instead of bands.
 */
export function ArteEntera({ url, prueba, alFallar }: { url: string; prueba?: string; alFallar?: () => void }) {
  return (
    <>
      <img className="portada-fondo" src={url} alt="" aria-hidden draggable={false} onError={alFallar} />
      <img className="portada-entera" src={url} alt="" draggable={false} onError={alFallar} data-prueba={prueba} />
    </>
  );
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
  const usada = eleccion && eleccion.url !== descartada ? eleccion : null;
  const descartar = () => usada && setDescartada(usada.url);
  return (
    <div className={`portada portada-${forma}`} data-prueba="portada">
      {usada ? (
        usada.entera ? (
          <ArteEntera url={usada.url} alFallar={descartar} />
        ) : (
          <img
            className="portada-recorte"
            src={usada.url}
            alt=""
            draggable={false}
            onError={descartar}
            onLoad={(e) => {
              const { naturalWidth: w, naturalHeight: h } = e.currentTarget;
              if (forma === "vertical" && w > h) {
                setDescartada(usada.url);
                return;
              }
              alCargar?.(w, h);
            }}
          />
        )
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
