// A friend's presence as a coloured dot.
import type { Presencia } from "./tiposChat";
import "./chat.css";

export function PuntoPresencia({ presencia }: { presencia: Presencia }) {
  const clase = presencia.estado === "desconectado" ? "fuera" : presencia.estado === "ausente" ? "ausente" : "en-linea";
  return <span className={`cv-punto ${clase}`} data-prueba="punto-presencia" />;
}
