// Other people's Markdown through the page's renderer and the real sanitiser, in the engine that shows it.
import { beforeAll, describe, expect, it } from "vitest";
import { ATRIBUTOS_PERMITIDOS, ETIQUETAS_PERMITIDAS } from "../../src/ui/sanitizador";
import { CARPETA_ARNES } from "./construir";
import { abrirPagina, type Pagina, usarNavegador } from "./entorno";

const abierto = usarNavegador({ arnes: CARPETA_ARNES });
let p: Pagina;

beforeAll(async () => {
  p = await abrirPagina(abierto.navegador, abierto.url.arnes, { prueba: { escena: "markdown" } });
  await p.pagina.waitForSelector("body[data-prueba=markdown-listo]");
});

interface Resultado {
  html: string;
  texto: string;
  /** Elements, attributes and addresses outside the allow-list. */
  fuera: string[];
  hondo: number;
}

/** Renders (or only sanitises) in the page and reads what the engine made of it. */
function enPagina(fuentes: string[], soloSanear = false): Promise<Resultado[]> {
  return p.pagina.evaluate(
    (fuentes, soloSanear, etiquetas, atributos) =>
      fuentes.map((fuente) => {
        const html = soloSanear ? window.__markdown.sanear(fuente) : window.__markdown.renderizarMarkdown(fuente);
        const caja = document.createElement("div");
        caja.innerHTML = html;
        const fuera: string[] = [];
        for (const el of caja.querySelectorAll("*")) {
          const etiqueta = el.tagName.toLowerCase();
          if (!etiquetas.includes(etiqueta)) fuera.push(`<${etiqueta}>`);
          for (const { name, value } of el.attributes) {
            if (!atributos.includes(name)) fuera.push(`${etiqueta}[${name}]`);
            if ((name === "href" || name === "src") && !/^https?:\/\//i.test(value)) fuera.push(`${name}=${value}`);
          }
        }
        const hondo = (el: Element): number => Math.max(0, ...[...el.children].map((h) => 1 + hondo(h)));
        return { html, texto: caja.textContent ?? "", fuera, hondo: hondo(caja) };
      }),
    fuentes,
    soloSanear,
    [...ETIQUETAS_PERMITIDAS] as string[],
    [...ATRIBUTOS_PERMITIDOS] as string[],
  );
}

describe("Markdown from other people", () => {
  // [source, text the reader sees]
  const casos: [string, string][] = [
    ["<script>alert(1)</script>", "<script>alert(1)</script>"],
    ['<img src=x onerror="alert(1)">', "<img src=x onerror="],
    ['<a href="https://a.com" onclick="alert(1)">x</a>', "<a href="],
    ["[x](javascript:alert(1))", "[x](javascript:alert(1))"],
    ["[x](JaVaScRiPt:alert(1))", "[x](JaVaScRiPt:alert(1))"],
    ["<javascript:alert(1)>", "<javascript:alert(1)>"],
    ["[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)", "[x](data:text/html"],
    ["![x](data:image/svg+xml,<svg onload=alert(1)>)", "![x](data:image/svg+xml"],
    ["[x](vbscript:msgbox)", "[x](vbscript:msgbox)"],
    ["![foto](http://a.com/x.png)", "foto"],
  ];

  it.each(casos)("%j stays text", async (fuente, visible) => {
    const [r] = await enPagina([fuente]);
    expect(r.texto).toContain(visible);
    expect(r.fuera).toEqual([]);
    expect(r.html).not.toMatch(/<(script|a|img)\b/);
  });

  it("links open outside without the opener; https pictures load lazily without a referrer", async () => {
    const [enlace, imagen] = await enPagina([
      "[sitio](https://velquora.com/x)",
      "![f](https://cdn.velquora.com/f.png)",
    ]);
    expect(enlace.html).toBe(
      '<p><a href="https://velquora.com/x" target="_blank" rel="noopener noreferrer nofollow ugc">sitio</a></p>\n',
    );
    expect(imagen.html).toBe(
      '<p><img src="https://cdn.velquora.com/f.png" alt="f" loading="lazy" referrerpolicy="no-referrer"></p>\n',
    );
  });

  it("a table keeps its cells and loses the alignment styles", async () => {
    const [r] = await enPagina(["| a | b |\n|:--|--:|\n| 1 | ~~2~~ |"]);
    expect(r.html).toContain("<th>a</th>");
    expect(r.html).toContain("<td><s>2</s></td>");
    expect(r.html).not.toContain("style");
  });

  it("10,000 characters of hostile or deeply nested text stay inside the allow-list", async () => {
    const fuentes = [
      ">".repeat(10_000) + " hondo",
      "- ".repeat(5_000) + "item",
      "[".repeat(5_000) + "](https://a.com)".repeat(320),
      "<script>x</script>".repeat(560),
      "[a](javascript:x) ".repeat(560),
      '<img src=x onerror="alert(1)">'.repeat(340),
      "*_~`".repeat(2_500),
    ];
    for (const r of await enPagina(fuentes)) {
      expect(r.fuera).toEqual([]);
      expect(r.hondo).toBeLessThanOrEqual(101);
    }
    expect(fuentes.every((f) => f.length >= 10_000)).toBe(true);
  });
});

describe("the sanitiser's allow-list", () => {
  it.each([
    ['<p style="color:red" class="c" data-x="1" id="i">t</p>', "<p>t</p>"],
    ['<a href="javascript:alert(1)" title="t">x</a>', '<a title="t">x</a>'],
    ['<a href="data:text/html,x" target="_blank" rel="noopener">x</a>', '<a target="_blank" rel="noopener">x</a>'],
    ['<img src="https://a.com/i.png" onload="x()" width="9">', '<img src="https://a.com/i.png">'],
    ['<img src="http://a.com/i.png">', '<img src="http://a.com/i.png">'],
    ['<img src="data:image/png;base64,AA==">', "<img>"],
    ['<video src="data:video/mp4;base64,AA=="></video><a href="data:x">x</a>', "<a>x</a>"],
    ['<iframe src="https://a.com"></iframe><object></object><svg><script>x</script></svg>', ""],
    ['<ol start="3"><li>a</li></ol>', '<ol start="3"><li>a</li></ol>'],
    ["<details><summary>s</summary>t</details>", "st"],
    [
      '<table><tbody><tr><td align="right">x</td></tr></tbody></table>',
      '<table><tbody><tr><td align="right">x</td></tr></tbody></table>',
    ],
    ['<form action="https://a.com"><input name="q"><button>b</button></form>', "b"],
    ['<a href="https://a.com"><span style="x">t</span></a>', '<a href="https://a.com">t</a>'],
  ])("%s", async (entrada, salida) => {
    const [r] = await enPagina([entrada], true);
    expect(r.html).toBe(salida);
  });
});
