// The front page's list asked as the News tab comes into view, before its page is drawn (or its code has even
// arrived): the platform answers while the page draws, instead of after. The front page drawn next takes that
// answer in place of asking again; one left untaken for long is dropped, so a list is never older than the tab.
// The last list the front page got is kept for the session: coming back to the tab draws it at once while the
// fresh one is asked, as the store draws its kept catalogue.
import type { Lugar } from "../../nucleo/navegacion";
import type { ApiNoticias } from "./apiNoticias";
import type { Nota } from "./formasNoticias";

/** How long a list asked ahead stays the one the front page takes. */
export const VIGENCIA_ADELANTO_MS = 10_000;

export interface AdelantoPortada {
  /** `api` whose `lista` takes the list asked ahead, when there is a fresh one. */
  api: ApiNoticias;
  /** Asks for the list now, unless a fresh one is on its way or waiting. */
  adelantar(): void;
  /** The last list the front page got in this session, or null. */
  ultima(): Nota[] | null;
  /** Forgets the kept list, and any answer still on its way (the session ended). */
  olvidar(): void;
}

export function crearAdelantoPortada(api: ApiNoticias, ahora: () => number = Date.now): AdelantoPortada {
  let adelanto: { lista: Promise<Nota[]>; desde: number } | null = null;
  let ultima: Nota[] | null = null;
  // An answer asked before a sign-out is not kept after it.
  let sesion = 0;
  const fresco = () => adelanto !== null && ahora() - adelanto.desde <= VIGENCIA_ADELANTO_MS;
  const guardar = (lista: Promise<Nota[]>) => {
    const de = sesion;
    return lista.then((l) => {
      if (de === sesion) ultima = l;
      return l;
    });
  };
  return {
    api: {
      ...api,
      lista() {
        const tomado = fresco() ? adelanto!.lista : null;
        adelanto = null;
        // Asked before the page could have (at a sign-in, before the connection was known, say): a failure
        // is the page's own question's to tell.
        return guardar(tomado ? tomado.catch(() => api.lista()) : api.lista());
      },
    },
    ultima: () => ultima,
    olvidar() {
      sesion += 1;
      ultima = null;
      adelanto = null;
    },
    adelantar() {
      if (fresco()) return;
      const lista = api.lista();
      // Nobody may take it: its failure is then nobody's to hear.
      lista.catch(() => {});
      adelanto = { lista, desde: ahora() };
    },
  };
}

const enPortada = (l: Lugar) => l.v === "comunidad" && l.pestana === "noticias" && !l.noticia;
const enPestana = (l: Lugar | null) => l !== null && l.v === "comunidad" && l.pestana === "noticias";

/**
 * Calls `adelantar` whenever the place becomes the front page from outside the News tab (an article closed, or a
 * profile, keeps the page and its list). Answers the function that stops it.
 */
export function seguirEntradaPortada(
  nav: { subscribe(f: () => void): () => void; actual(): Lugar },
  adelantar: () => void,
): () => void {
  let antes: Lugar | null = null;
  const mirar = () => {
    const lugar = nav.actual();
    if (enPortada(lugar) && !enPestana(antes)) adelantar();
    antes = lugar;
  };
  mirar();
  return nav.subscribe(mirar);
}
