// Forum posts and their preview: the page's Markdown policy, and every link behind the leave warning.
import { useMemo, useState, type MouseEvent } from "react";
import { abrirEnlace } from "../../ui/enlaces";
import { renderizarMarkdown } from "../../ui/politicaMarkdown";
import { DialogoSalir } from "./PiezasMensajes";
import "../../ui/textoMarkdown.css";
import "./prosa.css";

export function ProsaMarkdown({
  texto,
  abrir = abrirEnlace,
}: {
  texto: string | null | undefined;
  abrir?(url: string): void;
}) {
  const html = useMemo(() => renderizarMarkdown(texto), [texto]);
  const [url, setUrl] = useState<string | null>(null);
  const alPulsar = (e: MouseEvent<HTMLDivElement>) => {
    const enlace = e.target instanceof Element ? e.target.closest("a") : null;
    if (!enlace) return;
    e.preventDefault();
    setUrl(enlace.getAttribute("href") ?? "");
  };
  return (
    <>
      <div
        className="markdown fo-prosa"
        data-prueba="prosa"
        onClick={alPulsar}
        // A middle click would otherwise open the link in a new window, past the warning.
        onAuxClick={(e) => e.button === 1 && alPulsar(e)}
        dangerouslySetInnerHTML={{ __html: html }}
      />
      {url !== null && <DialogoSalir url={url} abrir={abrir} cerrar={() => setUrl(null)} />}
    </>
  );
}
