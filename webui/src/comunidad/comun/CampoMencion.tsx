// A one-line field that offers the user's friends after an at sign, and the text of a stored comment with
// its mentions marked.
import { AtSign } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { FotoUsuario } from "../../ui/FotoUsuario";
import {
  contextoMencion,
  insertarMencion,
  sugerir,
  trocearMenciones,
  type AmigoMencionable,
  type ContextoMencion,
} from "./menciones";
import "./prosa.css";

export interface PropsCampoMencion {
  valor: string;
  cambiar(valor: string): void;
  enviar(): void;
  amigos: readonly AmigoMencionable[];
  marcador?: string;
  maximo?: number;
  sinCoincidencias: string;
}

const CIERRE_MS = 150;

export function CampoMencion({
  valor,
  cambiar,
  enviar,
  amigos,
  marcador,
  maximo = 1000,
  sinCoincidencias,
}: PropsCampoMencion) {
  const entrada = useRef<HTMLInputElement>(null);
  // The list closes a moment after the field loses focus, so a click on a suggestion still lands; focus
  // coming back, or the field going away, cancels that close.
  const cierre = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancelarCierre = () => clearTimeout(cierre.current);
  useEffect(() => cancelarCierre, []);
  const [contexto, setContexto] = useState<ContextoMencion | null>(null);
  const [elegido, setElegido] = useState(0);
  const sugerencias = contexto ? sugerir(amigos, contexto.consulta) : [];
  const abierta = contexto !== null;

  const recalcular = (texto: string, cursor: number | null) => {
    setContexto(cursor === null ? null : contextoMencion(texto, cursor));
  };

  function insertar(a: AmigoMencionable) {
    const el = entrada.current;
    if (!contexto || !el) return;
    const r = insertarMencion(valor, contexto.inicio, el.selectionStart ?? valor.length, a.usuario);
    const texto = r.texto.slice(0, maximo);
    cambiar(texto);
    setContexto(null);
    requestAnimationFrame(() => {
      el.focus();
      const cursor = Math.min(r.cursor, texto.length);
      el.setSelectionRange(cursor, cursor);
    });
  }

  const alTeclear = (e: KeyboardEvent<HTMLInputElement>) => {
    if (abierta && sugerencias.length > 0) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const paso = e.key === "ArrowDown" ? 1 : -1;
        setElegido((elegido + paso + sugerencias.length) % sugerencias.length);
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        insertar(sugerencias[Math.min(elegido, sugerencias.length - 1)]);
        return;
      }
    }
    if (e.key === "Escape" && abierta) {
      e.preventDefault();
      e.stopPropagation();
      setContexto(null);
      return;
    }
    if (e.key === "Enter") {
      e.preventDefault();
      enviar();
    }
  };

  return (
    <div className="mencion-campo" data-prueba="campo-mencion">
      <input
        ref={entrada}
        value={valor}
        maxLength={maximo}
        placeholder={marcador}
        aria-label={marcador}
        aria-autocomplete="list"
        aria-expanded={abierta}
        data-prueba="campo-mencion-texto"
        onChange={(e) => {
          cambiar(e.target.value);
          recalcular(e.target.value, e.target.selectionStart);
          setElegido(0);
        }}
        onClick={(e) => recalcular(e.currentTarget.value, e.currentTarget.selectionStart)}
        onFocus={cancelarCierre}
        onBlur={() => {
          cancelarCierre();
          cierre.current = setTimeout(() => setContexto(null), CIERRE_MS);
        }}
        onKeyDown={alTeclear}
      />
      {abierta && (
        <ul className="mencion-lista" role="listbox" data-prueba="mencion-lista">
          {sugerencias.length === 0 ? (
            <li className="vacia">{sinCoincidencias}</li>
          ) : (
            sugerencias.map((a, i) => (
              <li
                key={a.id}
                role="option"
                aria-selected={i === elegido}
                className={i === elegido ? "on" : undefined}
                data-prueba={`mencion-${a.id}`}
                onMouseDown={(e) => {
                  e.preventDefault();
                  insertar(a);
                }}
                onMouseEnter={() => setElegido(i)}
              >
                <FotoUsuario foto={a.avatar ? { url64: a.avatar } : undefined} />
                {a.usuario}
                <AtSign size={13} />
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}

/** A stored comment with its mentions marked. */
export function TextoConMenciones({ texto }: { texto: string }) {
  return (
    <>
      {trocearMenciones(texto).map((s, i) =>
        s.mencion ? (
          <span key={i} className="mencion">
            {s.texto}
          </span>
        ) : (
          <span key={i}>{s.texto}</span>
        ),
      )}
    </>
  );
}
