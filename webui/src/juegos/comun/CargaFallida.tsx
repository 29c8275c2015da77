// A list that could not be loaded, in place of the list.
import { usarTabla } from "../../textos/idioma";
import { textosJuegos } from "./textosJuegos";
import "./juegos.css";

/** A list that could not be loaded: what failed, the platform's reason, and a way to ask again. */
export function CargaFallida({ texto, motivo, reintentar }: { texto: string; motivo: string; reintentar(): void }) {
  const tj = usarTabla(textosJuegos);
  return (
    <div className="carga-fallida glass" role="alert" data-prueba="carga-fallida">
      <strong>{texto}</strong>
      <p className="tenue">{motivo}</p>
      <button type="button" className="btn-secundario" data-prueba="carga-reintentar" onClick={reintentar}>
        {tj.retry}
      </button>
    </div>
  );
}
