// A private X display for a test: Xvfb with two monitors side by side, a real window manager (openbox) and
// the X tools to look at and drive it.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { esperar } from "./app.mjs";

export const MONITOR_1 = { x: 0, y: 0, ancho: 1280, alto: 1024 };
export const MONITOR_2 = { x: 1280, y: 0, ancho: 1280, alto: 1024 };

/** With `compositor`, a compositing manager (xcompmgr) runs too, so see-through windows show what is below. */
export async function iniciarPantalla({ compositor = false } = {}) {
  // -noreset: the monitors set below would go with the server's reset when its last client leaves.
  const servidor = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "2560x1024x24", "-noreset", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const numero = await new Promise((ok, mal) => {
    let texto = "";
    servidor.stdio[3].on("data", (d) => {
      texto += d;
      if (texto.includes("\n")) ok(texto.trim());
    });
    servidor.on("exit", () => mal(new Error("Xvfb terminó")));
  });
  const DISPLAY = `:${numero}`;
  const entorno = { ...process.env, DISPLAY };
  const correr = (programa, args) => execFileSync(programa, args, { env: entorno, encoding: "utf8" });
  for (const [nombre, m, salida] of [
    ["IZQ", MONITOR_1, "screen"],
    ["DER", MONITOR_2, "none"],
  ])
    correr("xrandr", ["--setmonitor", nombre, `${m.ancho}/338x${m.alto}/270+${m.x}+${m.y}`, salida]);
  const gestor = spawn("openbox", ["--sm-disable"], { env: entorno, stdio: "ignore" });
  await esperar(() => /window id/.test(correr("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])));
  const hijos = [];
  if (compositor) {
    hijos.push(spawn("xcompmgr", [], { env: entorno, stdio: "ignore" }));
    // Its window (named after it) owns the compositing selection; the launcher looks for that owner once.
    await esperar(() => correr("xdotool", ["search", "--name", "^xcompmgr$"]).trim());
  }

  const pantalla = {
    DISPLAY,
    correr,
    /** A plain window standing in for a game, placed where asked; resolves with its id. */
    async ventanaDeJuego(titulo, m) {
      const p = spawn("xmessage", ["-geometry", `600x300+${m.x + 200}+${m.y + 200}`, "-title", titulo, titulo], {
        env: entorno,
        stdio: "ignore",
      });
      hijos.push(p);
      const id = await esperar(
        () =>
          correr("xdotool", ["search", "--name", `^${titulo}$`])
            .trim()
            .split("\n")[0],
      );
      return Number(id);
    },
    activa: () => Number(correr("xdotool", ["getactivewindow"]).trim()),
    activar: (id) => correr("xdotool", ["windowactivate", "--sync", String(id)]),
    tecla: (combinacion) => correr("xdotool", ["key", combinacion]),
    // xdotool fails when it finds none.
    buscar: (nombre) =>
      (spawnSync("xdotool", ["search", "--name", nombre], { env: entorno, encoding: "utf8" }).stdout ?? "")
        .trim()
        .split("\n")
        .filter(Boolean)
        .map(Number),
    /** Where the window is, in root coordinates. */
    geometria(id) {
      const t = correr("xwininfo", ["-id", String(id)]);
      const n = (re) => Number(re.exec(t)[1]);
      return {
        x: n(/Absolute upper-left X:\s+(-?\d+)/),
        y: n(/Absolute upper-left Y:\s+(-?\d+)/),
        ancho: n(/Width:\s+(\d+)/),
        alto: n(/Height:\s+(\d+)/),
        visible: /Map State: IsViewable/.test(t),
      };
    },
    estados: (id) => correr("xprop", ["-id", String(id), "_NET_WM_STATE"]),
    /** The top-level window that takes the pointer's clicks at that point. */
    bajoElPuntero(x, y) {
      correr("xdotool", ["mousemove", String(x), String(y)]);
      return Number(/WINDOW=(\d+)/.exec(correr("xdotool", ["getmouselocation", "--shell"]))[1]);
    },
    captura: (archivo, m) =>
      correr("import", ["-window", "root", "-crop", `${m.ancho}x${m.alto}+${m.x}+${m.y}`, "+repage", archivo]),
    cerrar() {
      for (const h of hijos) h.kill();
      gestor.kill();
      servidor.kill();
    },
  };
  return pantalla;
}
