// The December hero at the top of the games store, with the gift looked up in the catalogue.
import { Portada } from "../juegos/comun/portadas";
import { usarCatalogo } from "../juegos/vistaJuegos";
import { navegacion } from "../nucleo/navegacion";
import { HeroNavidad } from "../navidad/HeroNavidad";
import { usarNavidad } from "../navidad/servicios";

export function HeroTienda() {
  const estado = usarNavidad();
  const catalogo = usarCatalogo();
  if (!estado.activo) return null;
  const juego = (slug: string) => catalogo.find((j) => j.id === slug);
  return (
    <HeroNavidad
      estado={estado}
      enCatalogo={(slug) => juego(slug) !== undefined}
      arte={(slug) => {
        const j = juego(slug);
        return j ? <Portada game={j} forma="horizontal" showTitle={false} /> : null;
      }}
      abrir={(slug) => navegacion.tienda(juego(slug)?.kind, slug)}
    />
  );
}
