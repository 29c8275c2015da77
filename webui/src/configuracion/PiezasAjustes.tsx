// Small presentational pieces shared by the settings cards.
import type { ReactNode } from "react";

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
    <section className="ajustes-tarjeta glass" data-prueba={`tarjeta-${prueba}`} id={id}>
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
}: {
  prueba: string;
  opciones: readonly Opcion<V>[];
  marcado: (valor: V) => boolean;
  elegir: (valor: V) => void;
}) {
  return (
    <div className="ajustes-chips" role="group">
      {opciones.map((o) => (
        <button
          key={String(o.valor)}
          type="button"
          className={`chip${marcado(o.valor) ? " activo" : ""}`}
          aria-pressed={marcado(o.valor)}
          data-prueba={`${prueba}-${o.valor}`}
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
    <label className={`ajustes-casilla${deshabilitada ? " deshabilitada" : ""}`}>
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

export const Pista = ({ children }: { children: ReactNode }) => <p className="ajustes-pista">{children}</p>;

export const Subtitulo = ({ children }: { children: ReactNode }) => <h3 className="ajustes-subtitulo">{children}</h3>;

export function LineaError({ prueba, texto }: { prueba: string; texto: string | null | undefined }) {
  if (!texto) return null;
  return (
    <p className="ajustes-error" data-prueba={prueba} role="alert">
      {texto}
    </p>
  );
}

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
