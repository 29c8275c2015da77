// The jam tag of a title made for a jam: its place or its entry, opening the jam.
import { Trophy } from "lucide-react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { navegacion } from "../../nucleo/navegacion";
import { usarTabla } from "../../textos/idioma";
import type { CatalogGame } from "./catalogo";
import { textosJuegos } from "./textosJuegos";
import "./juegos.css";

export function EtiquetaJam({ juego }: { juego: CatalogGame }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  const jam = juego.jam;
  if (!jam) return null;
  const podio = typeof jam.puesto === "number" && jam.puesto <= 3;
  const texto = ingles
    ? podio
      ? `🏆 #${jam.puesto} · ${jam.nombre ?? ""}`
      : `${jam.nombre ?? ""} entry`
    : (jam.etiqueta ?? jam.nombre ?? "");
  return (
    <button
      type="button"
      className={`etiqueta-jam${podio ? " podio" : ""}`}
      title={tj.seeJam}
      onClick={() => navegacion.abrirJam({ slug: jam.slug })}
    >
      {!podio && <Trophy size={14} aria-hidden />}
      {texto}
    </button>
  );
}
