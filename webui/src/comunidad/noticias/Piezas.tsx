// Small pieces the front page and the article share: a story's picture and its kicker.
import { tituloJuego } from "../../textos/titulosJuegos";
import { Newspaper } from "lucide-react";
import type { TablaTextos } from "../../textos/app";
import type { textosNoticias } from "../comun/textosNoticias";
import type { Nota } from "./formasNoticias";
import { claseVolanta, etiquetaDe, fotoDe } from "./notas";

export type TextosNoticias = TablaTextos<keyof (typeof textosNoticias)["es"]>;

/** The picture twice: a blurred copy filling the frame under the whole picture fitted inside it. */
export function FotoNota({ nota, grande, perezosa }: { nota: Nota; grande: boolean; perezosa: boolean }) {
  const foto = fotoDe(nota);
  if (!foto) {
    return (
      <span className="dr-foto vacia" data-prueba="nota-sin-foto">
        <Newspaper size={grande ? 48 : 30} aria-hidden />
      </span>
    );
  }
  const carga = perezosa ? "lazy" : undefined;
  return (
    <span className="dr-foto">
      <img className="dr-foto-fondo" src={foto} alt="" aria-hidden draggable={false} loading={carga} />
      <img className="dr-foto-img" src={foto} alt="" draggable={false} loading={carga} data-prueba="nota-foto" />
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
