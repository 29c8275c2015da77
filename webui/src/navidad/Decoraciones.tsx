// The December dress of the window: the snow layer over the app, the mark in the title bar and the tree in
// the sidebar. Each draws nothing while the event is off; none of them moves.
import { usarTextos } from "../textos/idioma";
import "./navidad.css";
import { usarNavidad } from "./servicios";

/** Five static layers of dots behind the content; the pointer goes through. */
export function NieveNavidad() {
  if (!usarNavidad().activo) return null;
  return <div className="nv-nieve" aria-hidden data-prueba="nv-nieve" />;
}

export function Estrella({ x, y, r }: { x: number; y: number; r: number }) {
  const puntos = Array.from({ length: 10 }, (_, i) => {
    const a = (Math.PI / 5) * i - Math.PI / 2;
    const d = i % 2 === 0 ? r : r * 0.45;
    return `${(x + d * Math.cos(a)).toFixed(2)},${(y + d * Math.sin(a)).toFixed(2)}`;
  }).join(" ");
  return <polygon points={puntos} fill="#F2C14E" />;
}

/** "Edición Navidad" with a gold star; it stays part of the bar the window is dragged by. */
export function MarcaNavidad() {
  const t = usarTextos();
  if (!usarNavidad().activo) return null;
  return (
    <span className="nv-marca" data-prueba="nv-marca">
      <svg viewBox="0 0 20 20" width="14" height="14" aria-hidden>
        <Estrella x={10} y={10.5} r={9.5} />
      </svg>
      {t.xmasEdition}
    </span>
  );
}

const BOLAS: [number, number, string][] = [
  [38, 52, "#D23C3C"],
  [58, 60, "#3A6FE8"],
  [46, 70, "#F2C14E"],
  [30, 86, "#3A6FE8"],
  [54, 92, "#D23C3C"],
  [72, 84, "#F2C14E"],
];

/** The tree fills the sidebar's free space and goes when that space is too short for it. */
export function ArbolNavidad() {
  if (!usarNavidad().activo) return null;
  return (
    <div className="nv-arbol" aria-hidden data-prueba="nv-arbol">
      <svg viewBox="0 0 100 120" preserveAspectRatio="xMidYMax meet">
        <rect x="44" y="100" width="12" height="16" rx="2" fill="#7A4A26" />
        <polygon points="50,36 82,104 18,104" fill="#1F7A3A" />
        <polygon points="50,16 74,68 26,68" fill="#2A9A4A" />
        <path d="M30 62 Q50 72 70 56" stroke="#F2C14E" strokeWidth="2.5" fill="none" />
        <path d="M24 94 Q52 104 78 86" stroke="#F2C14E" strokeWidth="2.5" fill="none" />
        {BOLAS.map(([x, y, c]) => (
          <circle key={`${x}-${y}`} cx={x} cy={y} r="4" fill={c} />
        ))}
        <Estrella x={50} y={14} r={9} />
      </svg>
    </div>
  );
}
