// The post editor of the new-thread form, the reply box and editing: write or preview, and the length.
import { useState, type Ref } from "react";
import { ProsaMarkdown } from "../comun/ProsaMarkdown";
import { MAXIMO_TEXTO } from "./reglasForos";
import { usarForos } from "./usarForos";

export function EditorPublicacion({
  texto,
  cambiar,
  filas = 6,
  referencia,
}: {
  texto: string;
  cambiar(texto: string): void;
  filas?: number;
  referencia?: Ref<HTMLTextAreaElement>;
}) {
  const { t } = usarForos();
  const [vista, setVista] = useState(false);
  return (
    <div data-prueba="editor-publicacion">
      <div className="fo-editor-barra">
        <button
          type="button"
          className={`fo-editor-modo${vista ? "" : " on"}`}
          aria-pressed={!vista}
          data-prueba="editor-escribir"
          onClick={() => setVista(false)}
        >
          {t.write}
        </button>
        <button
          type="button"
          className={`fo-editor-modo${vista ? " on" : ""}`}
          aria-pressed={vista}
          data-prueba="editor-vista"
          onClick={() => setVista(true)}
        >
          {t.preview}
        </button>
        <span
          className={`fo-contador${texto.length > MAXIMO_TEXTO ? " fo-excedido" : ""}`}
          data-prueba="editor-contador"
        >
          {texto.length}/{MAXIMO_TEXTO}
        </span>
      </div>
      {vista ? (
        texto.trim() === "" ? (
          <p className="fo-sin-texto" data-prueba="editor-sin-texto">
            {t.noText}
          </p>
        ) : (
          <ProsaMarkdown texto={texto} />
        )
      ) : (
        <textarea
          ref={referencia}
          className="fo-area"
          rows={filas}
          maxLength={MAXIMO_TEXTO}
          value={texto}
          aria-label={t.write}
          data-prueba="editor-texto"
          onChange={(e) => cambiar(e.target.value)}
        />
      )}
      <p className="fo-pista">{t.mdHint}</p>
    </div>
  );
}
