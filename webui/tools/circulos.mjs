// Lists the page's modules that import each other in a circle (type imports count: a circle of types
// still ties two files into one). Run from webui/: `node tools/circulos.mjs` (exit 1 when any is found).
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

const RAIZ = new URL("../src/", import.meta.url).pathname;
const MODULO = /\.(ts|tsx|mts)$/;

function archivos(carpeta) {
  return readdirSync(carpeta, { withFileTypes: true }).flatMap((e) => {
    const ruta = join(carpeta, e.name);
    if (e.isDirectory()) return archivos(ruta);
    return MODULO.test(e.name) ? [ruta] : [];
  });
}

function resolver(desde, especificador) {
  const base = resolve(dirname(desde), especificador);
  const candidatos = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")];
  return candidatos.find((c) => MODULO.test(c) && existsSync(c) && statSync(c).isFile()) ?? null;
}

/** The relative modules a file imports, re-exports or loads later. */
export function importados(archivo, codigo) {
  const salida = new Set();
  const formas =
    /(?:import|export)\s[^;]*?from\s*["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)|import\s*["']([^"']+)["']/g;
  for (const m of codigo.matchAll(formas)) {
    const especificador = m[1] ?? m[2] ?? m[3];
    if (!especificador.startsWith(".")) continue;
    const destino = resolver(archivo, especificador);
    if (destino) salida.add(destino);
  }
  return [...salida];
}

/** Each group of modules tied in a circle, as paths below `raiz`; none when the graph has no circle. */
export function circulos(raiz = RAIZ) {
  const grafo = new Map(archivos(raiz).map((f) => [f, importados(f, readFileSync(f, "utf8"))]));
  // Tarjan's strongly connected components.
  const indice = new Map();
  const bajo = new Map();
  const pila = [];
  const enPila = new Set();
  const grupos = [];
  let siguiente = 0;
  const visitar = (v) => {
    indice.set(v, siguiente);
    bajo.set(v, siguiente++);
    pila.push(v);
    enPila.add(v);
    for (const w of grafo.get(v) ?? []) {
      if (!indice.has(w)) {
        visitar(w);
        bajo.set(v, Math.min(bajo.get(v), bajo.get(w)));
      } else if (enPila.has(w)) bajo.set(v, Math.min(bajo.get(v), indice.get(w)));
    }
    if (bajo.get(v) !== indice.get(v)) return;
    const grupo = [];
    let w;
    do {
      w = pila.pop();
      enPila.delete(w);
      grupo.push(w);
    } while (w !== v);
    if (grupo.length > 1 || grafo.get(v).includes(v)) grupos.push(grupo.map((f) => relative(raiz, f)).sort());
  };
  for (const v of grafo.keys()) if (!indice.has(v)) visitar(v);
  return grupos;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const grupos = circulos();
  for (const g of grupos) console.log(g.join(" ↔ "));
  if (grupos.length) {
    console.error(`${grupos.length} groups of modules import each other in a circle`);
    process.exit(1);
  }
}
