// The drawn cover a title without art gets: a sky, a scene and particles by its theme, placed by a seed.
import { useId } from "react";
import type { Tema } from "./catalogo";
import "./juegos.css";

const frac = (v: number) => v - Math.floor(v);

export interface Particula {
  x: number;
  y: number;
  r: number;
}

/** 26 particles placed by the seed: the same seed always gives the same sky. */
export function particulas(semilla: number): Particula[] {
  return Array.from({ length: 26 }, (_, n) => {
    const a = frac(Math.sin(12.9898 * (n + 1) + 78.233 * semilla) * 43758.5453);
    const b = frac(Math.sin(39.3468 * (n + 3) + 11.135 * semilla) * 24634.6345);
    return { x: 300 * a, y: 300 * b, r: 0.6 + ((7 * a) % 1.6) };
  });
}

const CIELOS: Record<Tema, [number, string][]> = {
  ice: [
    [0, "#d9ebf4"],
    [0.45, "#8db6cf"],
    [1, "#24445a"],
  ],
  fire: [
    [0, "#1a0d0b"],
    [0.55, "#6b2210"],
    [1, "#f07a22"],
  ],
  scifi: [
    [0, "#081a2b"],
    [0.6, "#0f3b55"],
    [1, "#0a1622"],
  ],
  lantern: [
    [0, "#0c1030"],
    [0.6, "#2b2350"],
    [1, "#7a3b2c"],
  ],
  storm: [
    [0, "#0b2a36"],
    [0.5, "#14697a"],
    [1, "#0a1a24"],
  ],
  ember: [
    [0, "#2a0f08"],
    [0.5, "#8a3410"],
    [1, "#1a0a06"],
  ],
};

const BRILLOS: Partial<Record<Tema, { x: number; y: number; r: number; o: number }>> = {
  ice: { x: 210, y: 70, r: 90, o: 0.5 },
  fire: { x: 150, y: 230, r: 150, o: 0.6 },
  scifi: { x: 150, y: 120, r: 130, o: 0.35 },
  storm: { x: 150, y: 140, r: 140, o: 0.3 },
  ember: { x: 150, y: 150, r: 150, o: 0.45 },
};

const FAROLES: [number, number, number][] = [
  [60, 80, 1],
  [120, 50, 0.8],
  [200, 95, 1.1],
  [240, 40, 0.7],
  [150, 140, 0.9],
  [90, 170, 0.6],
  [250, 160, 0.8],
];

const colorBrillo = (t: Tema) => (t === "scifi" || t === "storm" ? "#5ad6ff" : t === "ice" ? "#ffffff" : "#ffb347");
const colorParticula = (t: Tema) =>
  t === "fire" || t === "ember" ? "#ffb347" : t === "lantern" ? "#ffd9a0" : "#ffffff";

function Figura({ x, y, escala = 1, color = "#0a0f14" }: { x: number; y: number; escala?: number; color?: string }) {
  return (
    <g transform={`translate(${x} ${y}) scale(${escala})`} fill={color}>
      <circle cx="0" cy="-30" r="5" />
      <path d="M-6 -24 L6 -24 L8 -4 L4 -4 L3 10 L-3 10 L-4 -4 L-8 -4 Z" />
    </g>
  );
}

function Pino({ x, base }: { x: number; base: number }) {
  return (
    <g fill="#16303f">
      <path
        d={`M${x} ${base - 42} L${x + 11} ${base - 18} L${x + 6} ${base - 18} L${x + 14} ${base} L${x - 14} ${base} L${x - 6} ${base - 18} L${x - 11} ${base - 18} Z`}
      />
      <path d={`M${x} ${base - 42} L${x + 5} ${base - 31} L${x - 5} ${base - 31} Z`} fill="#eaf4fa" />
    </g>
  );
}

