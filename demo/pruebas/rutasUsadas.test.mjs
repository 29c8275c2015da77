// Every platform path the page and the shell build is one the demo serves, with the same shape (a fixed
// segment never falls into another route's parameter, as "/medios/mios" would into "/medios/:id") and, where
// the call site names it, the same method.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { crearEnrutador } from "../lib/http.mjs";
import { iniciarPlataforma } from "../servidor.mjs";

const RAIZ = fileURLToPath(new URL("../..", import.meta.url));
const FAMILIAS = new Set([
  "health", "auth", "me", "coins", "cuenta", "sincronizar", "games", "library", "admin", "comunidad",
  "notificaciones", "notificaciones-foro", "avatares", "avatar", "foros", "hilos", "publicaciones",
  "noticias", "jams", "navidad", "medios", "launcher", "herramientas",
]);
const METODO = /"(GET|POST|PUT|PATCH|DELETE)"/g;
// The real-time socket is an upgrade, not a route; a prefix ending in "/" is a test, not a request.
const fuera = (camino) => camino === "/comunidad/ws" || camino.endsWith("/");

function archivos(carpeta, extensiones) {
  return readdirSync(carpeta, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && extensiones.some((x) => e.name.endsWith(x)))
    .map((e) => join(e.parentPath ?? e.path, e.name))
    .filter((r) => !/\.test\.|[/_]pruebas?[/_.]|_test\.|\/tests?\//.test(r));
}

// Where an expression starting at `i` ends: the first ";" or closing bracket outside strings and brackets.
function finDeLlamada(texto, i) {
  let hondo = 0;
  let comilla = null;
  for (; i < texto.length; i++) {
    const c = texto[i];
    if (comilla) {
      if (c === "\\") i++;
      else if (c === comilla) comilla = null;
      continue;
    }
    if (c === '"' || c === "'" || c === "`") comilla = c;
    else if ("({[".includes(c)) hondo++;
    else if (")}]".includes(c)) {
      if (--hondo < 0) return i;
    } else if (c === ";" && hondo === 0) return i;
  }
  return i;
}

// The methods a call site names: a method argument just before the path ("POST", camino), a `method:`
// option after it, the API client given the path alone (a GET), or a local wrapper that names one (const post = (...) => clienteApi(..., {method: "POST"})).
function metodosDe(texto, inicio, fin) {
  const antes = texto.slice(Math.max(0, inicio - 160), inicio);
  const argumento = /"(GET|POST|PUT|PATCH|DELETE)",\s*(?:[\w.!]+\s*\?\s*(?:(?:ruta)?`[^`]*`\s*:\s*)?)?(?:ruta)?$/.exec(antes);
  if (argumento) return [argumento[1]];
  const despues = texto.slice(fin, finDeLlamada(texto, fin));
  const opcion = /method:\s*([^,}]+)/.exec(despues);
  if (opcion) return [...opcion[1].matchAll(METODO)].map((m) => m[1]);
  const envoltorio = /\b(\w+)(?:<[^>]*>)?\(\s*(?:\(\)\s*=>\s*)?$/.exec(antes);
  // The API client called with the path alone: a GET.
  if (envoltorio?.[1] === "clienteApi" && !despues.includes(",")) return ["GET"];
  if (envoltorio && envoltorio[1] !== "clienteApi") {
    const definicion = new RegExp(`(?:const|function)\\s+${envoltorio[1]}\\b[^;]*?method:\\s*"(\\w+)"`, "s").exec(texto);
    if (definicion) return [definicion[1]];
  }
  return [];
}

// A literal's path: a whole-segment `${...}` is a parameter, one glued to text (a query builder) is dropped,
// `${helper(...)}` is that helper's own path, and the query goes.
function camino(cuerpo, ayudantes) {
  const expandido = cuerpo.replace(/\$\{(\w+)\([^}]*\)\}/g, (todo, nombre) => ayudantes.get(nombre) ?? todo);
  const sinConsulta = expandido.split("?")[0];
  return sinConsulta
    .split("/")
    .map((s, i) => (i === 0 ? s : /^\$\{.*\}$/.test(s) ? ":p" : s.replace(/\$\{.*$/, "")))
    .join("/");
}

const LITERAL = /(?:ruta)?(?:"(\/[a-z][^"\s]*)"|`((?:\/[a-z]|\$\{\w+\()[^`]*)`)/g;

function literales(texto) {
  return [...texto.matchAll(LITERAL)].map((m) => ({ cuerpo: m[1] ?? m[2], inicio: m.index, fin: m.index + m[0].length }));
}

/** Every (method, path) the page builds; a path whose method its call site does not name gets none. */
function usosDeLaPagina() {
  const usos = [];
  const fuentes = archivos(join(RAIZ, "webui/src"), [".ts", ".tsx"]).map((r) => ({ r, texto: readFileSync(r, "utf8") }));
  // The shared table of community paths: each entry's path, and each use of it with its method.
  const tabla = fuentes.find((f) => f.r.endsWith("cuenta/rutas.ts"));
  const caminos = new Map();
  const tablaCaminos = tabla.texto.slice(tabla.texto.indexOf("export const caminos"));
  for (const m of tablaCaminos.matchAll(/^ {2}(\w+):([^]*?)(?=^ {2}\w+:|^\})/gm)) {
    const literal = /["`](\/[a-z][^"`]*)["`]/.exec(m[2]);
    if (literal) caminos.set(m[1], camino(literal[1], new Map()));
  }
  for (const { r, texto } of fuentes) {
    const ayudantes = new Map();
    for (const m of texto.matchAll(/const (\w+) = \([^)]*\) =>\s*`(\/[^`]*)`/g)) ayudantes.set(m[1], m[2]);
    for (const l of literales(texto)) {
      const c = camino(l.cuerpo, ayudantes);
      if (!FAMILIAS.has(c.split("/")[1]) || fuera(c)) continue;
      // A helper's or the table's own definition is a part of the paths its uses build.
      const antes = texto.slice(Math.max(0, l.inicio - 120), l.inicio);
      if (/const \w+ = \([^)]*\) =>\s*$/.test(antes) || r === tabla.r) continue;
      usos.push({ donde: relative(RAIZ, r), camino: c, metodos: metodosDe(texto, l.inicio, l.fin) });
    }
    for (const [nombre, cuerpo] of ayudantes) {
      for (const m of texto.matchAll(new RegExp(`(?<!\\$\\{|const )\\b${nombre}\\([^)]*\\)`, "g"))) {
        usos.push({ donde: relative(RAIZ, r), camino: camino(cuerpo, new Map()), metodos: metodosDe(texto, m.index, m.index + m[0].length) });
      }
    }
    for (const m of texto.matchAll(/caminos\.(\w+)(?:\([^)]*\))?/g)) {
      if (!caminos.has(m[1])) continue;
      usos.push({ donde: relative(RAIZ, r), camino: caminos.get(m[1]), metodos: metodosDe(texto, m.index, m.index + m[0].length) });
    }
  }
  return usos;
}

/** What the shell asks of the platform by itself: the update check and the video tool. */
function usosDelShell() {
  const usos = [];
  for (const r of archivos(join(RAIZ, "src"), [".cpp", ".h"])) {
    for (const l of literales(readFileSync(r, "utf8"))) {
      const c = camino(l.cuerpo, new Map());
      if (FAMILIAS.has(c.split("/")[1]) && !fuera(c)) usos.push({ donde: relative(RAIZ, r), camino: c, metodos: ["GET"] });
    }
  }
  const configuracion = JSON.parse(readFileSync(join(RAIZ, "config/velquora.json"), "utf8"));
  usos.push({ donde: "config/velquora.json", camino: camino(configuracion.actualizaciones.endpoint, new Map()), metodos: ["GET"] });
  return usos;
}

// Why the demo would not answer `metodo camino` as the launcher means it, or null.
function falta(enrutador, metodo, camino) {
  const partes = camino.split("/");
  const hallado = enrutador.buscar(metodo ?? "GET", camino.replaceAll(":p", "x1"));
  const metodos = metodo ? [metodo] : ["GET", "POST", "PUT", "PATCH", "DELETE"];
  const patrones = metodos
    .map((m) => enrutador.buscar(m, camino.replaceAll(":p", "x1")))
    .filter((h) => h && typeof h === "object")
    .map((h) => h.patron);
  if (patrones.length === 0) return hallado === "metodo" ? "405" : "404";
  const igual = (p) =>
    p.split("/").every((s, i) => (s.startsWith(":") ? partes[i] === ":p" : s === partes[i]));
  return patrones.some(igual) ? null : `atendido por ${patrones.join(", ")}`;
}

test("the extraction finds the page's and the shell's paths with their methods", () => {
  const usos = [...usosDeLaPagina(), ...usosDelShell()];
  const con = (c, m) => usos.some((u) => u.camino === c && (m === undefined || u.metodos.includes(m)));
  // A few anchors of each way a path is written, so an extraction that finds nothing cannot pass.
  for (const [c, m] of [
    ["/medios/subida", "POST"],
    ["/medios/mios", "GET"],
    ["/medios/:p/completar", "POST"],
    ["/comunidad/solicitudes/:p/aceptar", "POST"],
    ["/comunidad/grupos/:p/admins/:p", "PUT"],
    ["/auth/login", "POST"],
    ["/cuenta/2fa/iniciar", "POST"],
    ["/games/:p/versions/:p/download-urls", "POST"],
    ["/comunidad/llamadas/:p/salir", "POST"],
    ["/medios/:p/me-gusta", "DELETE"],
    ["/admin/revision", undefined],
    ["/herramientas/ffmpeg-8.1.3-linux64-lgpl.zip", "GET"],
    ["/launcher/latest.json", "GET"],
  ]) {
    assert.ok(con(c, m), `${m ?? "?"} ${c} no se encontró`);
  }
  assert.ok(usos.length > 100, `solo ${usos.length} usos`);
});

test("the demo answers every path the page and the shell call", async () => {
  const plataforma = await iniciarPlataforma();
  try {
    const faltan = new Set();
    for (const u of [...usosDeLaPagina(), ...usosDelShell()]) {
      for (const m of u.metodos.length ? u.metodos : [undefined]) {
        const motivo = falta(plataforma.enrutador, m, u.camino);
        if (motivo) faltan.add(`${m ?? "(cualquiera)"} ${u.camino} (${u.donde}): ${motivo}`);
      }
    }
    assert.deepEqual([...faltan], []);
  } finally {
    await plataforma.detener();
  }
});

test("a fixed segment served by another route's parameter counts as missing", () => {
  const enrutador = crearEnrutador();
  enrutador.ruta("GET", "/medios/:id", () => ({}));
  enrutador.ruta("DELETE", "/medios/:id", () => ({}));
  assert.equal(falta(enrutador, "GET", "/medios/:p"), null);
  assert.match(falta(enrutador, "GET", "/medios/mios"), /atendido por \/medios\/:id/);
  assert.equal(falta(enrutador, "POST", "/medios/subida"), "405");
  assert.equal(falta(enrutador, undefined, "/foros"), "404");
});
