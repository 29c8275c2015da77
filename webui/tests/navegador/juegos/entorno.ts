// The games flows in Chromium: the built page on the loopback, the local platform (catalogue, library,
// signed plans), and a shell kept here in Node whose installs answer when the test says so, as the real
// one does: a pause or cancel request makes the running install answer "paused" or "cancelled".
import type { Page } from "puppeteer-core";
import { afterAll, afterEach, beforeAll } from "vitest";
import type { ArgsDe, ClaseError, InstalledGame } from "../../../src/nucleo/contrato";
import { fallaShell, nulos, type Respuestas } from "../../shellFalso";
import { abrirConPlataforma, leerOColgada, RESPUESTAS_CON_PLATAFORMA, type ConPlataforma } from "../entorno";
import { almacenSeguro, crearShellEnPaginas, serviciosDe } from "../shellEnPagina";

export interface Instalacion {
  args: ArgsDe<"install_files">;
  responder(valor: string): void;
  /** Fails the install as the shell would, with the failure's kind. */
  fallar(texto: string, clase?: ClaseError): void;
  terminada: boolean;
}

/** The shell of the games area, kept in Node. */
export function crearShellJuegos() {
  const seguro = new Map<string, string>();
  const instalados: InstalledGame[] = [];
  const instalaciones: Instalacion[] = [];
  const opciones = { malos: [] as string[], pausaLenta: false };
  // What each completed install left in its folder (path -> digest), for the update planning.
  const discos = new Map<string, Map<string, string>>();

  const enCurso = (id: string) => instalaciones.find((i) => i.args.id === id && !i.terminada);
  const detener = (id: string, fin: "paused" | "cancelled") => {
    const i = enCurso(id);
    if (i) setTimeout(() => !i.terminada && i.responder(fin), opciones.pausaLenta ? 1_500 : 50);
    return null;
  };

  const shell = crearShellEnPaginas({
    ...RESPUESTAS_CON_PLATAFORMA,
    ...almacenSeguro(seguro),
    sistema_actual: () => "linux-x64",
    "plugin:path|join": ({ partes }) => partes.join("/"),
    "plugin:path|resolve_directory": ({ directorio }) => `/casa/${directorio}`,
    default_install_dir: () => "/juegos",
    get_installed: () => instalados,
    save_installed: ({ entry }) => {
      const i = instalados.findIndex((x) => x.gameId === entry.gameId);
      if (i >= 0) instalados.splice(i, 1);
      instalados.push(entry);
      return null;
    },
    remove_installed: ({ gameId }) => {
      const i = instalados.findIndex((x) => x.gameId === gameId);
      if (i >= 0) instalados.splice(i, 1);
      return null;
    },
    install_files: (args) =>
      new Promise<string>((listo, fallo) => {
        const i: Instalacion = {
          args,
          terminada: false,
          responder: (valor) => {
            i.terminada = true;
            if (valor === "completed") {
              const disco = discos.get(args.dest) ?? new Map<string, string>();
              for (const f of args.files) disco.set(f.path, f.sha256);
              discos.set(args.dest, disco);
            }
            listo(valor);
          },
          fallar: (texto, clase = "general") => {
            i.terminada = true;
            fallo(fallaShell(clase, texto));
          },
        };
        instalaciones.push(i);
      }),
    pause_download: ({ id }) => detener(id, "paused"),
    cancel_download: ({ id }) => detener(id, "cancelled"),
    verificar_instalacion: () => opciones.malos,
    cambios_instalacion: ({ dir, archivos }) => {
      const disco = discos.get(dir);
      const cambiados = archivos.filter((a) => disco?.get(a.path) !== a.sha256);
      return {
        rutas: cambiados.map((a) => a.path),
        bytes: cambiados.reduce((s, a) => s + (a.storedSize ?? a.size), 0),
      };
    },
    tamano_instalacion: () => 12_345_678,
    launch_game: () => 4242,
    review_saves_enter: () => true,
    review_saves_exit: () => true,
    pedido_jugar: () => null,
    ...nulos(
      "finalizar_instalacion",
      "delete_partial_install",
      "review_saves_delete",
      "abrir_carpeta",
      "overlay_juego_iniciado",
      "overlay_juego_cerrado",
      "canal_responder",
      "overlay_configurar",
      "capturas_configurar",
    ),
  });
  return { ...shell, seguro, instalados, instalaciones, opciones };
}

