// Starts the real launcher under the current X display with its automation endpoint, in a private home.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { setTimeout as dormir } from "node:timers/promises";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const raiz = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const requerir = createRequire(join(raiz, "webui/package.json"));
export const puppeteer = requerir("puppeteer-core");
export const binario = process.env.VELQUORA_BINARIO || join(raiz, "build/velquora");

// A port the kernel hands out for port 0 may be handed to another process between our check and the launcher's
// bind. A file given a block below the kernel's range (E2E_PUERTOS, from tests/e2e/correr.mjs, one block per file
// running at once) takes its ports from there in turn: nothing else picks them.
const bloque = Number(process.env.E2E_PUERTOS) || 0;
let siguiente = 0;

function libre(puerto) {
  return new Promise((ok, mal) => {
    const s = createServer();
    s.listen(puerto, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
    s.on("error", (e) => (e.code === "EADDRINUSE" ? ok(0) : mal(e)));
  });
}

export async function puertoLibre() {
  if (!bloque) return libre(0);
  for (let i = 0; i < 1000; i++) {
    const puerto = await libre(bloque + (siguiente++ % 1000));
    if (puerto) return puerto;
  }
  throw new Error(`sin puertos libres en ${bloque}..${bloque + 999}`);
}

// Every launcher the tests start carries the environment watcher (tests/programas/vigia_entorno): a variable
// added to the environment once threads run ends it at once, rather than crashing a reader now and then.
// A benchmark's own build may lack it; the tests' build never does.
const vigia = join(dirname(binario), "libvigia_entorno.so");
const conVigia = existsSync(vigia);
if (!conVigia && !process.env.VELQUORA_BINARIO) throw new Error(`falta ${vigia}: se construye con programas_prueba`);

export function casaTemporal() {
  const casa = mkdtempSync(join(tmpdir(), "velquora-e2e-"));
  const run = join(casa, "run");
  mkdirSync(run, { mode: 0o700 });
  return {
    casa,
    entorno: {
      ...process.env,
      HOME: casa,
      XDG_DATA_HOME: join(casa, "datos"),
      XDG_CONFIG_HOME: join(casa, "config"),
      XDG_RUNTIME_DIR: run,
      LOCALAPPDATA: join(casa, "local"),
      LD_PRELOAD: [conVigia && vigia, process.env.LD_PRELOAD].filter(Boolean).join(" "),
    },
    borrar: () => borrarArbol(casa),
  };
}

// The engine's helper processes may still be flushing into the profile for a moment after the launcher
// ended. Each attempt lists the tree again: rmSync's own retries only retry the last rmdir, so one file
// written between its listing and that rmdir fails every retry.
async function borrarArbol(ruta, ms = 15000) {
  const limite = Date.now() + ms;
  for (;;) {
    try {
      rmSync(ruta, { recursive: true, force: true });
      return;
    } catch (e) {
      if (e.code !== "ENOTEMPTY" || Date.now() > limite) throw e;
      await dormir(200);
    }
  }
}

export function esperar(condicion, ms = 20000, cada = 100) {
  return new Promise((ok, mal) => {
    const limite = Date.now() + ms;
    const mirar = async () => {
      try {
        const v = await condicion();
        if (v) return ok(v);
      } catch {
        // not yet
      }
      if (Date.now() > limite) return mal(new Error("tiempo agotado esperando"));
      setTimeout(mirar, cada);
    };
    mirar();
  });
}

/** The trimmed text of the first element the selector finds. */
export const textoDe = (pagina, selector) => pagina.$eval(selector, (el) => el.textContent.trim());

/** The selector of the element with the given test attribute. */
export const sel = (prueba) => `[data-prueba="${prueba}"]`;

/** Clicks the element with the given test attribute, once it shows. */
export const pulsar = async (pagina, prueba, ms = 20000) =>
  (await pagina.waitForSelector(sel(prueba), { timeout: ms })).click();

// What re-renders often (the downloads bar, on every progress step) is found and clicked in one step inside
// the page, once it is there and enabled.
export const clicEn = (pagina, selector) =>
  esperar(() =>
    pagina.evaluate((s) => {
      const b = document.querySelector(s);
      if (!b || b.disabled) return false;
      b.click();
      return true;
    }, selector),
  );

/** Signs in through the page's form, as a user does. */
export async function entrar(pagina, email, clave, ms = 30000) {
  await pagina.waitForSelector('form[data-prueba="ingreso-login"]', { timeout: ms });
  await pagina.type('input[name="email"]', email);
  await pagina.type('input[name="password"]', clave);
  await pagina.click('form[data-prueba="ingreso-login"] button[type="submit"]');
}

// Runs the launcher once with the given arguments (a second start, say) and resolves with its exit code.
export function correr(args, entorno, ms = 20000) {
  return new Promise((ok, mal) => {
    const p = spawn(binario, args, { env: entorno, stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    p.stderr.on("data", (d) => (err += d));
    const t = setTimeout(() => {
      p.kill("SIGKILL");
      mal(new Error("no terminó: " + err));
    }, ms);
    p.on("exit", (codigo) => {
      clearTimeout(t);
      ok({ codigo, err });
    });
  });
}

export const conLlavero =
  spawnSync("sh", ["-c", "command -v gnome-keyring-daemon && command -v dbus-send"]).status === 0;

function duenoDeSecretos() {
  const r = spawnSync(
    "dbus-send",
    [
      "--session",
      "--print-reply",
      "--dest=org.freedesktop.DBus",
      "/",
      "org.freedesktop.DBus.GetConnectionUnixProcessID",
      "string:org.freedesktop.secrets",
    ],
    { encoding: "utf8" },
  );
  return Number(/uint32 (\d+)/.exec(r.stdout ?? "")?.[1] ?? 0);
}

// The session's Secret Service for one home, taking over from whichever ran before: "abierto" is a
// keyring unlocked at log-in; "cerrado" has no unlocked collection, so storing anything asks for a
// prompt that nobody answers.
async function iniciarLlavero(modo, env) {
  if (!modo || !conLlavero) return null;
  const args = ["--replace", "--foreground", "--components=secrets", ...(modo === "abierto" ? ["--unlock"] : [])];
  const demonio = spawn("gnome-keyring-daemon", args, { env, stdio: ["pipe", "ignore", "pipe"] });
  demonio.stdin.end(modo === "abierto" ? "prueba" : "");
  await esperar(() => duenoDeSecretos() === demonio.pid, 10000);
  return demonio;
}

// Starts the launcher and connects to its main page. `orden` starts it otherwise: a script and its arguments, to
// which the launcher's are added (the run command's start, say), run in a process group of its own.
export async function iniciar({
  args = [],
  casa = casaTemporal(),
  entorno = {},
  llavero = "abierto",
  orden = null,
} = {}) {
  const puerto = await puertoLibre();
  const env = { ...casa.entorno, ...entorno };
  const demonio = await iniciarLlavero(llavero, env);
  const [programa, ...antes] = orden ?? [binario];
  const proceso = spawn(programa, [...antes, "--automation", String(puerto), ...args], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
    detached: orden !== null,
  });
  let salida = "";
  proceso.stdout.on("data", (d) => (salida += d));
  proceso.stderr.on("data", (d) => (salida += d));
  // What the keyring says (an abort, a failed prompt) explains what the launcher got from it.
  demonio?.stderr.on("data", (d) => (salida += `[llavero] ${d}`));
  const terminado = new Promise((ok) => proceso.on("exit", (codigo, senal) => ok({ codigo, senal })));
  // The keyring goes with its launcher, however that one ends.
  void terminado.then(() => demonio?.kill("SIGTERM"));
  // A launcher that ends (a crash is a signal, not an exit code) or never comes up fails the start with what it
  // printed, not with a bare timeout.
  const fallo = (que) => new Error(`${que}; el launcher dijo:\n${salida}`);
  const listo = async (paso) => {
    const fin = terminado.then(({ codigo, senal }) => {
      throw fallo(`el launcher terminó (${senal ?? codigo})`);
    });
    try {
      return await Promise.race([paso, fin]);
    } catch (e) {
      throw e.message.startsWith("el launcher") ? e : fallo(e.message);
    } finally {
      fin.catch(() => {});
    }
  };
  const navegador = await listo(
    esperar(() => puppeteer.connect({ browserURL: `http://127.0.0.1:${puerto}`, defaultViewport: null })),
  );
  const pagina = await listo(
    esperar(async () => {
      // The main window's page; the overlay window shows the same page at "#overlay".
      for (const p of await navegador.pages())
        if (p.url().startsWith("velquora://app/index.html") && !p.url().endsWith("#overlay")) return p;
      return null;
    }),
  );
  await pagina.waitForFunction(() => window.__VELQUORA_INTERNALS__ !== undefined);
  return {
    proceso,
    navegador,
    pagina,
    casa,
    puerto,
    salida: () => salida,
    invocar: (nombre, args) =>
      pagina.evaluate(
        (n, a) =>
          window.__VELQUORA_INTERNALS__.invoke(n, a).then(
            (valor) => ({ ok: true, valor }),
            // The shell's failure: its text, and its kind (and code) for the page to decide by.
            (error) => ({
              ok: false,
              error: error.texto,
              clase: error.clase,
              ...(error.codigo === undefined ? {} : { codigo: error.codigo }),
            }),
          ),
        nombre,
        args ?? {},
      ),
    async cerrar() {
      try {
        navegador.disconnect();
      } catch {
        // already gone
      }
      if (proceso.exitCode === null) proceso.kill("SIGTERM");
      const fin = await Promise.race([terminado, new Promise((ok) => setTimeout(() => ok(null), 10000))]);
      if (!fin) {
        proceso.kill("SIGKILL");
        await terminado;
      }
      await casa.borrar();
      // A launcher that crashed during the test (or while closing) fails it, whatever the steps saw.
      const { senal } = await terminado;
      if (["SIGSEGV", "SIGABRT", "SIGBUS", "SIGILL", "SIGFPE"].includes(senal))
        throw fallo(`el launcher terminó (${senal})`);
    },
    terminado,
  };
}
