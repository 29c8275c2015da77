// The store's featured strip: one title at a time, its art, text and price, turning on its own.
import { useEffect, useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { navegacion } from "../../nucleo/navegacion";
import { usarTabla } from "../../textos/idioma";
import type { CatalogGame } from "../comun/catalogo";
import { Portada } from "../comun/portadas";
import { acortar, textoPrecio } from "../comun/textosCortos";
import { textosTienda } from "./textosTienda";
import "./tienda.css";

export const ROTACION_DESTACADOS_MS = 6_000;

export function Destacados({ juegos, propios }: { juegos: CatalogGame[]; propios: readonly string[] }) {
  const tj = usarTabla(textosTienda);
  const ingles = usarAjustes().language === "en";
  const [i, setI] = useState(0);
  const n = juegos.length;
  useEffect(() => {
    if (n < 2) return;
    const t = setInterval(() => setI((x) => (x + 1) % n), ROTACION_DESTACADOS_MS);
    return () => clearInterval(t);
  }, [n, i]);
  const juego = juegos[i % Math.max(n, 1)];
  if (!juego) return null;
  return (
    <section className="destacados">
      <h2>{tj.featured}</h2>
      <div className="destacado glass">
        {/* Every slide's art stays drawn on a layer of its own: a step only changes which one shows, so
            the engine composes it again instead of painting the art anew. */}
        <div className="destacado-artes">
          {juegos.map((j, k) => (
            <div
              key={j.id}
              className={`destacado-arte${k === i % n ? " activo" : ""}`}
              data-prueba="destacado-arte"
              data-juego={j.id}
            >
              <Portada game={j} forma="ancha" seed={55} showTitle={false} />
            </div>
          ))}
        </div>
        <div className="destacado-texto">
          <h3 data-prueba="destacado-titulo">{juego.title}</h3>
          {juego.description && <p>{acortar(juego.description, 170)}</p>}
          <div className="destacado-acciones">
            <button
              type="button"
              className="btn-instalar"
              onClick={() => navegacion.tienda(undefined, juego.id)}
              data-prueba="destacado-ver"
            >
              {tj.view}
            </button>
            <span className="destacado-precio">
              {propios.includes(juego.id) ? tj.inYourLibrary : textoPrecio(juego, ingles)}
            </span>
          </div>
        </div>
        {n > 1 && (
          <div className="destacado-puntos">
            {juegos.map((j, k) => (
              <button
                key={j.id}
                type="button"
                className={`punto-destacado${k === i % n ? " activo" : ""}`}
                data-prueba="punto-destacado"
                aria-label={j.title}
                onClick={() => setI(k)}
              />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
