// The crop step: the chosen file in a square frame, moved by dragging and zoomed by the wheel or the range;
// what the frame shows is drawn from the decoded image onto the uploaded square.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { createPortal } from "react-dom";
import { textoError } from "../../nucleo/puente";
import { usarTabla } from "../../textos/idioma";
import { apilarCapa } from "../../ui/capas";
import { textosAvatares } from "../comun/textosAvatares";
import {
  centrada,
  dibujoEnSalida,
  limitarPosicion,
  limitarZoom,
  MARCO,
  medidasEnMarco,
  SALIDA,
  zoomConRueda,
  type Medidas,
  type Punto,
} from "./recorte";

const CALIDAD = 0.92;

/** The frame as a 512 x 512 WebP; a canvas that cannot give WebP is refused rather than sent as another type. */
async function codificar(imagen: HTMLImageElement, p: Punto, m: Medidas, sinWebp: string): Promise<Blob> {
  const lienzo = document.createElement("canvas");
  lienzo.width = SALIDA;
  lienzo.height = SALIDA;
  const ctx = lienzo.getContext("2d");
  if (!ctx) throw new Error(sinWebp);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  const d = dibujoEnSalida(p, m);
  ctx.drawImage(imagen, d.x, d.y, d.ancho, d.alto);
  const blob = await new Promise<Blob | null>((listo) => lienzo.toBlob(listo, "image/webp", CALIDAD));
  if (!blob || blob.type !== "image/webp") throw new Error(sinWebp);
  return blob;
}

export interface PropsRecorte {
  archivo: Blob;
  /** Uploads the picture; resolves once it ended, well or not (the dialog shows the outcome). */
  subir(imagen: Blob): Promise<void>;
  /** The step is over (uploaded, failed or cancelled). */
  terminar(): void;
  /** A failure of this step itself (unreadable file, no WebP), shown by the dialog. */
  fallo(texto: string): void;
}

export function Recorte({ archivo, subir, terminar, fallo }: PropsRecorte) {
  const t = usarTabla(textosAvatares);
  const [natural, setNatural] = useState<Medidas | null>(null);
  const [zoom, setZoom] = useState(1);
  const [pos, setPos] = useState<Punto>({ x: 0, y: 0 });
  const [ocupado, setOcupado] = useState(false);
  const [ilegible, setIlegible] = useState(false);
  const imagen = useRef<HTMLImageElement>(null);
  const marco = useRef<HTMLDivElement>(null);
  const arrastre = useRef<{ x: number; y: number } | null>(null);
  const caja = useRef<HTMLDivElement>(null);
  const vivo = useRef({ ocupado, terminar });
  useEffect(() => {
    vivo.current = { ocupado, terminar };
  });

  // The temporary address lives exactly as long as this step: every way out releases it.
  useEffect(() => {
    const direccion = URL.createObjectURL(archivo);
    if (imagen.current) imagen.current.src = direccion;
    return () => URL.revokeObjectURL(direccion);
  }, [archivo]);

  // Escape cancels the step, never the gallery under it; not while the upload runs.
  useEffect(
    () =>
      apilarCapa(
        () => {
          if (!vivo.current.ocupado) vivo.current.terminar();
        },
        { caja: () => caja.current },
      ),
    [],
  );

  const medidas = natural ? medidasEnMarco(natural, zoom) : null;

  const cambiarZoom = (z: number) => {
    if (!natural) return;
    const nuevo = limitarZoom(z);
    setZoom(nuevo);
    setPos((p) => limitarPosicion(p, medidasEnMarco(natural, nuevo)));
  };
  const zoomActual = useRef(cambiarZoom);
  const zoomValor = useRef(zoom);
  useEffect(() => {
    zoomActual.current = cambiarZoom;
    zoomValor.current = zoom;
  });

  // Not a React handler: the page must not scroll under the frame, which needs a listener that is not passive.
  useEffect(() => {
    const el = marco.current;
    if (!el) return;
    const rueda = (e: WheelEvent) => {
      e.preventDefault();
      zoomActual.current(zoomConRueda(zoomValor.current, e.deltaY));
    };
    el.addEventListener("wheel", rueda, { passive: false });
    return () => el.removeEventListener("wheel", rueda);
  }, []);

  const cargada = () => {
    const img = imagen.current;
    if (!img || img.naturalWidth === 0 || img.naturalHeight === 0) return alFallar();
    const n = { ancho: img.naturalWidth, alto: img.naturalHeight };
    setNatural(n);
    setZoom(1);
    setPos(centrada(medidasEnMarco(n, 1)));
  };
  // A file of an accepted type that does not decode ends the step with the reason, never a stuck frame.
  const alFallar = () => {
    setIlegible(true);
    fallo(t.notDecoded);
    terminar();
  };

  const mover = (e: PointerEvent) => {
    const a = arrastre.current;
    if (!a || !medidas) return;
    const dx = e.clientX - a.x;
    const dy = e.clientY - a.y;
    arrastre.current = { x: e.clientX, y: e.clientY };
    setPos((p) => limitarPosicion({ x: p.x + dx, y: p.y + dy }, medidas));
  };

  const usar = async () => {
    if (!imagen.current || !medidas) return;
    setOcupado(true);
    try {
      await subir(await codificar(imagen.current, pos, medidas, t.notEncoded));
    } catch (e) {
      fallo(textoError(e));
    }
    setOcupado(false);
    terminar();
  };

  return createPortal(
    <div className="modal-fondo av-recorte-fondo">
      <div
        ref={caja}
        className="modal glass av-recorte"
        role="dialog"
        aria-modal="true"
        aria-label={t.crop}
        tabIndex={-1}
        data-prueba="recorte"
      >
        <h2>{t.crop}</h2>
        <div
          ref={marco}
          className="av-recorte-marco"
          style={{ width: MARCO, height: MARCO }}
          data-prueba="recorte-marco"
          onPointerDown={(e) => {
            if (!medidas) return;
            e.currentTarget.setPointerCapture(e.pointerId);
            arrastre.current = { x: e.clientX, y: e.clientY };
          }}
          onPointerMove={mover}
          onPointerUp={() => (arrastre.current = null)}
          onPointerCancel={() => (arrastre.current = null)}
        >
          {!ilegible && (
            <img
              ref={imagen}
              alt=""
              draggable={false}
              onLoad={cargada}
              onError={alFallar}
              data-prueba="recorte-imagen"
              style={
                medidas
                  ? { width: medidas.ancho, height: medidas.alto, transform: `translate(${pos.x}px, ${pos.y}px)` }
                  : { visibility: "hidden" }
              }
            />
          )}
          <span className="av-recorte-circulo" aria-hidden />
        </div>
        <label className="av-recorte-zoom">
          {t.zoom}
          <input
            type="range"
            min={1}
            max={4}
            step={0.01}
            value={zoom}
            disabled={!medidas}
            data-prueba="recorte-zoom"
            onChange={(e) => cambiarZoom(Number(e.target.value))}
          />
        </label>
        <div className="modal-acciones">
          <button type="button" className="btn-secundario" disabled={ocupado} onClick={terminar}>
            {t.cancel}
          </button>
          <button
            type="button"
            className="btn-secundario av-principal"
            disabled={ocupado || !medidas}
            data-prueba="recorte-subir"
            onClick={() => void usar()}
          >
            {ocupado ? t.uploading : t.uploadUse}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
