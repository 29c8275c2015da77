// Where the platform keeps what it remembers. Without a folder, in memory (the tests' platforms); with one,
// on disk, written before each answer goes out, so a kill loses nothing already answered: the state as one
// file (`estado.json`) and the uploaded files under `archivos/`, each replaced whole (a temporary sibling,
// flushed, then renamed over it). The folder is the user's alone (0700, files 0600): it holds password hashes,
// token hashes, two-step secrets and the demo password.
import {
  closeSync,
  chmodSync,
  fsyncSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  writeSync,
} from "node:fs";
import { join } from "node:path";

const ARCHIVO_ESTADO = "estado.json";
const TEMPORAL = ".tmp-";

// Maps, sets and bytes survive the trip through JSON.
function reemplazar(clave, valor) {
  const original = this[clave];
  if (original instanceof Map) return { $map: [...original] };
  if (original instanceof Set) return { $set: [...original] };
  if (Buffer.isBuffer(original)) return { $bytes: original.toString("base64") };
  return valor;
}

function revivir(_clave, valor) {
  if (valor && typeof valor === "object" && !Array.isArray(valor)) {
    if ("$map" in valor) return new Map(valor.$map);
    if ("$set" in valor) return new Set(valor.$set);
    if ("$bytes" in valor) return Buffer.from(valor.$bytes, "base64");
  }
  return valor;
}

export const serializar = (valor) => JSON.stringify(valor, reemplazar);
export const deserializar = (texto) => JSON.parse(texto, revivir);

/**
 * Writes `datos` to `ruta` so that a reader finds the old contents or the new, never a part: a temporary
 * sibling written and flushed, renamed over the file, the folder flushed. `antesDeRenombrar` lets a test stop
 * it where a kill would.
 */
export function escribirAtomico(ruta, datos, antesDeRenombrar) {
  const temporal = `${ruta}${TEMPORAL}${process.pid}`;
  const fd = openSync(temporal, "w", 0o600);
  try {
    writeSync(fd, datos);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  antesDeRenombrar?.(temporal);
  renameSync(temporal, ruta);
  const carpeta = openSync(join(ruta, ".."), "r");
  try {
    fsyncSync(carpeta);
  } finally {
    closeSync(carpeta);
  }
}

function carpetaPrivada(ruta) {
  mkdirSync(ruta, { recursive: true, mode: 0o700 });
  chmodSync(ruta, 0o700);
  // A write cut short leaves its temporary sibling behind; the file it was to replace is whole.
  for (const nombre of readdirSync(ruta)) if (nombre.includes(TEMPORAL)) rmSync(join(ruta, nombre), { force: true });
}

function archivosEnMemoria() {
  const datos = new Map();
  return {
    poner: (clave, bytes) => void datos.set(clave, bytes),
    leer: (clave) => datos.get(clave) ?? null,
    quitar: (clave) => void datos.delete(clave),
  };
}

function archivosEnCarpeta(carpeta, opciones) {
  carpetaPrivada(carpeta);
  // A key names one file of the folder, whatever it holds.
  const ruta = (clave) => join(carpeta, encodeURIComponent(clave));
  return {
    poner: (clave, bytes) => escribirAtomico(ruta(clave), bytes, opciones.antesDeRenombrar),
    leer(clave) {
      try {
        return readFileSync(ruta(clave));
      } catch (e) {
        if (e.code === "ENOENT") return null;
        throw e;
      }
    },
    quitar: (clave) => rmSync(ruta(clave), { force: true }),
  };
}

/**
 * Options: carpeta (none: in memory), antesDeRenombrar (a test's fault between a write and its rename).
 * Each area registers what it keeps with `registrar(nombre, objeto)`: an object whose Map, Set and array
 * values are refilled in place on loading, and whose other properties (accessors for a module's counters)
 * are assigned.
 */
export function crearPersistencia({ carpeta, antesDeRenombrar } = {}) {
  const partes = new Map();
  let escrito = null;
  let pendientes = [];
  if (carpeta) carpetaPrivada(carpeta);
  const archivos = carpeta ? archivosEnCarpeta(join(carpeta, "archivos"), { antesDeRenombrar }) : archivosEnMemoria();

  function refrescar(objeto, guardado) {
    for (const [clave, valor] of Object.entries(guardado)) {
      const actual = objeto[clave];
      if (actual instanceof Map) {
        actual.clear();
        for (const [k, v] of valor) actual.set(k, v);
      } else if (actual instanceof Set) {
        actual.clear();
        for (const v of valor) actual.add(v);
      } else if (Array.isArray(actual)) actual.splice(0, actual.length, ...valor);
      else objeto[clave] = valor;
    }
  }

  return {
    carpeta: carpeta ?? null,
    archivos,
    registrar(nombre, objeto) {
      partes.set(nombre, objeto);
    },
    /** Replaces what each area holds with what was kept, once all are registered. */
    cargar() {
      if (!carpeta) return;
      let texto;
      try {
        texto = readFileSync(join(carpeta, ARCHIVO_ESTADO), "utf8");
      } catch (e) {
        if (e.code === "ENOENT") return;
        throw e;
      }
      const guardado = deserializar(texto);
      for (const [nombre, objeto] of partes) if (guardado[nombre]) refrescar(objeto, guardado[nombre]);
      escrito = texto;
    },
    /** Writes the state when it changed since the last write, then does what waited for that write. */
    guardar() {
      if (carpeta) {
        const texto = serializar(Object.fromEntries(partes));
        if (texto !== escrito) escribirAtomico(join(carpeta, ARCHIVO_ESTADO), texto, antesDeRenombrar);
        escrito = texto;
      }
      const hechas = pendientes;
      pendientes = [];
      for (const f of hechas) f();
    },
    /** Runs `f` once the state is written: a file is removed only after no kept record names it. */
    despuesDeGuardar(f) {
      pendientes.push(f);
    },
  };
}
