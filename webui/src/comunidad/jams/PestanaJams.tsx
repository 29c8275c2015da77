// The Jams tab: the list, or the open jam's page when the community place names one.
import { idValido } from "../../cuenta/rutas";
import { usarTabla } from "../../textos/idioma";
import { textosJams } from "../comun/textosJams";
import "./jams.css";
import { ListaJams } from "./ListaJams";
import { PaginaJam, type PropsPaginaJam } from "./PaginaJam";

type Props = Pick<PropsPaginaJam, "api" | "rol" | "abrirJuego" | "abrirPortal"> & {
  /** The open jam of the community place (any value: it comes from history and links). */
  jam: unknown;
  abrirJam(slug: string): void;
  cerrarJam(): void;
};

export function PestanaJams({ jam, abrirJam, cerrarJam, ...resto }: Props) {
  const t = usarTabla(textosJams);
  const ingles = t === textosJams.en;
  const slug = idValido(jam);
  if (slug) return <PaginaJam key={slug} t={t} ingles={ingles} slug={slug} volver={cerrarJam} {...resto} />;
  return <ListaJams t={t} api={resto.api} abrir={abrirJam} />;
}
