// A game's public gallery of screenshots or clips: order tabs, a page of cards, the pager and the detail.
import { Heart, MessageCircle, Play } from "lucide-react";
import { useEffect, useState } from "react";
import { textoError } from "../nucleo/puente";
import { usarTabla } from "../textos/idioma";
import { teclasPestanas } from "../ui/pestanas";
import { DetalleMedio, type OperacionesMedio } from "./DetalleMedio";
import type { TipoMedio } from "../cuenta/publico";
import type { OrdenGaleria, PaginaGaleria } from "./formasGaleria";
import { textoDuracion } from "./formatoCapturas";
import { textosCapturas } from "./textosCapturas";
import "./galeria.css";
import "./miniaturas.css";

export interface OperacionesGaleria extends OperacionesMedio {
  galeria(juego: string, tipo: TipoMedio, orden: OrdenGaleria, pagina: number): Promise<PaginaGaleria>;
}

export interface PropsGaleria {
  juego: string;
  tipo: TipoMedio;
  capturas: OperacionesGaleria;
  /** The page's external-link opener (https only). */
  abrirEnlace(direccion: string): void;
}

const ORDENES: readonly OrdenGaleria[] = ["recientes", "populares"];

export function GaleriaMedios({ juego, tipo, capturas, abrirEnlace }: PropsGaleria) {
  const t = usarTabla(textosCapturas);
  const [orden, setOrden] = useState<OrdenGaleria>("recientes");
  const [pagina, setPagina] = useState(1);
  // The page data with the request it answered: data of another request is no data. Each change clears it.
  const [respuesta, setRespuesta] = useState<{ clave: string; datos: PaginaGaleria } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [abierto, setAbierto] = useState<string | null>(null);
  // Bumped when the detail closes: the page is asked again, likes and comments may have changed; the page shown
  // stays until the new answer, so the grid neither empties nor loses its scroll.
  const [vuelta, setVuelta] = useState(0);

  // Another game or type starts on the first page of the recent ones.
  const [para, setPara] = useState(`${juego}\n${tipo}`);
  if (para !== `${juego}\n${tipo}`) {
    setPara(`${juego}\n${tipo}`);
    setOrden("recientes");
    setPagina(1);
    setError(null);
    setRespuesta(null);
  }

  const clave = JSON.stringify([juego, tipo, orden, pagina]);
  const datos = respuesta?.clave === clave ? respuesta.datos : null;
  useEffect(() => {
    // Only the answer for what is shown now is taken: one for a page left quickly is dropped.
    let vigente = true;
    capturas.galeria(juego, tipo, orden, pagina).then(
      (d) => {
        if (!vigente) return;
        setRespuesta({ clave, datos: d });
        setError(null);
      },
      (e: unknown) => {
        if (vigente) setError(textoError(e));
      },
    );
    return () => {
      vigente = false;
    };
  }, [capturas, clave, juego, tipo, orden, pagina, vuelta]);

  const ids = datos?.medios.map((m) => m.id) ?? [];
  const elegirOrden = (o: OrdenGaleria) => {
    setOrden(o);
    setPagina(1);
    setRespuesta(null);
  };
  return (
    <div className="medios" data-prueba="galeria">
      <div className="medios-ordenes" role="tablist" onKeyDown={teclasPestanas(ORDENES, orden, elegirOrden)}>
        {ORDENES.map((o) => (
          <button
            key={o}
            type="button"
            role="tab"
            aria-selected={orden === o}
            tabIndex={orden === o ? 0 : -1}
            className={`chip${orden === o ? " activo" : ""}`}
            data-prueba={`orden-${o}`}
            onClick={() => elegirOrden(o)}
          >
            {o === "recientes" ? t.recent : t.popular}
          </button>
        ))}
      </div>
      {error && (
        <p className="medios-error" role="alert" data-prueba="galeria-error">
          {error}
        </p>
      )}
      {!datos ? (
        <p className="tenue" data-prueba="galeria-cargando">
          {t.loading}
        </p>
      ) : datos.medios.length === 0 ? (
        <p className="tenue medios-vacia" data-prueba="galeria-vacia">
          {t.emptyGallery}
        </p>
      ) : (
        <div className="medios-grilla" data-prueba="galeria-grilla">
          {datos.medios.map((m) => (
            <button
              key={m.id}
              type="button"
              className="medios-tarjeta glass"
              data-prueba={`medio-${m.id}`}
              onClick={() => setAbierto(m.id)}
            >
              <span className="medios-imagen">
                {m.miniatura && <img src={m.miniatura} alt="" loading="lazy" draggable={false} />}
                {m.tipo === "clip" && (
                  <span className="medios-duracion">
                    <Play size={12} fill="currentColor" aria-hidden /> {textoDuracion(m.duracionMs)}
                  </span>
                )}
              </span>
              {m.titulo && <strong className="medios-titulo">{m.titulo}</strong>}
              <span className="medios-linea tenue">
                {m.autor?.usuario ?? t.deleted} · <Heart size={12} aria-hidden /> {m.meGusta} ·{" "}
                <MessageCircle size={12} aria-hidden /> {m.comentarios}
              </span>
            </button>
          ))}
        </div>
      )}
      {datos && datos.paginas > 1 && (
        <div className="medios-paginas" data-prueba="galeria-paginas">
          <button
            type="button"
            className="btn-secundario chico"
            disabled={pagina <= 1}
            data-prueba="pagina-anterior"
            onClick={() => {
              setPagina((p) => Math.max(1, p - 1));
              setRespuesta(null);
            }}
          >
            ← {t.prev}
          </button>
          <span data-prueba="pagina-actual">
            {pagina} / {datos.paginas}
          </span>
          <button
            type="button"
            className="btn-secundario chico"
            disabled={pagina >= datos.paginas}
            data-prueba="pagina-siguiente"
            onClick={() => {
              setPagina((p) => p + 1);
              setRespuesta(null);
            }}
          >
            {t.next} →
          </button>
        </div>
      )}
      {abierto && (
        <DetalleMedio
          id={abierto}
          ids={ids}
          abrir={setAbierto}
          cerrar={() => {
            setAbierto(null);
            setVuelta((v) => v + 1);
          }}
          capturas={capturas}
          abrirEnlace={abrirEnlace}
        />
      )}
    </div>
  );
}
