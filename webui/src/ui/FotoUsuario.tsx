import { useId } from "react";
import "./fotoUsuario.css";

export interface Foto {
  url?: string;
  url64?: string;
}

function FotoPredeterminada() {
  const id = useId();
  return (
    <svg viewBox="0 0 64 64" className="avatar-dibujo" aria-hidden>
      <defs>
        <linearGradient id={id} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#2f8fd8" />
          <stop offset="1" stopColor="#123a66" />
        </linearGradient>
      </defs>
      <rect width="64" height="64" fill={`url(#${id})`} />
      <circle cx="32" cy="25" r="11" fill="#d8ecfa" fillOpacity=".9" />
      <path d="M12 60c1-12 9.5-19 20-19s19 7 20 19z" fill="#d8ecfa" fillOpacity=".9" />
    </svg>
  );
}

/** The user's picture, or a drawn bust when there is none. */
export function FotoUsuario({ foto, grande = false }: { foto: Foto | null | undefined; grande?: boolean }) {
  const direccion = grande ? foto?.url : foto?.url64;
  return (
    <span className={`avatar${grande ? " grande" : ""}`} data-prueba="avatar">
      {direccion ? <img src={direccion} alt="" draggable={false} /> : <FotoPredeterminada />}
    </span>
  );
}
