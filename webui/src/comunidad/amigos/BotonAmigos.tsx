// The bottom bar's friends button: friends online, the unread total, and the panel's toggle.
import { Users } from "lucide-react";
import { usarTabla } from "../../textos/idioma";
import { insignia } from "../comun/insignia";
import { textosChat } from "../comun/textosChat";
import { chatAmigos, contarNoLeidos, usarChatAmigos } from "../servicios";
import "../comun/comunidad.css";
import "./amigos.css";

/** The bottom bar's friends button; hidden until the community starts or a profile is known. */
export function BotonAmigos({ gruposNoLeidos = 0 }: { gruposNoLeidos?: number }) {
  const t = usarTabla(textosChat);
  const e = usarChatAmigos();
  if (e.conexion === "apagado" && !e.yo) return null;
  const total = contarNoLeidos() + gruposNoLeidos;
  const conectados = e.amigos.filter((a) => a.presencia.estado !== "desconectado").length;
  const apagada = e.conexion === "no_disponible";
  const titulo = `${apagada ? t.unavailable : t.friends}${total > 0 ? ` · ${total} ${t.newMsg}` : ""}`;
  return (
    <button
      type="button"
      className={`boton-amigos${e.panel ? " on" : ""}${apagada ? " no-disp" : ""}`}
      title={titulo}
      data-alterna-amigos
      data-prueba="boton-amigos"
      onClick={chatAmigos.alternarPanel}
    >
      <Users size={16} aria-hidden />
      <span>{t.friends}</span>
      <span className="tenue" data-prueba="amigos-conectados">
        {conectados}
      </span>
      {total > 0 && (
        <span className="insignia" data-prueba="insignia-amigos">
          {insignia(total)}
        </span>
      )}
    </button>
  );
}
