// Rows of data with their names, as a description list.
import type { ReactNode } from "react";

/** A title's or a build's data, one name and value a row. */
export function ListaDatos({ clase, filas }: { clase: string; filas: readonly (readonly [string, ReactNode])[] }) {
  return (
    <dl className={clase}>
      {filas.map(([nombre, valor]) => (
        <div key={nombre}>
          <dt>{nombre}</dt>
          <dd>{valor}</dd>
        </div>
      ))}
    </dl>
  );
}
