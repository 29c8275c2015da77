// Small pieces the front page and the article share: a story's picture and its kicker.
import { tituloJuego } from "../../textos/titulosJuegos";
import { Newspaper } from "lucide-react";
import { useState, type SyntheticEvent } from "react";
import type { TablaTextos } from "../../textos/app";
import type { textosNoticias } from "../comun/textosNoticias";
import type { Nota } from "./formasNoticias";
import { claseVolanta, etiquetaDe, fotoDe } from "./notas";

export type TextosNoticias = TablaTextos<keyof (typeof textosNoticias)["es"]>;

/**
 * Whether a picture fitted whole into its box leaves part of the box bare: not when it has the box's shape (to a
 * thousandth, a fraction of a pixel at any size the page gives the frame), nor while its size is not known.
 */
export function dejaBandas(img: HTMLImageElement): boolean {
  const { naturalWidth: an, naturalHeight: al, clientWidth: w, clientHeight: h } = img;
  if (!an || !al || !w || !h) return true;
  return Math.abs(an / al - w / h) > (w / h) * 0.001;
}

/**
 * The picture twice: a blurred, darkened copy filling the frame under the whole picture fitted inside it, so art of
 * any shape keeps its sides. Without one, or when it does not load, the newspaper mark in the middle of the frame.
 * The copy is drawn once the picture is known to leave part of the frame to it: one of the frame's own shape hides
 * it whole, and blurring it took the engine longer than drawing the rest of the page.
 */
export function FotoNota({ nota, grande, perezosa }: { nota: Nota; grande: boolean; perezosa: boolean }) {
  const foto = fotoDe(nota);
  const [fallida, setFallida] = useState<string | null>(null);
  const [conBandas, setConBandas] = useState<string | null>(null);
  if (!foto || foto === fallida) {
    return (
      <span className="dr-foto vacia" data-prueba="nota-sin-foto">
        <Newspaper size={grande ? 48 : 30} aria-hidden />
      </span>
    );
  }
  const carga = perezosa ? "lazy" : undefined;
  const fallar = () => setFallida(foto);
  const medir = (e: SyntheticEvent<HTMLImageElement>) => {
    if (dejaBandas(e.currentTarget)) setConBandas(foto);
  };
  return (
    <span className={conBandas === foto ? "dr-foto con-bandas" : "dr-foto"}>
      <img className="dr-foto-fondo" src={foto} alt="" aria-hidden draggable={false} loading={carga} onError={fallar} />
      <img
        className="dr-foto-img"
        src={foto}
        alt=""
        draggable={false}
        loading={carga}
        onLoad={medir}
        onError={fallar}
        data-prueba="nota-foto"
      />
    </span>
  );
}

export function Volanta({ nota, t }: { nota: Nota; t: TextosNoticias }) {
  return (
    <span className={`dr-volanta ${claseVolanta(nota)}`} data-prueba="nota-volanta">
      {t[etiquetaDe(nota)]} · {nota.juego ? tituloJuego(nota.juego.slug, nota.juego.nombre) : "Velquora"}
    </span>
  );
}
