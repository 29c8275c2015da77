// Lists the classes components use that no stylesheet gives a rule: a view that names such a class is drawn
// unstyled. Run from webui/: `node tools/clasesSinEstilo.mjs` (exit 1 when any is found).
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

const RAIZ = new URL("../src/", import.meta.url).pathname;

// Classes that name a place without changing its look: the sign-in strip is the plain window bar.
const AJENAS = new Set(["winbar-ingreso"]);

function archivos(carpeta, fin) {
  return readdirSync(carpeta, { withFileTypes: true }).flatMap((e) => {
    const ruta = join(carpeta, e.name);
    if (e.isDirectory()) return archivos(ruta, fin);
    return fin.some((f) => e.name.endsWith(f)) ? [ruta] : [];
  });
}

export function clasesConRegla(css) {
  const sinComentarios = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const clases = new Set();
  // Only selectors: what stands before each opening brace.
  for (const [, selector] of sinComentarios.matchAll(/([^{}]+)\{/g)) {
    if (selector.trim().startsWith("@")) continue;
    for (const [, nombre] of selector.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) clases.add(nombre);
  }
  return clases;
}

// The expression after `className=` (or a prop that carries a class: `clase=`, `claseX=`), quoted or braced.
function expresiones(codigo) {
  const salida = [];
  for (const m of codigo.matchAll(/\b(?:className|clase[A-Z]?\w*)=/g)) {
    let i = m.index + m[0].length;
    const abre = codigo[i];
    if (abre === '"' || abre === "'") {
      const fin = codigo.indexOf(abre, i + 1);
      salida.push({ texto: codigo.slice(i, fin + 1), en: m.index });
      continue;
    }
    if (abre !== "{") continue;
    let nivel = 0;
    const inicio = i;
    for (; i < codigo.length; i++) {
      if (codigo[i] === "{") nivel++;
      else if (codigo[i] === "}" && --nivel === 0) break;
    }
    salida.push({ texto: codigo.slice(inicio, i + 1), en: m.index });
  }
  return salida;
}

// The string literals of an expression, the parts of a template around its `${}` and the literals inside
// those. A literal compared with `===` or `!==` is a value, not a class.
function literales(codigo) {
  const salida = [];
  let i = 0;
  const comparado = (desde, hasta) =>
    /[!=]==?\s*$/.test(codigo.slice(Math.max(0, desde - 4), desde)) ||
    /^\s*[!=]==?/.test(codigo.slice(hasta, hasta + 4));
  while (i < codigo.length) {
    const c = codigo[i];
    if (c === '"' || c === "'") {
      const fin = codigo.indexOf(c, i + 1);
      if (fin < 0) break;
      if (!comparado(i, fin + 1)) salida.push({ texto: codigo.slice(i + 1, fin), prefijos: [] });
      i = fin + 1;
    } else if (c === "`") {
      // A template: its static text, and a prefix for each name that runs into `${`.
      let estatico = "";
      const prefijos = [];
      i++;
      while (i < codigo.length && codigo[i] !== "`") {
        if (codigo[i] === "$" && codigo[i + 1] === "{") {
          const previo = /([\w-]+-)$/.exec(estatico);
          if (previo) prefijos.push(previo[1]);
          estatico += " ";
          let nivel = 1;
          const inicio = i + 2;
          i += 2;
          while (i < codigo.length && nivel > 0) {
            if (codigo[i] === "{") nivel++;
            else if (codigo[i] === "}") nivel--;
            i++;
          }
          salida.push(...literales(codigo.slice(inicio, i - 1)));
        } else estatico += codigo[i++];
      }
      salida.push({ texto: estatico, prefijos });
      i++;
    } else i++;
  }
  return salida;
}

/** Class names in an expression; a name that runs into a `${}` is a prefix, given as "name-*". */
export function clasesUsadas(expresion) {
  const nombres = [];
  for (const { texto, prefijos } of literales(expresion)) {
    nombres.push(...texto.split(/\s+/), ...prefijos.map((p) => `${p}*`));
  }
  return [...new Set(nombres)].filter((n) => /^-?[_a-zA-Z][\w-]*\*?$/.test(n) && !/-$/.test(n));
}

// Classes a script puts on an element itself (`classList.add("x")`, or a constant of the same file).
function clasesDeLista(codigo) {
  const salida = [];
  for (const m of codigo.matchAll(/\.classList\.(?:add|toggle)\(\s*(?:(["'])([^"']*)\1|([A-Za-z_$][\w$]*))/g)) {
    const constante = m[3] && new RegExp(`\\bconst\\s+${m[3]}\\s*=\\s*(["'])([^"']*)\\1`).exec(codigo);
    const nombre = m[2] ?? constante?.[2];
    if (nombre) salida.push({ texto: JSON.stringify(nombre), en: m.index });
  }
  return salida;
}

export function clasesSinEstilo(raiz = RAIZ) {
  const reglas = new Set();
  for (const css of archivos(raiz, [".css"])) for (const c of clasesConRegla(readFileSync(css, "utf8"))) reglas.add(c);
  const faltan = [];
  for (const tsx of archivos(raiz, [".tsx", ".ts"])) {
    const codigo = readFileSync(tsx, "utf8");
    const usos = tsx.endsWith(".tsx") ? [...expresiones(codigo), ...clasesDeLista(codigo)] : clasesDeLista(codigo);
    for (const { texto, en } of usos) {
      for (const clase of clasesUsadas(texto)) {
        if (AJENAS.has(clase)) continue;
        const conRegla = clase.endsWith("*")
          ? [...reglas].some((r) => r.startsWith(clase.slice(0, -1)))
          : reglas.has(clase);
        if (!conRegla) {
          const linea = codigo.slice(0, en).split("\n").length;
          faltan.push(`${relative(raiz, tsx)}:${linea}  .${clase}`);
        }
      }
    }
  }
  return faltan;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const faltan = clasesSinEstilo();
  for (const f of faltan) console.log(f);
  if (faltan.length) {
    console.error(`${faltan.length} classes have no rule in any stylesheet`);
    process.exit(1);
  }
}
