import { useId } from "react";
import { usarTextos } from "../textos/idioma";
import "./marca.css";

function Escudo() {
  const id = useId();
  return (
    <svg className="marca-escudo" viewBox="0 0 62 68.2" width="62" height="68.2" role="img" aria-label="Velquora Games">
      <defs>
        <linearGradient id={`${id}-a`} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#5ad6ff" />
          <stop offset="1" stopColor="#1678b8" />
        </linearGradient>
        <linearGradient id={`${id}-b`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#12324a" />
          <stop offset="1" stopColor="#0a1824" />
        </linearGradient>
      </defs>
      <path d="M31 2 58 11v21c0 17-11.5 28.5-27 34C15.5 60.5 4 49 4 32V11z" fill={`url(#${id}-a)`} />
      <path d="M31 7.5 53 15v17c0 14-9.2 23.6-22 28.6C18.2 55.6 9 46 9 32V15z" fill={`url(#${id}-b)`} />
      <path d="M18 20h7.5L31 38.5 36.5 20H44L34 48h-6z" fill="#e6f1f7" />
      <path d="M31 7.5 53 15v6L31 13.5 9 21v-6z" fill="#5ad6ff" fillOpacity=".25" />
    </svg>
  );
}

/** Emblem, wordmark and tagline; it also moves the window. */
export function Marca() {
  const t = usarTextos();
  return (
    <div className="marca" data-arrastre data-prueba="marca">
      <Escudo />
      <div className="marca-texto">
        <div className="marca-nombre">VELQUORA</div>
        <div className="marca-games">
          <span className="marca-linea" />
          GAMES
          <span className="marca-linea" />
        </div>
        <div className="marca-lema">{t.brandTagline}</div>
      </div>
    </div>
  );
}
