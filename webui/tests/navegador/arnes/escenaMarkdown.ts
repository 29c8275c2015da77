// The Markdown policy with the page's real sanitiser, for tests that run it in the engine.
import DOMPurify from "dompurify";
import { renderizarMarkdown } from "../../../src/ui/politicaMarkdown";
import { instalarSanitizador, sanear } from "../../../src/ui/sanitizador";

instalarSanitizador(DOMPurify);
const markdown = { renderizarMarkdown, sanear };

declare global {
  interface Window {
    __markdown: typeof markdown;
  }
}
window.__markdown = markdown;
document.body.dataset.prueba = "markdown-listo";
