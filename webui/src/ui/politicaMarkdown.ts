// Text that players and developers write becomes HTML here and only here: one renderer with fixed
// settings, links and images checked while rendering, and the sanitiser's allow-list over the result.
import DOMPurify from "dompurify";
import MarkdownIt, { type MarkdownIt as Renderizador } from "markdown-it";
import { escaparHtml, haySanitizador, instalarSanitizador, sanear } from "./sanitizador";

// The controls and blanks (C0, space, DEL and C1) that a browser ignores inside a scheme.
// eslint-disable-next-line no-control-regex
const INVISIBLES = /[\u0000-\u0020\u007f-\u009f]/g;

const limpiar = (direccion: string) => direccion.replace(INVISIBLES, "").toLowerCase();

/** Links: an http or https address with a host (never a scheme-relative "///"). */
export const enlaceValido = (direccion: string): boolean => /^https?:\/\/[^/]/.test(limpiar(direccion));

/** Pictures are fetched by the page itself: https only. */
export const imagenValida = (direccion: string): boolean => /^https:\/\/[^/]/.test(limpiar(direccion));

export const REL_ENLACES = "noopener noreferrer nofollow ugc";

function crearRenderizador(): Renderizador {
  const md = new MarkdownIt({
    html: false,
    linkify: false,
    typographer: true,
    quotes: "“”‘’",
    breaks: false,
    maxNesting: 100,
  });
  // A refused destination leaves the Markdown source as text.
  md.validateLink = enlaceValido;

  const imagen = md.renderer.rules.image!;
  md.renderer.rules.image = (tokens, i, opciones, entorno, yo) => {
    const token = tokens[i];
    if (!imagenValida(String(token.attrGet("src") ?? ""))) {
      return escaparHtml(yo.renderInlineAsText(token.children ?? [], opciones, entorno));
    }
    token.attrSet("loading", "lazy");
    token.attrSet("referrerpolicy", "no-referrer");
    return imagen(tokens, i, opciones, entorno, yo);
  };

  const abrir = md.renderer.rules.link_open ?? ((t, i, o, _e, yo) => yo.renderToken(t, i, o));
  md.renderer.rules.link_open = (tokens, i, opciones, entorno, yo) => {
    tokens[i].attrSet("target", "_blank");
    tokens[i].attrSet("rel", REL_ENLACES);
    return abrir(tokens, i, opciones, entorno, yo);
  };
  return md;
}

let renderizador: Renderizador | null = null;

/**
 * The sanitised HTML of a text written in Markdown (nothing when absent). The sanitiser comes with the
 * renderer, in the part of the page that draws Markdown, and is in place before the first text is rendered.
 */
export function renderizarMarkdown(texto: string | null | undefined): string {
  if (!haySanitizador()) instalarSanitizador(DOMPurify);
  renderizador ??= crearRenderizador();
  return sanear(renderizador.render(texto ?? ""));
}
