import { Check } from "lucide-react";
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { apilarCapa } from "./capas";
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

export interface PropsMenu {
  x: number;
  y: number;
  opciones: OpcionMenu[];
  cerrar: () => void;
  titulo?: string;
}

const MARGEN = 8;

/** Keeps a box of the given size MARGEN pixels inside the window. */
export function posicionDentro(x: number, y: number, ancho: number, alto: number, ventana: { w: number; h: number }) {
  return {
    left: Math.max(MARGEN, Math.min(x, ventana.w - ancho - MARGEN)),
    top: Math.max(MARGEN, Math.min(y, ventana.h - alto - MARGEN)),
  };
}

export function MenuContextual({ x, y, opciones, cerrar, titulo }: PropsMenu) {
  const menu = useRef<HTMLDivElement>(null);
  const [posicion, setPosicion] = useState({ left: x, top: y });
  const cerrarActual = useRef(cerrar);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });

  useLayoutEffect(() => {
    const caja = menu.current?.getBoundingClientRect();
    if (!caja) return;
    setPosicion(posicionDentro(x, y, caja.width, caja.height, { w: window.innerWidth, h: window.innerHeight }));
  }, [x, y]);

  useEffect(() => {
    const quitarCapa = apilarCapa(() => cerrarActual.current());
    const fuera = (e: MouseEvent) => {
      if (!(e.target instanceof Node) || !menu.current?.contains(e.target)) cerrarActual.current();
    };
    const perderFoco = () => cerrarActual.current();
    document.addEventListener("mousedown", fuera, true);
    window.addEventListener("blur", perderFoco);
    return () => {
      quitarCapa();
      document.removeEventListener("mousedown", fuera, true);
      window.removeEventListener("blur", perderFoco);
    };
  }, []);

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
