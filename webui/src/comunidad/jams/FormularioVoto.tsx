// The vote form inside an entry card: five stars per category, saved whole.
import { useState } from "react";
import { Star } from "lucide-react";
import { textoError } from "../../nucleo/puente";
import type { TextosJams } from "../comun/textosJams";
import { CATEGORIAS, votoCompleto, type Voto } from "./formasJams";

interface Props {
  t: TextosJams;
  inicial?: Voto;
  /** Sends the vote; rejects with the error to show. */
  guardar(voto: Voto): Promise<void>;
  cancelar(): void;
}

export function FormularioVoto({ t, inicial, guardar, cancelar }: Props) {
  const [voto, setVoto] = useState<Partial<Voto>>(inicial ?? {});
  const [guardando, setGuardando] = useState(false);
  const [error, setError] = useState("");
  const enviar = () => {
    if (!votoCompleto(voto) || guardando) return;
    setGuardando(true);
    setError("");
    guardar(voto).catch((e: unknown) => {
      setError(textoError(e));
      setGuardando(false);
    });
  };
  return (
    <div className="jm-voto" data-prueba="jam-formulario">
      {CATEGORIAS.map((c) => (
        <div key={c} className="jm-voto-fila" role="radiogroup" aria-label={t[`cat_${c}`]} data-prueba={`voto-${c}`}>
          <span>{t[`cat_${c}`]}</span>
          <div className="jm-estrellas">
            {[1, 2, 3, 4, 5].map((n) => (
              <button
                key={n}
                type="button"
                role="radio"
                aria-label={String(n)}
                aria-checked={voto[c] === n}
                className={`jm-estrella${(voto[c] ?? 0) >= n ? " on" : ""}`}
                data-prueba={`estrella-${c}-${n}`}
                onClick={() => setVoto((v) => ({ ...v, [c]: n }))}
              >
                <Star size={18} aria-hidden />
              </button>
            ))}
          </div>
        </div>
      ))}
      {error && (
        <p className="jm-error" role="alert" data-prueba="jam-voto-error">
          {error}
        </p>
      )}
      <div className="jm-voto-botones">
        <button type="button" className="btn-secundario" onClick={cancelar} data-prueba="jam-cancelar">
          {t.cancel}
        </button>
        <button
          type="button"
          className="btn-instalar jm-chico"
          disabled={!votoCompleto(voto) || guardando}
          onClick={enviar}
          data-prueba="jam-guardar"
        >
          {guardando ? t.saving : t.saveVote}
        </button>
      </div>
    </div>
  );
}
