// The renderer's own policy, with a sanitiser that records what it was given. The allow-list itself runs in
// Chromium (tests/navegador/markdown.test.ts): a test DOM parses HTML differently from the engine.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { enlaceValido, imagenValida, REL_ENLACES, renderizarMarkdown } from "../../../src/ui/politicaMarkdown";
import {
  ATRIBUTOS_PERMITIDOS,
  ETIQUETAS_PERMITIDAS,
  haySanitizador,
  instalarSanitizador,
  sanear,
  type OpcionesSanitizador,
} from "../../../src/ui/sanitizador";

let dados: OpcionesSanitizador[] = [];

beforeEach(() => {
  dados = [];
  instalarSanitizador({
    sanitize(html, opciones) {
      dados.push(opciones);
      return html;
    },
  });
});
afterEach(() => instalarSanitizador(null));

const arbol = (html: string) => {
  const caja = document.createElement("div");
  caja.innerHTML = html;
  return caja;
};

/** How many elements deep the rendered tree goes. */
const profundidad = (el: Element): number => Math.max(0, ...[...el.children].map((h) => 1 + profundidad(h)));

describe("the Markdown renderer", () => {
  // [source, text the reader must see, selector that must find nothing]
  it.each([
    ["<script>alert(1)</script>", "<script>alert(1)</script>", "script"],
    ['<img src="https://a.com/x.png" onerror="alert(1)">', "<img src=", "img"],
    ["[x](javascript:alert(1))", "[x](javascript:alert(1))", "a"],
    ["[x](<JAVA\u0001SCRIPT:alert(1)>)", "[x]", "a"],
    ["[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)", "[x](data:", "a"],
    ["<data:text/html,hola>", "<data:text/html,hola>", "a"],
    ["[x](/relativo)", "[x](/relativo)", "a"],
    ["[x](mailto:a@b.com)", "[x](mailto:a@b.com)", "a"],
    ["[x](//evil.com)", "[x](//evil.com)", "a"],
    ["[x](https:///evil.com)", "[x](https:///evil.com)", "a"],
    ["![x](javascript:alert(1))", "![x](javascript:alert(1))", "img"],
    ["mirá https://velquora.com/juegos", "https://velquora.com/juegos", "a"],
    ["![la foto](http://a.com/x.png)", "la foto", "img"],
    ['![<img src=x onerror="alert(1)">](http://a.com/x.png)', "<img src=x", "img"],
  ])("%j is shown as text", (fuente, visible, ausente) => {
    const caja = arbol(renderizarMarkdown(fuente));
    expect(caja.textContent).toContain(visible);
    expect(caja.querySelectorAll(ausente)).toHaveLength(0);
  });

  it.each([
    ["[el sitio](https://velquora.com/a?b=1)", "https://velquora.com/a?b=1"],
    ["<https://velquora.com>", "https://velquora.com"],
    ["[viejo](HTTP://velquora.com)", "http://velquora.com"],
  ])("%s is a link that opens outside", (fuente, href) => {
    const a = arbol(renderizarMarkdown(fuente)).querySelector("a");
    expect(a?.getAttribute("href")?.toLowerCase()).toBe(href.toLowerCase());
    expect(a?.getAttribute("target")).toBe("_blank");
    expect(a?.getAttribute("rel")).toBe(REL_ENLACES);
  });

  it("an https picture is loaded lazily without a referrer", () => {
    const img = arbol(renderizarMarkdown("![a & b](https://cdn.velquora.com/x.png)")).querySelector("img");
    expect(img?.getAttribute("src")).toBe("https://cdn.velquora.com/x.png");
    expect(img?.getAttribute("alt")).toBe("a & b");
    expect(img?.getAttribute("loading")).toBe("lazy");
    expect(img?.getAttribute("referrerpolicy")).toBe("no-referrer");
  });

  it("makes tables, strikethrough, code and typographic quotes, and no break for a single newline", () => {
    const html = renderizarMarkdown(
      "| a | b |\n|:--|--:|\n| 1 | ~~2~~ |\n\n\"hola\" y 'chau'\n\n    codigo\n\nuna\nlinea",
    );
    const caja = arbol(html);
    expect(caja.querySelectorAll("table th")).toHaveLength(2);
    expect(caja.querySelectorAll("td s")).toHaveLength(1);
    expect(caja.querySelectorAll("pre code")).toHaveLength(1);
    expect(html).toContain("“hola”");
    expect(html).toContain("‘chau’");
    expect(caja.querySelectorAll("br")).toHaveLength(0);
  });

  it("long and deeply nested input stops at the nesting limit", () => {
    for (const fuente of [">".repeat(10_000) + " hondo", "- ".repeat(5_000) + "item", "*".repeat(10_000)]) {
      expect(profundidad(arbol(renderizarMarkdown(fuente)))).toBeLessThanOrEqual(101);
    }
  });

  it("every result goes through the sanitiser with the allow-list", () => {
    renderizarMarkdown("hola");
    expect(dados).toEqual([
      {
        ALLOWED_TAGS: [...ETIQUETAS_PERMITIDAS],
        ALLOWED_ATTR: [...ATRIBUTOS_PERMITIDOS],
        ALLOWED_URI_REGEXP: /^https?:\/\//i,
        ADD_URI_SAFE_ATTR: ["target", "rel", "loading", "referrerpolicy", "start", "align"],
        ALLOW_DATA_ATTR: false,
      },
    ]);
    expect(ETIQUETAS_PERMITIDAS).toHaveLength(27);
    expect(ATRIBUTOS_PERMITIDOS).toHaveLength(10);
  });

  it("absent text renders nothing", () => {
    expect(renderizarMarkdown(undefined)).toBe("");
    expect(renderizarMarkdown(null)).toBe("");
  });

  it("the first render brings the page's sanitiser when none was given", () => {
    instalarSanitizador(null);
    const caja = arbol(renderizarMarkdown("<b>x</b>"));
    expect(caja.querySelectorAll("b")).toHaveLength(0);
    expect(caja.textContent).toContain("<b>x</b>");
    expect(haySanitizador()).toBe(true);
  });

  it.each([
    ["none is installed", null],
    ["the sanitiser answers something that is not text", { sanitize: () => ({}) }],
  ])("when %s, the markup is shown, never run", (_caso, sanitizador) => {
    instalarSanitizador(sanitizador);
    const html = sanear('<p><strong>negrita</strong> <a href="https://a.com">x</a></p>');
    expect(arbol(html).querySelectorAll("*")).toHaveLength(0);
    expect(html).toContain("&lt;strong&gt;");
  });

  it("a text sanitised before is answered again without asking, until the sanitiser changes", () => {
    const pedidos: string[] = [];
    const con = (marca: string) => ({
      sanitize(html: string) {
        pedidos.push(`${marca}${html}`);
        return `${marca}${html}`;
      },
    });
    instalarSanitizador(con("a:"));
    expect([sanear("<p>1</p>"), sanear("<p>2</p>"), sanear("<p>1</p>")]).toEqual([
      "a:<p>1</p>",
      "a:<p>2</p>",
      "a:<p>1</p>",
    ]);
    expect(pedidos).toEqual(["a:<p>1</p>", "a:<p>2</p>"]);
    // A result kept from the previous sanitiser would skip the new one's rules.
    instalarSanitizador(con("b:"));
    expect(sanear("<p>1</p>")).toBe("b:<p>1</p>");
    instalarSanitizador(null);
    expect(sanear("<p>1</p>")).toBe("&lt;p&gt;1&lt;/p&gt;");
    expect(pedidos).toEqual(["a:<p>1</p>", "a:<p>2</p>", "b:<p>1</p>"]);
  });

  it("only the latest texts are kept: the least recently shown is asked again", () => {
    let pedidos = 0;
    instalarSanitizador({
      sanitize(html: string) {
        pedidos++;
        return html;
      },
    });
    sanear("primero");
    for (let i = 0; i < 499; i++) sanear(`otro ${i}`);
    sanear("primero"); // shown again: now the most recent
    sanear("uno más"); // pushes out the oldest, "otro 0"
    pedidos = 0;
    sanear("primero");
    expect(pedidos).toBe(0);
    sanear("otro 0");
    expect(pedidos).toBe(1);
  });
});

describe("destinations", () => {
  it.each([
    ["https://a.com", true, true],
    ["HTTPS://A.COM", true, true],
    ["http://a.com", true, false],
    [" \u0000https://a.com", true, true],
    ["h\u0009ttps://a.com", true, true],
    ["https:\u0085//a.com", true, true],
    ["https:///a.com", false, false],
    ["//a.com", false, false],
    ["https:/a.com", false, false],
    ["javascript:alert(1)", false, false],
    ["ftp://a.com", false, false],
    ["", false, false],
  ])("%j: link %s, picture %s", (direccion, enlace, imagen) => {
    expect(enlaceValido(direccion)).toBe(enlace);
    expect(imagenValida(direccion)).toBe(imagen);
  });
});
