// The launcher's version has one source, project() in ../CMakeLists.txt. CMake hands it over when it builds
// the page; the page's own tests and tools read it there.
import { readFileSync } from "node:fs";
import { join } from "node:path";

/** @returns {string} */
export function versionLanzador() {
  if (process.env.VELQUORA_VERSION) return process.env.VELQUORA_VERSION;
  const cmake = readFileSync(join(import.meta.dirname, "..", "CMakeLists.txt"), "utf8");
  const m = /^project\(\s*velquora\s+VERSION\s+(\d+(?:\.\d+)*)/m.exec(cmake);
  if (!m) throw new Error("CMakeLists.txt: project() names no VERSION");
  return m[1];
}

/**
 * When the page was built; SOURCE_DATE_EPOCH (seconds) fixes it for reproducible builds.
 * @returns {string}
 */
export function fechaCompilacion() {
  const fijada = Number(process.env.SOURCE_DATE_EPOCH);
  return new Date(Number.isFinite(fijada) && fijada > 0 ? fijada * 1000 : Date.now()).toISOString();
}
