import type { ButtonHTMLAttributes, ReactNode } from "react";

export interface PropsBotonIcono extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type" | "title" | "children"> {
  /** Its name, shown on hover: the button has no words of its own. */
  titulo: string;
  /** Test attribute. */
  prueba: string;
  icono: ReactNode;
}

/** A button that shows only an icon. */
export function BotonIcono({ titulo, prueba, icono, ...resto }: PropsBotonIcono) {
  return (
    <button type="button" title={titulo} data-prueba={prueba} {...resto}>
      {icono}
    </button>
  );
}
