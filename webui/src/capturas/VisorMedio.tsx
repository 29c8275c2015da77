// The picture or clip of the gallery's detail, with the arrows to the media before and after it in the page.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { usarTabla } from "../textos/idioma";
import type { MedioComunidad } from "./formasGaleria";
import { textosCapturas } from "./textosCapturas";
import "./galeria.css";

export function VisorMedio({
  medio,
  anterior,
  siguiente,
  abrir,
  fallo,
  alFallar,
}: {
  medio: MedioComunidad;
  anterior?: string;
  siguiente?: string;
  abrir(id: string): void;
  /** This clip could not be played. */
  fallo: boolean;
  alFallar(): void;
}) {
  const t = usarTabla(textosCapturas);
  return (
    <div className="detalle-visor">
      {medio.tipo === "clip" ? (
        <video
          key={medio.id}
          src={medio.archivo}
          poster={medio.miniatura}
          // A clip that cannot play would sit at 0:00 under controls that do nothing.
          controls={!fallo}
          autoPlay
          muted
          playsInline
          onError={alFallar}
          data-prueba="detalle-video"
        />
      ) : (
        (medio.archivo ?? medio.miniatura) && (
          <img src={medio.archivo ?? medio.miniatura} alt="" draggable={false} data-prueba="detalle-imagen" />
        )
      )}
      {fallo && (
        <p className="detalle-sin-video" role="status" data-prueba="detalle-video-error">
          {t.clipCannotPlay}
        </p>
      )}
      {anterior && (
        <button
          type="button"
          className="detalle-flecha izquierda"
          title={t.prevItem}
          aria-label={t.prevItem}
          data-prueba="detalle-anterior"
          onClick={() => abrir(anterior)}
        >
          <ChevronLeft size={22} aria-hidden />
        </button>
      )}
      {siguiente && (
        <button
          type="button"
          className="detalle-flecha derecha"
          title={t.nextItem}
          aria-label={t.nextItem}
          data-prueba="detalle-siguiente"
          onClick={() => abrir(siguiente)}
        >
          <ChevronRight size={22} aria-hidden />
        </button>
      )}
    </div>
  );
}
