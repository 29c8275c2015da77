// Markdown written by others (developers' descriptions), rendered by the page's one policy; links open
// outside through the link opener.
import { useMemo, type MouseEvent } from "react";
import { abrirEnlace } from "./enlaces";
import { renderizarMarkdown } from "./politicaMarkdown";
import "./textoMarkdown.css";

export function TextoMarkdown({ texto, clase }: { texto: string; clase?: string }) {
  const html = useMemo(() => renderizarMarkdown(texto), [texto]);
  const alPulsar = (e: MouseEvent<HTMLDivElement>) => {
    const enlace = (e.target as HTMLElement).closest("a");
    if (!enlace) return;
    e.preventDefault();
    abrirEnlace(enlace.getAttribute("href") ?? "");
  };
  return (
    <div
      className={`markdown ${clase ?? ""}`}
      data-prueba="markdown"
      onClick={alPulsar}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
