// A row that sends one line of text: a report's reason under a gallery item, a forum post or a news comment,
// and a comment under a gallery item. The send button waits while the owner gives no `enviar`.
import type { ReactNode } from "react";
import "./botones.css";

/** How a row looks and is found, and whether Enter in its field sends and the field takes the focus. */
export interface ModeloFila {
  clases: readonly [fila: string, boton: string];
  pruebas: readonly [fila: string | undefined, campo: string, enviar: string];
  maximo: number;
  autoFoco?: boolean;
  conEnter?: boolean;
}

export function FilaEnvio({
  modelo: { clases, pruebas, maximo, autoFoco = false, conEnter = false },
  textos: [marcador, textoBoton],
  valor: [valor, cambiar],
  enviar,
}: {
  modelo: ModeloFila;
  textos: readonly [marcador: string, boton: string];
  valor: readonly [string, (valor: string) => void];
  /** Absent while the text may not be sent (too short, or a step running). */
  enviar?: () => void;
}) {
  const cuerpo: ReactNode = (
    <>
      <input
        type="text"
        value={valor}
        maxLength={maximo}
        placeholder={marcador}
        aria-label={marcador}
        autoFocus={autoFoco}
        data-prueba={pruebas[1]}
        onChange={(e) => cambiar(e.target.value)}
      />
      <button
        type={conEnter ? "submit" : "button"}
        className={clases[1]}
        disabled={!enviar}
        data-prueba={pruebas[2]}
        onClick={conEnter ? undefined : enviar}
      >
        {textoBoton}
      </button>
    </>
  );
  return conEnter ? (
    <form
      className={clases[0]}
      data-prueba={pruebas[0]}
      onSubmit={(e) => {
        e.preventDefault();
        enviar?.();
      }}
    >
      {cuerpo}
    </form>
  ) : (
    <div className={clases[0]} data-prueba={pruebas[0]}>
      {cuerpo}
    </div>
  );
}
