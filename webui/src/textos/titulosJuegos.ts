// A game the platform names in community data (presence, news, profiles, cards, jams, forums, the bell, the
// December event) carries the title in the platform's language: where the catalogue knows the game, by its slug,
// its platform id or the name it came with, its title in the user's language is shown, so one game has one name
// across the window. The games area hands its lookups in once per window.
import { idiomaActual } from "./idioma";

export interface CatalogoTitulos {
  /** The catalogue's title of a slug in one language. */
  titulo(slug: string, ingles: boolean): string | undefined;
  /** The slug of a listed game by its platform id. */
  slugDeId(id: string): string | undefined;
  /** The slug of the listed game that bears this title in one of its languages. */
  slugDeTitulo(titulo: string): string | undefined;
}

const NINGUNO: CatalogoTitulos = {
  titulo: () => undefined,
  slugDeId: () => undefined,
  slugDeTitulo: () => undefined,
};

let catalogo = NINGUNO;

export function ponerTitulosJuegos(c: CatalogoTitulos) {
  catalogo = c;
}

/** The catalogue's title, in the language of the moment, of the game `slug` or else the one named `recibido`;
 * the name that came when the catalogue knows neither. */
export function tituloJuego(slug: string | undefined, recibido: string): string {
  const ingles = idiomaActual() === "en";
  const porNombre = recibido ? catalogo.slugDeTitulo(recibido) : undefined;
  return (
    (slug ? catalogo.titulo(slug, ingles) : undefined) ||
    (porNombre ? catalogo.titulo(porNombre, ingles) : undefined) ||
    recibido
  );
}

/** The same for a game the platform names by its id (a game's forum). */
export const tituloJuegoDeId = (id: string, recibido: string) => tituloJuego(catalogo.slugDeId(id), recibido);
