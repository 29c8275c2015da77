// The Community section: its heading, the tab bar and the current tab's page. A tab is listed only once its
// page exists, in the order of `ORDEN`.
import type { ReactNode } from "react";
import { capturasLocales, exportacionVertical } from "../capturas/servicios";
import { textosCapturas } from "../capturas/textosCapturas";
import { textosForos } from "../comunidad/comun/textosForos";
import { apiForos } from "../comunidad/servicios";
import { apiJams } from "../comunidad/servicios";
import { textosJams } from "../comunidad/comun/textosJams";
import { sesionActual } from "../cuenta/api";
import { catalogoJuegos } from "../juegos/servicios";
import { vistaJuegos } from "../juegos/vistaJuegos";
import { navegacion, type Lugar } from "../nucleo/navegacion";
import { textosApp } from "../textos/app";
import { idiomaActual, usarTextos } from "../textos/idioma";
import { perezoso } from "../ui/Perezoso";
import { abrirPortal } from "./portal";

const PaginaNoticias = perezoso(() => import("../comunidad/noticias/PaginaNoticias").then((m) => m.PaginaNoticias));
const PaginaForos = perezoso(() => import("../comunidad/foros/PaginaForos").then((m) => m.PaginaForos));
const PaginaCapturas = perezoso(() => import("../capturas/PaginaCapturas").then((m) => m.PaginaCapturas));
const PestanaJams = perezoso(() => import("../comunidad/jams/PestanaJams").then((m) => m.PestanaJams));

export type PestanaComunidad = "noticias" | "amigos" | "foros" | "jams" | "capturas";

const ORDEN: readonly PestanaComunidad[] = ["noticias", "amigos", "foros", "jams", "capturas"];

interface Pestana {
  etiqueta(): string;
  cuerpo(lugar: Lugar): ReactNode;
}

/** One entry per tab whose page is built. */
const PESTANAS: Partial<Record<PestanaComunidad, Pestana>> = {
  noticias: {
    etiqueta: () => textosApp[idiomaActual()].news,
    cuerpo: (lugar) => (
      <PaginaNoticias
        noticia={lugar.noticia}
        ficha={(slug) => {
          const juego = catalogoJuegos.resumenDe(slug);
          return juego && { estudio: juego.estudio, abrir: () => navegacion.tienda(juego.tipo, slug) };
        }}
      />
    ),
  },
  foros: {
    etiqueta: () => textosForos[idiomaActual()].tabForums,
    cuerpo: (lugar) => <PaginaForos api={apiForos} lugar={lugar.foro} ir={(foro) => navegacion.foro(foro)} />,
  },
  jams: {
    etiqueta: () => textosJams[idiomaActual()].tab,
    cuerpo: (lugar) => (
      <PestanaJams
        jam={lugar.jam}
        api={apiJams}
        rol={sesionActual.get()?.user?.role}
        abrirJam={(slug) => navegacion.abrirJam(slug)}
        cerrarJam={() => navegacion.cerrarJam()}
        abrirJuego={(slug) => navegacion.tienda(vistaJuegos.lista().find((j) => j.id === slug)?.kind, slug)}
        abrirPortal={() => abrirPortal({ admin: sesionActual.get()?.user?.role === "admin", ir: null })}
      />
    ),
  },
  capturas: {
    etiqueta: () => textosCapturas[idiomaActual()].mine,
    cuerpo: () => (
      <PaginaCapturas
        capturas={capturasLocales}
        exportacion={exportacionVertical}
        nombreJuego={(j) => catalogoJuegos.tituloDe(j)}
      />
    ),
  },
};

export function PaginaComunidad({ lugar }: { lugar: Lugar }) {
  const t = usarTextos();
  const listadas = ORDEN.filter((id) => PESTANAS[id]);
  const actual = PESTANAS[lugar.pestana as PestanaComunidad];
  return (
    <section className="content">
      <h1 className="titulo-seccion">{t.community}</h1>
      <div className="fo-pestanas" role="tablist">
        {listadas.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={lugar.pestana === id}
            className={`fo-tab${lugar.pestana === id ? " on" : ""}`}
            data-prueba={`pestana-${id}`}
            onClick={() => navegacion.pestana(id)}
          >
            {PESTANAS[id]?.etiqueta()}
          </button>
        ))}
      </div>
      {actual?.cuerpo(lugar)}
    </section>
  );
}
