// CPU time of a process and everything it started, read from /proc.
import { readFileSync, readdirSync } from "node:fs";

// The process and all its descendants (the engine's zygotes, renderers and GPU process).
export function arbol(raiz) {
  const hijos = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const campos = readFileSync(`/proc/${d}/stat`, "utf8")
        .split(") ")[1]
        .split(" ");
      const padre = Number(campos[1]);
      if (!hijos.has(padre)) hijos.set(padre, []);
      hijos.get(padre).push(Number(d));
    } catch {
      // gone
    }
  }
  const todos = [];
  const pendientes = [raiz];
  while (pendientes.length) {
    const p = pendientes.pop();
    todos.push(p);
    pendientes.push(...(hijos.get(p) ?? []));
  }
  return todos;
}

export function ticks(pids) {
  let total = 0;
  for (const p of pids) {
    try {
      const campos = readFileSync(`/proc/${p}/stat`, "utf8")
        .split(") ")[1]
        .split(" ");
      total += Number(campos[11]) + Number(campos[12]); // utime, stime
    } catch {
      // gone
    }
  }
  return total;
}
