// The News tab wired to this window's services: the news operations, the friends store (the reader's own
// record and the friends a comment may mention) and the navigation.
import { direccionMedio } from "../../cuenta/direcciones";
import { idValido } from "../../cuenta/rutas";
import { navegacion } from "../../nucleo/navegacion";
import { apiNoticias, portadaGuardada, usarChatAmigos } from "../servicios";
import type { FichaJuego } from "./Articulo";
import { Noticias } from "./Noticias";

export function PaginaNoticias({ noticia, ficha }: { noticia: unknown; ficha(slug: string): FichaJuego | undefined }) {
  const e = usarChatAmigos();
  const amigos = e.amigos.map((a) => ({ id: a.id, usuario: a.usuario, avatar: direccionMedio(a.avatar?.url64) }));
  return (
    <Noticias
      api={apiNoticias}
      guardada={portadaGuardada()}
      noticia={idValido(noticia) ?? null}
      abrir={(id) => navegacion.abrirNoticia(id)}
      cerrar={() => navegacion.cerrarNoticia()}
      yo={e.yo}
      amigos={amigos}
      ficha={ficha}
      abrirPerfil={(id) => navegacion.abrirPerfil(id)}
    />
  );
}
