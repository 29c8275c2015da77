import "./fotoUsuario.css";

export interface Foto {
  url?: string;
  url64?: string;
}

/**
 * The user's picture, or a drawn bust when there is none. The bust is one picture in the style sheet, decoded
 * once for every row that shows it, not a drawing built again in each row of a long list.
 */
export function FotoUsuario({ foto, grande = false }: { foto: Foto | null | undefined; grande?: boolean }) {
  const direccion = grande ? foto?.url : foto?.url64;
  return (
    <span className={`avatar${grande ? " grande" : ""}`} data-prueba="avatar">
      {direccion ? (
        <img src={direccion} alt="" draggable={false} decoding="async" />
      ) : (
        <span className="avatar-dibujo" aria-hidden />
      )}
    </span>
  );
}