export interface EntornoJuegos extends ConPlataforma {
  shell: ReturnType<typeof crearShellJuegos>;
  /** A signed-in main window over a fresh shell; `email` owns `poseidos`. */
  abrir(o?: {
    idioma?: "es" | "en";
    /** Answers the fresh shell gives besides the games area's own, from the first load. */
    respuestas?: Respuestas;
    poseidos?: string[];
    ancho?: number;
    alto?: number;
    /** Settings stored before the page starts, beside the language. */
    ajustes?: Record<string, unknown>;
    rol?: string;
    /** The instant the page's clock shows when it starts, running on from there; the machine's clock otherwise. */
    reloj?: number;
  }): Promise<{ p: Page; email: string; password: string; token: string; usuarioId: string }>;
  /** Closes the windows opened so far (each keeps renewing and reconnecting otherwise). */
  cerrarVentanas(): Promise<void>;
  /** What each window opened so far shows and last heard: added to a failed test's report. */
  describirVentanas(): Promise<string>;
}

/** What a window shows: where it is, its open layers and toasts, the start of its text. */
function loQueMuestra() {
  const pruebas = (s: string) =>
    [...document.querySelectorAll<HTMLElement>(s)].map((e) => e.dataset.prueba ?? e.className).join(", ");
  const texto = document.body.innerText.replace(/\s+/g, " ").slice(0, 1500);
  return `${location.hash} | capas: ${pruebas("[role=dialog]")} | avisos: ${pruebas(".aviso")} | ${texto}`;
}

let cuentas = 0;

/** Runs in the page before its scripts: `Date` (and `Date.now`) start at `inicio` and tick with the real clock. */
function fijarReloj(inicio: number) {
  const Real = Date;
  const desfase = inicio - Real.now();
  const ahora = () => Real.now() + desfase;
  window.Date = new Proxy(Real, {
    construct: (D, a, nuevo) => Reflect.construct(D, a.length > 0 ? a : [ahora()], nuevo),
    apply: () => new Real(ahora()).toString(),
    get: (D, clave) => (clave === "now" ? ahora : Reflect.get(D, clave)),
  });
}

