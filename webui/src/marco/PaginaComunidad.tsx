// The Community section: its heading, the tab bar, the social row and the current tab's page. A tab is listed
// only once its page exists, in the order of `ORDEN`; the friends layout stands for any tab without a page.
import type { ReactNode } from "react";
import { capturasLocales, exportacionVertical } from "../capturas/servicios";
import { textosCapturas } from "../capturas/textosCapturas";
import { insigniaForos } from "../comunidad/comun/navComunidad";
import { textosChat } from "../comunidad/comun/textosChat";
import { textosForos } from "../comunidad/comun/textosForos";
import { apiForos, apiJams, navComunidad, usarNavComunidad } from "../comunidad/servicios";
import { sesionActual } from "../cuenta/api";
import { catalogoJuegos } from "../juegos/servicios";
import { navegacion, type Lugar } from "../nucleo/navegacion";
import { idiomaActual, usarTabla, usarTextos } from "../textos/idioma";
import { tituloJuego } from "../textos/titulosJuegos";
import { perezoso } from "../ui/Perezoso";
import { abrirEnlace } from "../ui/enlaces";
import { teclasPestanas } from "../ui/pestanas";
import { RedesSociales } from "../ui/RedesSociales";
import { abrirPortal } from "./portal";
import "../comunidad/comun/comunidad.css";

const PaginaNoticias = perezoso(() => import("../comunidad/noticias/PaginaNoticias").then((m) => m.PaginaNoticias));
const PaginaForos = perezoso(() => import("../comunidad/foros/PaginaForos").then((m) => m.PaginaForos));
const GaleriaMedios = perezoso(() => import("../capturas/galeriaMedios").then((m) => m.GaleriaMedios));
const PaginaCapturas = perezoso(() => import("../capturas/PaginaCapturas").then((m) => m.PaginaCapturas));
const PestanaJams = perezoso(() => import("../comunidad/jams/PestanaJams").then((m) => m.PestanaJams));
const DisposicionAmigos = perezoso(() =>
  import("../comunidad/amigos/DisposicionAmigos").then((m) => m.DisposicionAmigos),
);

export type PestanaComunidad = "noticias" | "amigos" | "foros" | "jams" | "capturas";

const ORDEN: readonly PestanaComunidad[] = ["noticias", "amigos", "foros", "jams", "capturas"];

interface Pestana {
  etiqueta(): string;
  cuerpo(lugar: Lugar): ReactNode;
}

/** A game named on a community page opens in the store as the catalogue lists it; one it does not list is a game,
 * whatever store kind was visited last. */
export function abrirEnTienda(slug: string) {
  navegacion.tienda(catalogoJuegos.resumenDe(slug)?.tipo ?? "juego", slug);
}

function lectorForos() {
  const yo = sesionActual.get()?.user;
  return yo && { id: yo.id, usuario: yo.username };
}

/** One entry per tab whose page is built. */
const PESTANAS: Partial<Record<PestanaComunidad, Pestana>> = {
  noticias: {
    etiqueta: () => textosForos[idiomaActual()].tabNews,
    cuerpo: (lugar) => (
      <PaginaNoticias
        noticia={lugar.noticia}
        ficha={(slug) => {
          const juego = catalogoJuegos.resumenDe(slug);
          return juego && { estudio: juego.estudio, abrir: () => abrirEnTienda(slug) };
        }}
      />
    ),
  },
  foros: {
    etiqueta: () => textosForos[idiomaActual()].tabForums,
    cuerpo: (lugar) => (
      <PaginaForos
        api={apiForos}
        lugar={lugar.foro}
        ir={(foro) => navegacion.foro(foro)}
        lector={lectorForos()}
        galeria={(juego, tipo) => (
          // The gallery files media by slug; a forum that is not a listed title's id is taken as one.
          <GaleriaMedios
            juego={catalogoJuegos.slugDeId(juego) ?? juego}
            tipo={tipo}
            capturas={capturasLocales}
            abrirEnlace={abrirEnlace}
          />
        )}
      />
    ),
  },
  jams: {
    etiqueta: () => textosForos[idiomaActual()].tabJams,
    cuerpo: (lugar) => (
      <PestanaJams
        jam={lugar.jam}
        api={apiJams}
        rol={sesionActual.get()?.user?.role}
        abrirJam={(slug) => navegacion.abrirJam(slug)}
        cerrarJam={() => navegacion.cerrarJam()}
        abrirJuego={abrirEnTienda}
        abrirPortal={() => abrirPortal({ admin: sesionActual.get()?.user?.role === "admin", ir: null })}
      />
    ),
  },
  amigos: {
    etiqueta: () => textosChat[idiomaActual()].friends,
    cuerpo: () => <DisposicionAmigos />,
  },
  capturas: {
    etiqueta: () => textosCapturas[idiomaActual()].mine,
    cuerpo: () => (
      <PaginaCapturas
        capturas={capturasLocales}
        exportacion={exportacionVertical}
        nombreJuego={(j) => tituloJuego(j, j)}
      />
    ),
  },
};

function InsigniaForos({ n }: { n: number }) {
  const tf = usarTabla(textosForos);
  const texto = insigniaForos(n);
  if (!texto) return null;
  return (
    <span className="fo-badge" title={tf.newReplies} data-prueba="insignia-foros">
      {texto}
    </span>
  );
}

export function PaginaComunidad({ lugar }: { lugar: Lugar }) {
  const t = usarTextos();
  const { sinLeer } = usarNavComunidad();
  const listadas = ORDEN.filter((id) => PESTANAS[id]);
  const actual = PESTANAS[lugar.pestana as PestanaComunidad] ?? PESTANAS.amigos;
  // The tab the keyboard reaches: an unknown one shows the friends layout, so it is the friends tab.
  const enFoco = listadas.find((id) => id === lugar.pestana) ?? "amigos";
  return (
    <section className="content">
      <h1 className="titulo-seccion">{t.community}</h1>
      <div
        className="fo-pestanas"
        role="tablist"
        onKeyDown={teclasPestanas(listadas, enFoco, (id) => navComunidad.setPestana(id))}
      >
        {listadas.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={lugar.pestana === id}
            tabIndex={id === enFoco ? 0 : -1}
            className={`fo-tab${lugar.pestana === id ? " on" : ""}`}
            data-prueba={`pestana-${id}`}
            onClick={() => navComunidad.setPestana(id)}
          >
            {PESTANAS[id]?.etiqueta()}
            {id === "foros" && <InsigniaForos n={sinLeer} />}
          </button>
        ))}
      </div>
      <RedesSociales chica />
      {actual?.cuerpo(lugar)}
    </section>
  );
}
