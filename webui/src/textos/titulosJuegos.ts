// A game the platform names in community data (presence, news, profiles, cards, jams, the bell) carries the title
// in the platform's language: where the catalogue knows the slug, its title in the user's language is shown, so
// one game has one name across the window. The games area hands its lookup in once per window.
import { idiomaActual } from "./idioma";

type Buscar = (slug: string, ingles: boolean) => string | undefined;

let buscar: Buscar = () => undefined;

export function ponerTitulosJuegos(b: Buscar) {
  buscar = b;
}

/** The catalogue's title of `slug` in the language of the moment, else the name that came with it. */
export function tituloJuego(slug: string | undefined, recibido: string): string {
  return (slug ? buscar(slug, idiomaActual() === "en") : undefined) || recibido;
}
