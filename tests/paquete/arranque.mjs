// Starts the launcher of an unpacked package (`dpkg-deb -x`) through its program on the PATH, as the menu does,
// under a private X display: its window shows with the class the menu entry names, it updates as a launcher
// outside an AppImage does, its log-on entry starts that same program, whatever it and the web engine's helpers
// load is in the package's dependencies, and it quits cleanly.
// Usage: node tests/paquete/arranque.mjs <unpacked root> <package name> <identifier> <Depends line>
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { join } from "node:path";

const [raiz, paquete, identificador, depende] = process.argv.slice(2);
const programa = join(raiz, "usr/bin", paquete);
process.env.VELQUORA_BINARIO = programa;
const { esperar, iniciar } = await import("../e2e/lib/app.mjs");
const { iniciarPantalla } = await import("../e2e/lib/pantalla.mjs");

const entrada = readFileSync(join(raiz, "usr/share/applications", `${identificador}.desktop`), "utf8");
const claseDelMenu = /^StartupWMClass=(.*)$/m.exec(entrada)[1];

// Every package the Depends line pulls in, however deep (alternatives count as any of them).
function cierreDe(lineaDepende) {
  const nombres = lineaDepende
    .split(/[,|]/)
    .map((d) => d.trim().split(/[\s(:]/)[0])
    .filter(Boolean);
  const texto = execFileSync(
    "apt-cache",
    [
      "depends",
      "--recurse",
      "--no-recommends",
      "--no-suggests",
      "--no-conflicts",
      "--no-breaks",
      "--no-replaces",
      "--no-enhances",
      "--installed",
      ...nombres,
    ],
    { encoding: "utf8", maxBuffer: 64 << 20 },
  );
  const cierre = new Set(nombres);
  for (const l of texto.split("\n")) {
    const m = /^(?:\s+\|?\w*Depends: )?<?([a-z0-9][a-z0-9+.-]+)>?(?::\w+)?$/.exec(l);
    if (m) cierre.add(m[1]);
  }
  return cierre;
}

// The shared objects a process and its children (the web engine's helpers) have mapped.
function cargados(pid) {
  const pids = [pid, ...execFileSync("sh", ["-c", `pgrep -P ${pid} || true`], { encoding: "utf8" }).split(/\s+/)];
  const archivos = new Set();
  for (const p of pids.filter(Boolean))
    for (const l of readFileSync(`/proc/${p}/maps`, "utf8").split("\n")) {
      const ruta = l.split(/\s+/).slice(5).join(" ");
      if (/\.so(\.|$)/.test(ruta) && /^\/(usr|lib)/.test(ruta)) archivos.add(ruta);
    }
  return [...archivos];
}

// The packages that hold each file, asked in one go (dpkg reads its whole list of files each time); with /usr
// merged, dpkg may know a file by its /lib name.
function duenosDe(archivos) {
  const duenos = new Map(archivos.map((a) => [a, []]));
  for (const comoLib of [false, true]) {
    const faltan = archivos.filter((a) => !duenos.get(a).length);
    const rutas = new Map(faltan.map((a) => [comoLib ? a.replace(/^\/usr\//, "/") : a, a]));
    if (!rutas.size) break;
    const r = spawnSync("dpkg-query", ["-S", ...rutas.keys()], { encoding: "utf8", maxBuffer: 64 << 20 });
    for (const l of r.stdout.split("\n")) {
      const corte = l.lastIndexOf(": ");
      const archivo = rutas.get(l.slice(corte + 2));
      if (corte > 0 && archivo)
        duenos.get(archivo).push(
          ...l
            .slice(0, corte)
            .split(", ")
            .map((d) => d.split(":")[0]),
        );
    }
  }
  return duenos;
}

const pantalla = await iniciarPantalla();
const app = await iniciar({ entorno: { DISPLAY: pantalla.DISPLAY } });
try {
  const ventana = await esperar(
    () =>
      pantalla
        .correr("xdotool", ["search", "--onlyvisible", "--pid", String(app.proceso.pid)])
        .trim()
        .split("\n")[0],
    60000,
  );
  // WM_CLASS is "instance", "class": the dock groups the window under the entry whose StartupWMClass is the class.
  const clase = /WM_CLASS\(STRING\) = "(.*)", "(.*)"/.exec(pantalla.correr("xprop", ["-id", ventana, "WM_CLASS"]));
  assert.ok(clase, "the window has no WM_CLASS");
  assert.equal(clase[2], claseDelMenu, "the window's class is not the menu entry's StartupWMClass");
  assert.equal(clase[1], paquete);
  assert.ok(pantalla.geometria(ventana).visible);

  // Started through the link, it runs from the package's folder, where its supervisor lies.
  assert.equal(readlinkSync(`/proc/${app.proceso.pid}/exe`), join(raiz, "usr/lib", paquete, "velquora"));
  assert.deepEqual(readdirSync(join(raiz, "usr/lib", paquete)).sort(), ["velquora", "velquora_supervisor"]);

  // The package manager updates it: its self-update takes the path of a launcher outside an AppImage (the new
  // version's notes and the download page's link).
  assert.deepEqual(await app.invocar("linux_es_appimage"), { ok: true, valor: false });

  assert.deepEqual(await app.invocar("plugin:autostart|enable"), { ok: true, valor: null });
  const autoarranque = readFileSync(join(app.casa.casa, "config/autostart", `${identificador}.desktop`), "utf8");
  assert.match(
    autoarranque,
    new RegExp(`^Exec="${programa.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}" --minimizado$`, "m"),
  );

  const cierre = cierreDe(depende);
  const sueltos = [];
  for (const [archivo, duenos] of duenosDe(cargados(app.proceso.pid))) {
    if (!duenos.some((d) => cierre.has(d))) sueltos.push(`${archivo} (${duenos.join(", ")})`);
  }
  assert.deepEqual(sueltos, [], "loaded from packages the package does not depend on");

  await app.invocar("salir_del_todo").catch(() => {});
  const fin = await app.terminado;
  assert.equal(fin.codigo, 0, app.salida());
  assert.match(app.salida(), /se cierra \(0\): la página pidió salir del todo\n/);
  console.log(`package: ${programa} showed its window (class "${clase[2]}") and quit cleanly`);
} finally {
  await app.cerrar();
  pantalla.cerrar();
}
