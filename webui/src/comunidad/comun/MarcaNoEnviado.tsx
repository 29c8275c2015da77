// The mark of a chat holding a message that was not sent, on its row: going offline closes the chat windows,
// and what failed must not wait unseen until the user happens to open that chat again.
import { CircleAlert } from "lucide-react";
import { usarTabla } from "../../textos/idioma";
import { textosChat } from "./textosChat";
import "./comunidad.css";

/** `clase`: the badge class of the list it stands in, so it looks like that list's unread number. */
export function MarcaNoEnviado({ clase }: { clase: "insignia" | "cv-insignia" }) {
  const t = usarTabla(textosChat);
  return (
    <span
      className={`${clase} no-enviado`}
      role="img"
      aria-label={t.unsentMark}
      title={t.unsentMark}
      data-prueba="no-enviado"
    >
      <CircleAlert size={12} aria-hidden />
    </span>
  );
}
