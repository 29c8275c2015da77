// Markdown written by others (developers' descriptions): CommonMark with tables and strikethrough, raw
// HTML off, the result sanitised, and links opened outside through the link opener.
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";
import { useMemo, type MouseEvent } from "react";
import { abrirEnlace } from "./enlaces";
import "./textoMarkdown.css";

const md = new MarkdownIt({ html: false, linkify: false, typographer: false });

export function markdownSeguro(texto: string): string {
  return DOMPurify.sanitize(md.render(texto), { USE_PROFILES: { html: true } });
}

export function TextoMarkdown({ texto, clase }: { texto: string; clase?: string }) {
  const html = useMemo(() => markdownSeguro(texto), [texto]);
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
