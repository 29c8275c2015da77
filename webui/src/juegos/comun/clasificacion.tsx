// The age rating: its badge and the block with its descriptors and the official rating.
import { rellenar, usarTabla } from "../../textos/idioma";
import type { Rating } from "./catalogo";
import { textosJuegos } from "./textosJuegos";
import "./juegos.css";

const COLORES_EDAD: Record<number, string> = {
  3: "#3fb950",
  7: "#8bd450",
  12: "#f2c14e",
  16: "#f08a3c",
  18: "#e5484d",
};
export const colorEdad = (edad: number | null | undefined) => (edad ? (COLORES_EDAD[edad] ?? "#5b6b78") : "#5b6b78");

export function InsigniaEdad({ rating, tam = 44 }: { rating: Rating | null; tam?: number }) {
  const tj = usarTabla(textosJuegos);
  const color = colorEdad(rating?.edad);
  const nombre = rating?.etiqueta
    ? tj.ratingNameAllAges
    : rating?.edad
      ? rellenar(tj.ratingNameAge, { edad: rating.edad })
      : tj.notRated;
  return (
    <svg className="insignia-edad" width={tam} height={tam} viewBox="0 0 100 100" role="img" aria-label={nombre}>
      <title>{nombre}</title>
      <polygon points="50,3 93,27 93,73 50,97 7,73 7,27" fill="#0b1520" stroke={color} strokeWidth="6" />
      <g fill={color} fontFamily="Rajdhani, sans-serif" fontWeight="700" textAnchor="middle">
        {rating?.etiqueta ? (
          <text x="50" y="62" fontSize={rating.etiqueta.length > 3 ? 26 : 34}>
            {rating.etiqueta}
          </text>
        ) : rating?.edad ? (
          <>
            <text x="50" y="58" fontSize="40">
              {rating.edad}
            </text>
            <text x="50" y="78" fontSize="16">
              EDAD
            </text>
          </>
        ) : (
          <text x="50" y="64" fontSize="40">
            ?
          </text>
        )}
      </g>
    </svg>
  );
}

export function BloqueClasificacion({ rating }: { rating: Rating | null }) {
  const tj = usarTabla(textosJuegos);
  const titulo = rating?.etiqueta
    ? tj.suitableAllAges
    : rating?.edad
      ? rellenar(tj.minimumAge, { edad: rating.edad })
      : tj.notRated;
  const oficial = rating?.oficial;
  return (
    <div className="bloque-clasificacion">
      <div className="bloque-clasificacion-cabeza">
        <InsigniaEdad rating={rating} tam={52} />
        <div>
          <strong>{titulo}</strong>
          <span className="tenue">
            {tj.velquoraRating}
            {rating?.enRevision && ` · ${tj.underReview}`}
          </span>
        </div>
      </div>
      {rating && rating.descriptores.length > 0 && <p>{rating.descriptores.join(" · ")}</p>}
      {rating && rating.avisos.length > 0 && <p className="avisos-edad">{rating.avisos.join(" · ")}</p>}
      {oficial && (
        <p className="tenue">
          {tj.officialRating}
          {`${oficial.sistema ?? ""} ${oficial.clasificacion ?? ""}`.trim()}
          {oficial.certificado ? ` (${oficial.certificado})` : ""}
        </p>
      )}
    </div>
  );
}
