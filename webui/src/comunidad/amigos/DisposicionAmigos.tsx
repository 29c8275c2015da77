// The Friends tab of the Community page: the full friends list on the left; adding a friend, the user's code,
// the requests and, when there are any, the blocked players on the right.
import { useState } from "react";
import { autenticacion } from "../../cuenta/api";
import { navegacion } from "../../nucleo/navegacion";
import { usarTabla } from "../../textos/idioma";
import { textosChat } from "../comun/textosChat";
import { puedeChatear, type Amigo } from "../comun/tiposChat";
import { chatAmigos, conversaciones, permisoAviso, usarChatAmigos, usarNoEnviados } from "../servicios";
import { AvisoComunidad } from "./AvisoComunidad";
import { FormularioAgregar } from "./FormularioAgregar";
import { ListaAmigos } from "./FilasAmigos";
import { ListaBloqueados, ListaSolicitudes } from "./ListasPersonas";
import { MenuAmigo } from "./MenuAmigo";
import { codigoVisible } from "./vistaAmigos";
import "../comun/comunidad.css";
import "./amigos.css";

export function DisposicionAmigos() {
  const t = usarTabla(textosChat);
  const e = usarChatAmigos();
  const noEnviados = usarNoEnviados();
  const [menu, setMenu] = useState<{ amigo: Amigo; x: number; y: number } | null>(null);
  const puede = puedeChatear(e.yo);
  return (
    <div className="comunidad-cols" data-prueba="disposicion-amigos">
      <section className="tarjeta-comunidad glass columna-lista">
        <h2>{t.friends}</h2>
        <ListaAmigos
          amigos={e.amigos}
          noEnviados={noEnviados}
          abrirChat={conversaciones.abrirChat}
          abrirMenu={(amigo, x, y) => setMenu({ amigo, x, y })}
        />
      </section>
      <div className="comunidad-lado">
        <section className="tarjeta-comunidad glass" data-prueba="tarjeta-agregar">
          <h2>{t.addFriend}</h2>
          <AvisoComunidad
            yo={e.yo}
            recargar={chatAmigos.recargar}
            reenviar={() => autenticacion.resendVerification()}
          />
          {puede && <FormularioAgregar store={chatAmigos} listas={e} enfocar={false} />}
          {e.yo && (
            <p className="tu-codigo">
              {t.myCode}:{" "}
              <code className="ci-codigo-grande" data-prueba="codigo-grande">
                {codigoVisible(e.yo.codigoAmigo)}
              </code>
            </p>
          )}
        </section>
        <section className="tarjeta-comunidad glass">
          <h2>{t.requests}</h2>
          <ListaSolicitudes recibidas={e.recibidas} enviadas={e.enviadas} puede={puede} store={chatAmigos} />
        </section>
        {e.bloqueados.length > 0 && (
          <section className="tarjeta-comunidad glass" data-prueba="tarjeta-bloqueados">
            <ListaBloqueados bloqueados={e.bloqueados} store={chatAmigos} />
          </section>
        )}
      </div>
      {menu && (
        <MenuAmigo
          {...menu}
          cerrar={() => setMenu(null)}
          store={chatAmigos}
          silencio={permisoAviso}
          verPerfil={navegacion.abrirPerfil}
        />
      )}
    </div>
  );
}
