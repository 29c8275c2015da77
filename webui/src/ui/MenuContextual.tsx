import { Check } from "lucide-react";
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { apilarEmergente } from "./capas";
import "./menuContextual.css";

export interface OpcionMenu {
  texto: string;
  accion: () => void;
  icono?: ReactNode;
  marcada?: boolean;
  peligro?: boolean;
  deshabilitada?: boolean;
  separador?: boolean;
  /** Test attribute. */
  prueba?: string;
}

/** A box on the screen: the point a menu was opened at has no width and no height. */
export interface Caja {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** Opened at the point clicked, or hanging from a button (below it, or above where below lacks room). */
export type PropsMenu = (
  { x: number; y: number; ancla?: undefined } | { ancla: Caja; x?: undefined; y?: undefined }
) & {
  opciones: OpcionMenu[];
  cerrar: () => void;
  titulo?: string;
};

const MARGEN = 8;
/** Between a button and the menu it opens. */
const SEPARACION = 6;

/**
 * What a menu must stay inside: the rounded app box where the window draws it inside a see-through margin,
 * else the window.
 */
export function cajaVentana(): Caja {
  const app = document.querySelector(".app")?.getBoundingClientRect();
  return app && app.width > 0
    ? { left: app.left, right: app.right, top: app.top, bottom: app.bottom }
    : { left: 0, right: window.innerWidth, top: 0, bottom: window.innerHeight };
}

/**
 * Where a menu of the given size goes beside `ancla`: below it from its left edge (or from its right edge,
 * `desdeFin`), flipped to the other side where that side lacks room, and shifted to stay MARGEN inside `caja`.
 */
export function colocarMenu(
  ancla: Caja,
  ancho: number,
  alto: number,
  caja: Caja,
  { separacion = 0, desdeFin = false }: { separacion?: number; desdeFin?: boolean } = {},
) {
  const [minX, maxX] = [caja.left + MARGEN, caja.right - MARGEN - ancho];
  const [minY, maxY] = [caja.top + MARGEN, caja.bottom - MARGEN - alto];
  const [inicio, fin] = [ancla.left, ancla.right - ancho];
  let left = desdeFin ? (fin >= minX ? fin : inicio) : inicio <= maxX ? inicio : fin;
  const [abajo, arriba] = [ancla.bottom + separacion, ancla.top - separacion - alto];
  let top = abajo <= maxY || arriba < minY ? abajo : arriba;
  left = Math.max(minX, Math.min(left, maxX));
  top = Math.max(minY, Math.min(top, maxY));
  return { left, top };
}

/** A menu's element to draw it in and its place beside `ancla`, worked out before the first paint. */
export const usarLugarMenu = function useLugarMenu(
  { left, right, top, bottom }: Caja,
  { separacion = 0, desdeFin = false }: { separacion?: number; desdeFin?: boolean } = {},
) {
  const menu = useRef<HTMLDivElement>(null);
  const [posicion, setPosicion] = useState({ left, top: bottom });
  useLayoutEffect(() => {
    const caja = menu.current?.getBoundingClientRect();
    if (!caja) return;
    setPosicion(
      colocarMenu({ left, right, top, bottom }, caja.width, caja.height, cajaVentana(), { separacion, desdeFin }),
    );
  }, [left, right, top, bottom, separacion, desdeFin]);
  return { menu, posicion };
};

export function MenuContextual({ x = 0, y = 0, ancla, opciones, cerrar, titulo }: PropsMenu) {
  const { menu, posicion } = usarLugarMenu(ancla ?? { left: x, right: x, top: y, bottom: y }, {
    separacion: ancla ? SEPARACION : 0,
  });
  const cerrarActual = useRef(cerrar);
  // Where it opened: the floating window there keeps its place under it.
  const desde = useRef(ancla ? { x: (ancla.left + ancla.right) / 2, y: (ancla.top + ancla.bottom) / 2 } : { x, y });
  useEffect(() => {
    cerrarActual.current = cerrar;
  });

  useEffect(() => {
    const quitar = apilarEmergente(
      () => cerrarActual.current(),
      () => [menu.current],
      desde.current,
    );
    const perderFoco = () => cerrarActual.current();
    window.addEventListener("blur", perderFoco);
    return () => {
      quitar();
      window.removeEventListener("blur", perderFoco);
    };
  }, [menu]);

  return createPortal(
    <div
      ref={menu}
      className="menu-ctx glass"
      role="menu"
      style={posicion}
      onContextMenu={(e) => e.preventDefault()}
      data-prueba="menu-contextual"
    >
      {titulo && (
        <div className="menu-ctx-titulo" data-prueba="menu-contextual-titulo">
          {titulo}
        </div>
      )}
      {opciones.map((opcion, i) => (
        <Fragment key={i}>
          {opcion.separador && (
            <div className="menu-ctx-separador" role="separator" data-prueba="menu-contextual-separador" />
          )}
          <button
            type="button"
            role="menuitem"
            className={`menu-ctx-item${opcion.peligro ? " peligro" : ""}`}
            disabled={opcion.deshabilitada}
            data-prueba={opcion.prueba}
            onClick={() => {
              cerrar();
              opcion.accion();
            }}
          >
            <span className="menu-ctx-icono" aria-hidden>
              {opcion.marcada ? <Check size={15} /> : opcion.icono}
            </span>
            {opcion.texto}
          </button>
        </Fragment>
      ))}
    </div>,
    document.body,
  );
}
