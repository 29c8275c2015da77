// The maker's social networks: a row of round buttons that open each page in the browser. Discord has no
// address yet, so it is only shown, marked as coming soon.
import type { ReactNode } from "react";
import { rellenar, usarTextos } from "../textos/idioma";
import { abrirEnlace } from "./enlaces";
import "./redesSociales.css";

const Instagram = () => (
  <svg viewBox="0 0 24 24" aria-hidden fill="none" stroke="currentColor" strokeWidth="2">
    <rect x="3" y="3" width="18" height="18" rx="5" />
    <circle cx="12" cy="12" r="4" />
    <circle cx="17.5" cy="6.5" r="1" fill="currentColor" stroke="none" />
  </svg>
);

const Facebook = () => (
  <svg viewBox="0 0 24 24" aria-hidden fill="currentColor">
    <path d="M13.5 21v-7.5H16l.5-3h-3V8.6c0-.9.3-1.6 1.6-1.6h1.6V4.3c-.3 0-1.3-.1-2.4-.1-2.4 0-4 1.4-4 4.1v2.2H7.5v3h2.8V21z" />
  </svg>
);

const TikTok = () => (
  <svg viewBox="0 0 24 24" aria-hidden fill="currentColor">
    <path d="M16.6 3h-3v12.3a2.7 2.7 0 1 1-2.7-2.7c.3 0 .5 0 .8.1V9.6a5.8 5.8 0 1 0 4.9 5.7V9.1a7.3 7.3 0 0 0 4.2 1.3v-3A4.3 4.3 0 0 1 16.6 3z" />
  </svg>
);

const Discord = () => (
  <svg viewBox="0 0 24 24" aria-hidden fill="currentColor">
    <path d="M19.3 5.3A16.5 16.5 0 0 0 15.2 4l-.5 1a15.3 15.3 0 0 0-5.4 0l-.5-1a16.5 16.5 0 0 0-4.1 1.3C2.1 9.2 1.4 13 1.8 16.8A16.6 16.6 0 0 0 6.8 19.3l1.1-1.7c-.6-.2-1.2-.5-1.7-.9l.4-.3a11.8 11.8 0 0 0 10.8 0l.4.3c-.5.4-1.1.7-1.7.9l1.1 1.7a16.5 16.5 0 0 0 5-2.5c.5-4.4-.7-8.2-2.9-11.5zM8.7 14.5c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2zm6.6 0c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2z" />
  </svg>
);

interface Red {
  nombre: string;
  clave: string;
  dibujo: () => ReactNode;
  /** None while the network has no page of the maker's yet. */
  direccion?: string;
}

const REDES: readonly Red[] = [
  { nombre: "Instagram", clave: "instagram", dibujo: Instagram, direccion: "https://www.instagram.com/velquoragames" },
  { nombre: "Facebook", clave: "facebook", dibujo: Facebook, direccion: "https://www.facebook.com/velquoragames" },
  { nombre: "TikTok", clave: "tiktok", dibujo: TikTok, direccion: "https://www.tiktok.com/@velquoragames" },
  { nombre: "Discord", clave: "discord", dibujo: Discord },
];

/** `chica` is the small form of the Community page. */
export function RedesSociales({ chica = false }: { chica?: boolean }) {
  const t = usarTextos();
  return (
    <div className={chica ? "redes chica" : "redes"} role="group" aria-label={t.socialGroup} data-prueba="redes">
      {REDES.map(({ nombre, clave, dibujo: Dibujo, direccion }) =>
        direccion ? (
          <button
            key={clave}
            type="button"
            className="red"
            title={nombre}
            aria-label={rellenar(t.socialName, { r: nombre })}
            data-prueba={`red-${clave}`}
            onClick={() => abrirEnlace(direccion)}
          >
            <Dibujo />
          </button>
        ) : (
          <span
            key={clave}
            className="red pronto"
            role="img"
            title={rellenar(t.socialSoon, { r: nombre })}
            aria-label={rellenar(t.socialSoonName, { r: nombre })}
            data-prueba={`red-${clave}`}
          >
            <Dibujo />
          </span>
        ),
      )}
    </div>
  );
}
