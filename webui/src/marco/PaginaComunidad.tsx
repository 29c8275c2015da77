// The Community section: its heading and tab bar over the current tab. Of its tabs this build has the
// player's captures; the others come with their pages.
import { capturasLocales, exportacionVertical } from "../capturas/servicios";
import { textosCapturas } from "../capturas/textosCapturas";
import { catalogoJuegos } from "../juegos/servicios";
import { navegacion, type Lugar } from "../nucleo/navegacion";
import { usarTabla, usarTextos } from "../textos/idioma";
import { perezoso } from "../ui/Perezoso";

const PaginaCapturas = perezoso(() => import("../capturas/PaginaCapturas").then((m) => m.PaginaCapturas));

export function PaginaComunidad({ lugar }: { lugar: Lugar }) {
  const t = usarTextos();
  const tc = usarTabla(textosCapturas);
  const enCapturas = lugar.pestana === "capturas";
  return (
    <section className="content">
      <h1 className="titulo-seccion">{t.community}</h1>
      <div className="fo-pestanas" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={enCapturas}
          className={`fo-tab${enCapturas ? " on" : ""}`}
          data-prueba="pestana-capturas"
          onClick={() => navegacion.pestana("capturas")}
        >
          {tc.mine}
        </button>
      </div>
      {enCapturas && (
        <PaginaCapturas
          capturas={capturasLocales}
          exportacion={exportacionVertical}
          nombreJuego={(j) => catalogoJuegos.tituloDe(j)}
        />
      )}
    </section>
  );
}
