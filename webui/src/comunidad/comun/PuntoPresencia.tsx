// A friend's presence as a coloured dot, by the friends list's own rule.
import { clasePunto, type Presencia } from "./tiposChat";
import "./chat.css";

export function PuntoPresencia({ presencia }: { presencia: Presencia }) {
  const clase = clasePunto(presencia);
  return <span className={`cv-punto ${clase}`} data-prueba="punto-presencia" data-estado={clase} />;
}
