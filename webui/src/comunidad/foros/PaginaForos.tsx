// The Forums tab: the forum list, a forum (a game's with its gallery tabs) or a thread, by the place.
import { ArrowLeft } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { TipoMedio } from "../../cuenta/publico";
import type { ApiForos } from "./apiForos";
import { ListaForos } from "./ListaForos";
import { PantallaForo } from "./PantallaForo";
import { PantallaHilo } from "./PantallaHilo";
import { ID_VELQUORA, type Lector } from "./reglasForos";
import { usarForos } from "./usarForos";
import "./foros.css";

/** A place of the tab, as the navigation keeps it. */
export interface LugarForos {
  tipo: string;
  id?: unknown;
}

export interface PropsForos {
  api: ApiForos;
  lugar: LugarForos | undefined;
  ir(lugar: { tipo: "lista" } | { tipo: "foro" | "hilo"; id: string }): void;
  /** The signed-in reader: their own posts offer no report. */
  lector?: Lector;
  /** A game's public gallery of one kind; without it a game forum shows no gallery tabs. */
  galeria?(juego: string, tipo: TipoMedio): ReactNode;
}

const PESTANAS_JUEGO = [
  ["foro", "forum"],
  ["captura", "screenshots"],
  ["clip", "clips"],
] as const;

function ForoDeJuego({
  id,
  galeria,
  ...props
}: Omit<PropsForos, "lugar" | "galeria"> & { id: string; galeria: NonNullable<PropsForos["galeria"]> }) {
  const { t } = usarForos();
  const [pestana, setPestana] = useState<"foro" | TipoMedio>("foro");
  const lista = () => props.ir({ tipo: "lista" });
  return (
    <>
      <div className="fo-pestanas fo-pestanas-juego" role="tablist">
        {PESTANAS_JUEGO.map(([clave, texto]) => (
          <button
            key={clave}
            type="button"
            role="tab"
            aria-selected={pestana === clave}
            className={`fo-tab${pestana === clave ? " on" : ""}`}
            data-prueba={`pestana-juego-${clave}`}
            onClick={() => setPestana(clave)}
          >
            {t[texto]}
          </button>
        ))}
      </div>
      {pestana === "foro" ? (
        <PantallaForo api={props.api} id={id} ir={{ lista, hilo: (hilo) => props.ir({ tipo: "hilo", id: hilo }) }} />
      ) : (
        <>
          {/* In a row like the forum's own back button: the column would stretch it across the page. */}
          <div className="fo-cabecera">
            <button type="button" className="btn-secundario" data-prueba="volver-lista" onClick={lista}>
              <ArrowLeft size={14} /> {t.back}
            </button>
          </div>
          {galeria(id, pestana)}
        </>
      )}
    </>
  );
}

export function PaginaForos({ api, lugar, ir, galeria, lector }: PropsForos) {
  const id = typeof lugar?.id === "string" ? lugar.id : undefined;
  const lista = () => ir({ tipo: "lista" });
  const abrirForo = (foro: string) => ir({ tipo: "foro", id: foro });
  const abrirHilo = (hilo: string) => ir({ tipo: "hilo", id: hilo });
  let cuerpo: ReactNode;
  if (lugar?.tipo === "hilo" && id)
    cuerpo = <PantallaHilo key={id} api={api} id={id} ir={{ lista, foro: abrirForo }} lector={lector} />;
  else if (lugar?.tipo === "foro" && id)
    cuerpo =
      galeria && id !== ID_VELQUORA ? (
        <ForoDeJuego key={id} api={api} id={id} ir={ir} galeria={galeria} />
      ) : (
        <PantallaForo key={id} api={api} id={id} ir={{ lista, hilo: abrirHilo }} />
      );
  else cuerpo = <ListaForos api={api} abrir={abrirForo} />;
  return (
    <div className="fo-pagina" data-prueba="pagina-foros">
      {cuerpo}
    </div>
  );
}