function Escena({ tema, id }: { tema: Tema; id: string }) {
  switch (tema) {
    case "ice":
      return (
        <g>
          <path d="M0 200 L60 150 L110 185 L170 135 L230 180 L300 150 L300 300 L0 300 Z" fill="#5f87a0" />
          <path d="M0 225 L80 195 L150 220 L220 190 L300 215 L300 300 L0 300 Z" fill="#c9dde9" />
          {[30, 52, 230, 262, 280].map((x, n) => (
            <Pino key={x} x={x} base={190 - 4 * n} />
          ))}
          <rect x="0" y="250" width="300" height="50" fill="#e7f1f7" />
          <Figura x={150} y={252} escala={0.9} color="#1d3444" />
        </g>
      );
    case "fire":
      return (
        <g>
          <path d="M0 230 L70 190 L130 215 L200 175 L300 220 L300 300 L0 300 Z" fill="#2a0e08" />
          <g fill="#120605">
            <path d="M150 180 L132 262 L168 262 Z" opacity="0.9" />
            <circle cx="150" cy="170" r="9" />
            <path d="M140 180 L160 180 L164 232 L136 232 Z" />
            <rect x="171" y="120" width="3" height="140" />
            <path d="M172.5 108 L178 124 L167 124 Z" />
          </g>
        </g>
      );
    case "scifi":
      return (
        <g>
          <g fill="none" stroke="#5ad6ff" strokeWidth="1.5" opacity="0.8" filter={`url(#${id}-difuso)`}>
            <ellipse cx="150" cy="115" rx="90" ry="34" />
            <ellipse cx="150" cy="115" rx="62" ry="20" />
            <ellipse cx="150" cy="115" rx="110" ry="44" />
          </g>
          <g stroke="#2ec5f5" strokeWidth="1" opacity="0.45">
            {Array.from({ length: 9 }, (_, n) => (
              <line key={`h${n}`} x1="0" x2="300" y1={200 + 1.6 * n * n} y2={200 + 1.6 * n * n} />
            ))}
            {Array.from({ length: 13 }, (_, n) => (
              <line key={`r${n}`} x1={150 + 8 * (n - 6)} y1="200" x2={150 + 70 * (n - 6)} y2="300" />
            ))}
          </g>
          <Figura x={150} y={232} escala={1.1} color="#06111b" />
        </g>
      );
    case "lantern":
      return (
        <g>
          {FAROLES.map(([x, y, s]) => (
            <g key={`${x}-${y}`} transform={`translate(${x} ${y}) scale(${s})`}>
              <circle r="26" fill={`url(#${id}-farol)`} />
              <rect x="-6" y="-9" width="12" height="16" rx="3" fill="#ffcf7a" />
              <rect x="-4" y="-12" width="8" height="3" fill="#5b2c1a" />
            </g>
          ))}
          <path d="M0 240 Q80 200 160 235 T300 225 L300 300 L0 300 Z" fill="#150f24" />
          <path d="M0 270 Q100 240 200 268 T300 260 L300 300 L0 300 Z" fill="#0a0714" />
        </g>
      );
    case "storm":
      return (
        <g>
          <path d="M180 0 L160 70 L178 70 L150 150 L192 60 L172 60 L196 0 Z" fill="#bff4ff" opacity="0.85" />
          <path d="M0 250 L90 228 L170 244 L300 222 L300 300 L0 300 Z" fill="#071820" />
          <g fill="#04121a">
            <path d="M150 168 C128 168 122 190 120 262 L180 262 C178 190 172 168 150 168 Z" />
          </g>
          <circle cx="145" cy="188" r="2.2" fill="#5ad6ff" />
          <circle cx="155" cy="188" r="2.2" fill="#5ad6ff" />
        </g>
      );
    case "ember":
      return (
        <g>
          <path
            d="M0 235 L20 235 L20 205 L30 205 L30 215 L40 215 L40 185 L52 175 L64 185 L64 215 L90 215 L90 195 L100 195 L100 205 L110 205 L110 160 L122 148 L134 160 L134 210 L170 210 L170 190 L180 190 L180 200 L200 200 L200 170 L214 158 L228 170 L228 212 L260 212 L260 196 L270 196 L270 206 L300 206 L300 300 L0 300 Z"
            fill="#140704"
          />
          <Figura x={150} y={270} escala={1} color="#080302" />
        </g>
      );
  }
}

/** A 300 × 300 drawing by theme and seed, scaled to fill its box. */
export function PortadaProcedural({ tema, semilla = 0 }: { tema: Tema; semilla?: number }) {
  const propio = useId().replace(/[^A-Za-z0-9_-]/g, "");
  const id = `pp-${tema}-${semilla}-${propio}`;
  const brillo = BRILLOS[tema];
  return (
    <svg className="portada-dibujo" viewBox="0 0 300 300" preserveAspectRatio="xMidYMid slice" aria-hidden>
      <defs>
        <linearGradient id={`${id}-cielo`} x1="0" y1="0" x2="0" y2="1">
          {CIELOS[tema].map(([o, c]) => (
            <stop key={o} offset={o} stopColor={c} />
          ))}
        </linearGradient>
        <radialGradient id={`${id}-brillo`}>
          <stop offset="0" stopColor={colorBrillo(tema)} stopOpacity="0.85" />
          <stop offset="1" stopColor="#000000" stopOpacity="0" />
        </radialGradient>
        <radialGradient id={`${id}-farol`}>
          <stop offset="0" stopColor="#ffb347" stopOpacity="0.85" />
          <stop offset="1" stopColor="#000000" stopOpacity="0" />
        </radialGradient>
        <linearGradient id={`${id}-sombra`} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0.55" stopColor="#000000" stopOpacity="0" />
          <stop offset="1" stopColor="#000000" stopOpacity="0.55" />
        </linearGradient>
        <filter id={`${id}-difuso`}>
          <feGaussianBlur stdDeviation="1.2" />
        </filter>
      </defs>
      <rect width="300" height="300" fill={`url(#${id}-cielo)`} />
      {brillo && <circle cx={brillo.x} cy={brillo.y} r={brillo.r} fill={`url(#${id}-brillo)`} opacity={brillo.o} />}
      <Escena tema={tema} id={id} />
      <g fill={colorParticula(tema)} opacity={tema === "ice" ? 0.85 : 0.55}>
        {particulas(semilla).map((p, n) => (
          <circle key={n} cx={p.x} cy={p.y} r={p.r} />
        ))}
      </g>
      <rect width="300" height="300" fill={`url(#${id}-sombra)`} />
    </svg>
  );
}
