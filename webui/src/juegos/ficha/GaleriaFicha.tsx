// The gallery of a title's page: the trailer and screenshots strip and the full-screen viewer.
import { ChevronLeft, ChevronRight, Maximize2, Play, X } from "lucide-react";
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { usarTabla } from "../../textos/idioma";
import { apilarCapa } from "../../ui/capas";
import { abrirEnlace, idVideoYoutube } from "../../ui/enlaces";
import type { CatalogGame } from "../comun/catalogo";
import { textosFicha } from "./textosFicha";
import "./ficha.css";

function Visor({ imagenes, inicio, cerrar }: { imagenes: string[]; inicio: number; cerrar: () => void }) {
  const [i, setI] = useState(inicio);
  const n = imagenes.length;
  const mover = (d: number) => setI((x) => (x + d + n) % n);
  useEffect(() => {
    const quitar = apilarCapa(cerrar);
    const teclas = (e: KeyboardEvent) => {
      if (e.key === "ArrowLeft") setI((x) => (x - 1 + n) % n);
      else if (e.key === "ArrowRight") setI((x) => (x + 1) % n);
    };
    window.addEventListener("keydown", teclas);
    return () => {
      quitar();
      window.removeEventListener("keydown", teclas);
    };
  }, [cerrar, n]);
  return createPortal(
    <div
      className="visor"
      data-prueba="visor"
      role="dialog"
      aria-modal="true"
      onMouseDown={(e) => e.target === e.currentTarget && cerrar()}
    >
      <button type="button" className="visor-cerrar" onClick={cerrar} aria-label="×">
        <X size={22} aria-hidden />
      </button>
      <button type="button" className="visor-flecha izquierda" onClick={() => mover(-1)} aria-label="‹">
        <ChevronLeft size={30} aria-hidden />
      </button>
      <img src={imagenes[i]} alt="" />
      <button type="button" className="visor-flecha derecha" onClick={() => mover(1)} aria-label="›">
        <ChevronRight size={30} aria-hidden />
      </button>
      <span className="visor-contador" data-prueba="visor-contador">{`${i + 1} / ${n}`}</span>
    </div>,
    document.body,
  );
}

export function Galeria({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosFicha);
  const capturas = juego.details?.capturas ?? [];
  const video = idVideoYoutube(juego.details?.trailerUrl);
  const [elegida, setElegida] = useState(0);
  const [visor, setVisor] = useState<number | null>(null);
  if (capturas.length === 0 && !video) return null;
  const esTrailer = elegida >= capturas.length;
  const verTrailer = () => video && abrirEnlace(`https://www.youtube.com/watch?v=${video}`);
  return (
    <section className="galeria">
      <div className="galeria-grande">
        {esTrailer && video ? (
          <button type="button" className="galeria-trailer" onClick={verTrailer} data-prueba="galeria-trailer">
            <img src={`https://i.ytimg.com/vi/${video}/hqdefault.jpg`} alt="" />
            <span className="galeria-play">
              <Play size={28} aria-hidden />
              {tj.watchTrailerYoutube}
            </span>
          </button>
        ) : (
          <button
            type="button"
            className="galeria-imagen"
            title={tj.viewFullScreen}
            onClick={() => setVisor(elegida)}
            data-prueba="galeria-imagen"
          >
            <img src={capturas[elegida]?.url} alt="" />
            <Maximize2 className="galeria-ampliar" size={18} aria-hidden />
          </button>
        )}
      </div>
      <div className="galeria-miniaturas">
        {capturas.map((c, k) => (
          <button
            key={c.url}
            type="button"
            className={`miniatura${k === elegida ? " activa" : ""}`}
            data-prueba="galeria-miniatura"
            onClick={() => setElegida(k)}
          >
            <img src={c.miniatura} alt="" />
          </button>
        ))}
        {video && (
          <button
            type="button"
            className={`miniatura trailer${esTrailer ? " activa" : ""}`}
            title={tj.watchTrailerYoutube}
            onClick={() => setElegida(capturas.length)}
            data-prueba="miniatura-trailer"
          >
            <img src={`https://i.ytimg.com/vi/${video}/mqdefault.jpg`} alt="" />
            <Play size={18} aria-hidden />
          </button>
        )}
      </div>
      {visor !== null && <Visor imagenes={capturas.map((c) => c.url)} inicio={visor} cerrar={() => setVisor(null)} />}
    </section>
  );
}