async function crearEntornoJuegos(opciones: { conPestanas?: boolean }): Promise<EntornoJuegos> {
  const base = await abrirConPlataforma(opciones);
  const { navegador, plataforma } = base;
  const contextos: { close(): Promise<void> }[] = [];
  // Per window, its last errors and refused requests, so a failure shows what the page heard.
  const ventanas: { p: Page; oido: string[] }[] = [];
  const entorno: EntornoJuegos = {
    ...base,
    shell: crearShellJuegos(),
    async abrir({
      idioma = "es",
      poseidos = [],
      ancho = 1280,
      alto = 800,
      ajustes = {},
      rol,
      respuestas = {},
      reloj,
    } = {}) {
      cuentas += 1;
      const email = `jugador${cuentas}@juegos.test`;
      const password = `clave-${cuentas}-segura`;
      plataforma.control.crearUsuario({
        username: `jugador${cuentas}`,
        email,
        password,
        ...(rol ? { role: rol } : {}),
      });
      for (const slug of poseidos) plataforma.control.poseer(email, slug);
      const r = await fetch(`${plataforma.direcciones.api}/auth/login`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, password }),
      });
      entorno.shell = crearShellJuegos();
      entorno.shell.responder(respuestas);
      const sesion = await r.text();
      entorno.shell.seguro.set("sesion", sesion);
      const contexto = await navegador.createBrowserContext();
      contextos.push(contexto);
      const p = await contexto.newPage();
      p.setDefaultTimeout(10_000);
      const oido: string[] = [];
      const anotar = (linea: string) => oido.push(linea) > 30 && oido.shift();
      p.on("console", (m) => m.type() === "error" && anotar(`consola: ${m.text()}`));
      p.on("pageerror", (e) => anotar(`error: ${String(e)}`));
      p.on("response", (r) => r.status() >= 400 && anotar(`${r.status()} ${r.request().method()} ${r.url()}`));
      p.on("requestfailed", (r) => anotar(`falló ${r.method()} ${r.url()}: ${r.failure()?.errorText}`));
      ventanas.push({ p, oido });
      await p.setViewport({ width: ancho, height: alto });
      await entorno.shell.preparar(p, serviciosDe(plataforma.direcciones));
      // Only on the first load of the tab: a reload keeps what the page stored.
      await p.evaluateOnNewDocument(
        (l: string, a: Record<string, unknown>) => {
          if (sessionStorage.getItem("velquora.prueba.sembrada")) return;
          sessionStorage.setItem("velquora.prueba.sembrada", "1");
          localStorage.setItem("velquora.settings", JSON.stringify({ ...a, language: l }));
        },
        idioma,
        ajustes,
      );
      if (reloj !== undefined) await p.evaluateOnNewDocument(fijarReloj, reloj);
      await p.goto(base.urlPagina);
      await p.waitForSelector("[data-prueba=barra-lateral]");
      const { token, user } = JSON.parse(sesion) as { token: string; user: { id: string } };
      return { p, email, password, token, usuarioId: user.id };
    },
    async cerrarVentanas() {
      ventanas.length = 0;
      for (const c of contextos.splice(0)) await c.close().catch(() => {});
    },
    async describirVentanas() {
      const partes = [];
      for (const [i, { p, oido }] of ventanas.entries()) {
        const muestra = await leerOColgada(p, () =>
          p.evaluate(loQueMuestra).catch((e: unknown) => `(no se pudo leer: ${String(e)})`),
        );
        partes.push(`ventana ${i + 1}: ${muestra}`, ...oido.map((l) => `  ${l}`));
      }
      return partes.join("\n");
    },
  };
  return entorno;
}

/**
 * The games environment for the tests of one file: started before them, its windows closed after each
 * test and stopped after the last.
 */
/** `conPestanas`: the full browser, whose pages can be hidden behind another tab. */
export function usarEntornoJuegos(opciones: { conPestanas?: boolean } = {}): EntornoJuegos {
  let actual: EntornoJuegos | undefined;
  beforeAll(async () => {
    actual = await crearEntornoJuegos(opciones);
  }, 60_000);
  // Thrown rather than logged: the failure's own report, the part of a long run's output that is kept, carries it.
  afterEach(async ({ task }) => {
    const descripcion = task.result?.state === "fail" && actual ? await actual.describirVentanas() : null;
    await actual?.cerrarVentanas();
    if (descripcion !== null) throw new Error(`Lo que mostraban las ventanas al fallar:\n${descripcion}`);
  });
  afterAll(() => actual?.cerrar());
  const listo = () => {
    if (!actual) throw new Error("el entorno de juegos no arrancó");
    return actual;
  };
  return {
    get navegador() {
      return listo().navegador;
    },
    get plataforma() {
      return listo().plataforma;
    },
    get urlPagina() {
      return listo().urlPagina;
    },
    get shell() {
      return listo().shell;
    },
    abrir: (o) => listo().abrir(o),
    cerrarVentanas: () => listo().cerrarVentanas(),
    describirVentanas: () => listo().describirVentanas(),
    cerrar: () => listo().cerrar(),
  };
}
