// Small pieces of the option cards several areas give the settings page: the framed card, choice chips,
// checkboxes, hints and the error line.
import type { ReactNode, Ref } from "react";
import "./botones.css";
import "./formulario.css";

export function Tarjeta({
  prueba,
  titulo,
  id,
  children,
}: {
  prueba: string;
  titulo: string;
  id?: string;
  children: ReactNode;
}) {
  return (
    <section className="tarjeta-opciones glass" data-prueba={`tarjeta-${prueba}`} id={id}>
      <h2>{titulo}</h2>
      {children}
    </section>
  );
}

export interface Opcion<V> {
  valor: V;
  texto: string;
}

/** A row of choice chips; the one equal to `marcado` is marked. */
export function Chips<V extends string | number>({
  prueba,
  opciones,
  marcado,
  elegir,
  etiqueta,
  deshabilitados = false,
}: {
  prueba: string;
  opciones: readonly Opcion<V>[];
  marcado: (valor: V) => boolean;
  elegir: (valor: V) => void;
  etiqueta?: string;
  deshabilitados?: boolean;
}) {
  return (
    <div className="opciones-chips" role="group" aria-label={etiqueta}>
      {opciones.map((o) => (
        <button
          key={String(o.valor)}
          type="button"
          className={`chip${marcado(o.valor) ? " activo" : ""}`}
          aria-pressed={marcado(o.valor)}
          data-prueba={`${prueba}-${o.valor}`}
          disabled={deshabilitados}
          onClick={() => elegir(o.valor)}
        >
          {o.texto}
        </button>
      ))}
    </div>
  );
}

export function Casilla({
  prueba,
  texto,
  marcada,
  cambiar,
  deshabilitada = false,
}: {
  prueba: string;
  texto: string;
  marcada: boolean;
  cambiar: (valor: boolean) => void;
  deshabilitada?: boolean;
}) {
  return (
    <label className={`opcion-casilla${deshabilitada ? " deshabilitada" : ""}`}>
      <input
        type="checkbox"
        data-prueba={prueba}
        checked={marcada}
        disabled={deshabilitada}
        onChange={(e) => cambiar(e.target.checked)}
      />
      <span>{texto}</span>
    </label>
  );
}

export const Pista = ({ children }: { children: ReactNode }) => <p className="pista">{children}</p>;

export const Subtitulo = ({ children }: { children: ReactNode }) => <h3 className="opciones-subtitulo">{children}</h3>;

export function LineaError({
  prueba,
  texto,
  ref,
}: {
  prueba: string;
  texto: string | null | undefined;
  ref?: Ref<HTMLParagraphElement>;
}) {
  if (!texto) return null;
  return (
    <p ref={ref} className="linea-error" data-prueba={prueba} role="alert">
      {texto}
    </p>
  );
}
