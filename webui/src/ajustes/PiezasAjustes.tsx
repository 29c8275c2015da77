// The settings cards' own pieces: the PIN of parental control, the account password and the legal links.
import type { ReactNode } from "react";
import { sitioWeb } from "../nucleo/config";
import { usarTabla } from "../textos/idioma";
import { abrirEnlace } from "../ui/enlaces";
import { textosAjustes } from "./textosAjustes";

/** A PIN field: hidden, numeric keyboard, no autofill, digits only and at most six. */
export function CampoPin({
  prueba,
  etiqueta,
  valor,
  cambiar,
}: {
  prueba: string;
  etiqueta: string;
  valor: string;
  cambiar: (valor: string) => void;
}) {
  return (
    <input
      className="ajustes-pin"
      type="password"
      inputMode="numeric"
      autoComplete="off"
      maxLength={6}
      placeholder={etiqueta}
      aria-label={etiqueta}
      data-prueba={prueba}
      value={valor}
      onChange={(e) => cambiar(e.target.value)}
    />
  );
}

/** The account password field; Enter runs `alEnter` where one is given. */
export function CampoClave({
  prueba,
  etiqueta,
  valor,
  cambiar,
  autoFoco = false,
  alEnter,
}: {
  prueba: string;
  etiqueta: string;
  valor: string;
  cambiar: (valor: string) => void;
  autoFoco?: boolean;
  alEnter?: () => void;
}) {
  return (
    <input
      type="password"
      className="ajustes-campo"
      autoFocus={autoFoco}
      placeholder={etiqueta}
      aria-label={etiqueta}
      data-prueba={prueba}
      value={valor}
      onChange={(e) => cambiar(e.target.value)}
      onKeyDown={
        alEnter &&
        ((e) => {
          if (e.key === "Enter") alEnter();
        })
      }
    />
  );
}

/** The terms and privacy links, and any the card adds after them. */
export function EnlacesLegales({ children }: { children?: ReactNode }) {
  const t = usarTabla(textosAjustes);
  return (
    <div className="ajustes-enlaces">
      <button type="button" className="enlace" onClick={() => abrirEnlace(`${sitioWeb()}/terminos`)}>
        {t.terminos}
      </button>
      <button type="button" className="enlace" onClick={() => abrirEnlace(`${sitioWeb()}/privacidad`)}>
        {t.privacidad}
      </button>
      {children}
    </div>
  );
}
