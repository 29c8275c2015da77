// The shell's engine (Chromium 102) has no `:has()`: a rule that hangs on what else is open, in a stylesheet,
// reads one of these marks on <html> instead. Each mark stands while its selector finds something, checked
// again after every change to the page's elements, before the next paint.
export const MARCAS = {
  "con-aviso-banner": ".pagina > .barra-sin-conexion, .pagina > .aviso-sesion-sin-guardar",
  "con-panel-campana": ".panel-campana",
  "con-menu": ".menu-ctx, .ll-ajustes",
  "con-panel-amigos": ".panel-amigos",
  "con-franja-chat": ".cv-franja:not(.en-overlay)",
  "con-barra-llamada": ".ll-barra.en-cabecera",
  "con-arbol-navidad": ".sidebar-relleno .nv-arbol",
} as const;

/** Keeps the marks in step with the page from now on; the returned function stops it and takes them away. */
export function seguirMarcas(doc: Document = document): () => void {
  const html = doc.documentElement;
  const revisar = () => {
    for (const [marca, selector] of Object.entries(MARCAS))
      html.classList.toggle(marca, doc.querySelector(selector) !== null);
  };
  const observador = new MutationObserver(revisar);
  observador.observe(doc, { childList: true, subtree: true });
  revisar();
  return () => {
    observador.disconnect();
    for (const marca of Object.keys(MARCAS)) html.classList.remove(marca);
  };
}
