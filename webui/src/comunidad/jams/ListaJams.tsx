// The Jams tab's front: the intro card and one card per jam, running ones first.
import { propia } from "../../nucleo/propia";
import { useEffect, useState } from "react";
import { Trophy } from "lucide-react";
import { textoError } from "../../nucleo/puente";
import type { TextosJams } from "../comun/textosJams";
import type { ApiJams } from "./apiJams";
import { ordenarJams } from "./cifrasJam";
import { FASES, type ResumenJam } from "./formasJams";

const COLOR_FASE: Record<string, string> = {
  borrador: "#6F8399",
  proxima: "#F2C14E",
  entregas: "#22C55E",
  espera: "#A9B9CA",
  votacion: "#7FD3FF",
  cerrada: "#A9B9CA",
};

export function InsigniaFase({ t, fase }: { t: TextosJams; fase: string }) {
  const conocida = (FASES as readonly string[]).includes(fase);
  const color = propia(COLOR_FASE, fase) ?? "#A9B9CA";
  return (
    <span className="jm-fase" style={{ color, borderColor: color }} data-prueba="jam-fase">
      {conocida ? t[`phase_${fase as (typeof FASES)[number]}`] : fase}
    </span>
  );
}

interface Props {
  t: TextosJams;
  api: ApiJams;
  abrir(slug: string): void;
}

export function ListaJams({ t, api, abrir }: Props) {
  const [jams, setJams] = useState<ResumenJam[] | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    let vigente = true;
    api.lista().then(
      (l) => {
        if (!vigente) return;
        setJams(l);
        setError("");
      },
      (e: unknown) => vigente && setError(textoError(e)),
    );
    return () => {
      vigente = false;
    };
  }, [api]);
  if (error) {
    return (
      <p className="jm-error jm-centro" role="alert" data-prueba="jams-error">
        {error}
      </p>
    );
  }
  if (!jams) return <p className="jm-cargando jm-centro">{t.loading}</p>;
  return (
    <div className="jm-lista" data-prueba="jams-lista">
      <div className="jm-intro glass">
        <Trophy size={28} aria-hidden />
        <div>
          <h2>{t.brand}</h2>
          <p>{t.intro}</p>
        </div>
      </div>
      {jams.length === 0 && <p className="jm-nota">{t.none}</p>}
      {ordenarJams(jams).map((j) => (
        <button
          key={j.slug}
          type="button"
          className="jm-tarjeta-jam glass"
          data-prueba={`jam-${j.slug}`}
          onClick={() => abrir(j.slug)}
        >
          <span className="jm-tarjeta-titulo">
            <strong>{j.nombre}</strong>
            <InsigniaFase t={t} fase={j.fase} />
          </span>
          <span className="jm-tarjeta-linea">
            {j.tema && `${t.theme}: ${j.tema} · `}
            {j.entradas !== undefined && `${j.entradas} ${j.entradas === 1 ? t.entry : t.entries}`}
          </span>
        </button>
      ))}
    </div>
  );
}
