// The comments under a media in the gallery's detail: each with its author, and removal or a report.
import { Trash2 } from "lucide-react";
import { usarTabla } from "../textos/idioma";
import type { MedioComunidad } from "./formasGaleria";
import { textosCapturas } from "./textosCapturas";
import "./galeria.css";

export function ComentariosMedio({
  medio,
  ocupado,
  borrar,
  reportar,
}: {
  medio: MedioComunidad;
  ocupado: boolean;
  borrar(comentario: string): void;
  reportar(comentario: string): void;
}) {
  const t = usarTabla(textosCapturas);
  return (
    <>
      <h3 className="detalle-comentarios-titulo">
        {t.comments} ({medio.comentarios})
      </h3>
      <ul className="detalle-comentarios" data-prueba="detalle-comentarios">
        {medio.comentariosLista.map((c) => (
          <li key={c.id} className="detalle-comentario" data-prueba={`comentario-${c.id}`}>
            <strong>{c.autor?.usuario ?? t.deleted}</strong>
            {c.oculto ? <em className="tenue">{t.hidden}</em> : <span>{c.texto}</span>}
            {!c.oculto && c.puedoBorrar && (
              <button
                type="button"
                className="redondo chico"
                title={t.delComment}
                aria-label={t.delComment}
                disabled={ocupado}
                data-prueba="borrar-comentario"
                onClick={() => borrar(c.id)}
              >
                <Trash2 size={13} aria-hidden />
              </button>
            )}
            {!c.oculto && !c.puedoBorrar && c.autor && (
              <button
                type="button"
                className="enlace-chico"
                data-prueba="reportar-comentario"
                onClick={() => reportar(c.id)}
              >
                {t.report}
              </button>
            )}
          </li>
        ))}
      </ul>
    </>
  );
}
