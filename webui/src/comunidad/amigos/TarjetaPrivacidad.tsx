// The settings page's "Friends and chat" card: who may send requests and what friends see.
import { usarAjustes } from "../../nucleo/ajustesApp";
import { sitioWeb } from "../../nucleo/config";
import { usarTabla } from "../../textos/idioma";
import { abrirEnlace } from "../../ui/enlaces";
import { Casilla, Chips, LineaError, Pista, Tarjeta } from "../../ui/Formulario";
import type { CambiosPrivacidad } from "../comun/chatAmigos";
import { textosComunidad } from "../comun/textosComunidad";
import type { Privacidad } from "../comun/tiposChat";
import { usarAccion } from "../comun/usarAccion";
import { chatAmigos, usarChatAmigos } from "../servicios";

const RAIZ_INGLES = "/en";

/** The public web profile of a user name, in the page's language. */
export const direccionPerfil = (sitio: string, usuario: string, ingles: boolean) =>
  `${sitio}${ingles ? RAIZ_INGLES : ""}/u/${encodeURIComponent(usuario)}`;

export function TarjetaPrivacidad() {
  const t = usarTabla(textosComunidad);
  const ingles = usarAjustes().language === "en";
  const { yo } = usarChatAmigos();
  const { error, hacer } = usarAccion();
  const cambiar = (cambio: CambiosPrivacidad) => void hacer(() => chatAmigos.privacidad(cambio));
  const p: Privacidad | undefined = yo?.privacidad;
  return (
    <Tarjeta prueba="amigos-chat" titulo={t.privacyTitle}>
      {yo && p && (
        <>
          <Pista>{t.whoRequests}</Pista>
          <Chips
            prueba="solicitudes"
            opciones={[
              { valor: "todos", texto: t.everyone },
              { valor: "nadie", texto: t.nobody },
            ]}
            marcado={(v) => v === p.solicitudes}
            elegir={(solicitudes) => cambiar({ solicitudes })}
          />
          <Casilla
            prueba="mostrarJugando"
            texto={t.showPlaying}
            marcada={p.mostrarJugando}
            cambiar={(mostrarJugando) => cambiar({ mostrarJugando })}
          />
          {p.mostrarUltimaConexion !== undefined && (
            <>
              <Casilla
                prueba="mostrarUltimaConexion"
                texto={t.showLastSeen}
                marcada={p.mostrarUltimaConexion}
                cambiar={(mostrarUltimaConexion) => cambiar({ mostrarUltimaConexion })}
              />
              <Pista>{t.lastSeenNote}</Pista>
            </>
          )}
          <Casilla
            prueba="perfilPublico"
            texto={t.showGames}
            marcada={p.perfilPublico}
            cambiar={(perfilPublico) => cambiar({ perfilPublico })}
          />
          <Pista>
            {t.publicHint}{" "}
            <button
              type="button"
              className="enlace"
              data-prueba="ver-mi-perfil"
              onClick={() => abrirEnlace(direccionPerfil(sitioWeb(), yo.usuario, ingles))}
            >
              {t.viewMyProfile}
            </button>
          </Pista>
          <LineaError prueba="error-privacidad" texto={error} />
        </>
      )}
    </Tarjeta>
  );
}
