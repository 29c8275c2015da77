// The badge beside an author's name in the forums and under the news: the platform's staff and game developers.
import { usarTabla } from "../../textos/idioma";
import { textosForos } from "./textosForos";
import "./comunidad.css";

export function InsigniaRol({ rol }: { rol?: string }) {
  const t = usarTabla(textosForos);
  if (rol === "admin") return <span className="fo-rol admin">Velquora</span>;
  if (rol === "dev") return <span className="fo-rol dev">{t.dev}</span>;
  return null;
}
