// The compact friends list of the overlay's panel: how many are online, then the list, which scrolls.
import { Users } from "lucide-react";
import { useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { localeDe } from "../../textos/formato";
import { usarTabla } from "../../textos/idioma";
import { textosChat } from "../comun/textosChat";
import type { Amigo } from "../comun/tiposChat";
import { chatAmigos, permisoAviso, usarChatAmigos, usarNoEnviados } from "../servicios";
import { ListaAmigos } from "./FilasAmigos";
import { MenuAmigo } from "./MenuAmigo";
import { cuantosConectados } from "./vistaAmigos";
import "../comun/comunidad.css";
import "./amigos.css";

export function ColumnaAmigos({ abrirChat }: { abrirChat(id: string): void }) {
  const t = usarTabla(textosChat);
  const ingles = usarAjustes().language === "en";
  const e = usarChatAmigos();
  const noEnviados = usarNoEnviados();
  const [menu, setMenu] = useState<{ amigo: Amigo; x: number; y: number } | null>(null);
  return (
    <>
      <h3 className="columna-amigos-titulo">
        <Users size={16} aria-hidden /> {t.friends}
        <small className="tenue" data-prueba="overlay-conectados">
          {cuantosConectados(e.amigos)} {t.online.toLocaleLowerCase(localeDe(ingles))}
        </small>
      </h3>
      {e.yo ? (
        <div className="columna-amigos-lista">
          <ListaAmigos
            amigos={e.amigos}
            noEnviados={noEnviados}
            abrirChat={abrirChat}
            abrirMenu={(amigo, x, y) => setMenu({ amigo, x, y })}
          />
        </div>
      ) : (
        <p className="tenue" data-prueba="overlay-amigos-estado">
          {e.conexion === "no_disponible" ? t.unavailable : (e.error ?? t.connecting)}
        </p>
      )}
      {menu && <MenuAmigo {...menu} cerrar={() => setMenu(null)} store={chatAmigos} silencio={permisoAviso} />}
    </>
  );
}
