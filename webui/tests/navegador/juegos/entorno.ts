// The games flows in Chromium: the built page on the loopback, the local platform (catalogue, library,
// signed plans), and a shell kept here in Node whose installs answer when the test says so, as the real
// one does: a pause or cancel request makes the running install answer "paused" or "cancelled".
import { mkdir } from "node:fs/promises";
import { resolve } from "node:path";
import puppeteer, { type Browser, type Page } from "puppeteer-core";
import { versionLanzador } from "../../../versionLanzador.mjs";
import { servirPagina } from "../servidor";
import {
  clavePublicaConfigurada,
  iniciarPlataforma,
  verificarPase,
  type Plataforma,
} from "../../../../tests/platform/servidor.mjs";
import { CARPETA_APP } from "../construir";

const CHROMIUM = process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium";
export const CAPTURAS = resolve(import.meta.dirname, "../../../test-results/capturas");

export interface Instalacion {
  args: { id: string; files: { path: string; url: string }[]; dest: string; limitBps: number };
  responder(valor: string): void;
  fallar(texto: string): void;
  terminada: boolean;
}

type Respuesta = { valor: unknown } | { error: string };

/** The shell of the games area, kept in Node. */
export function crearShellJuegos() {
  const seguro = new Map<string, string>();
  const instalados: Record<string, unknown>[] = [];
  const instalaciones: Instalacion[] = [];
  const llamadas: { nombre: string; args: Record<string, unknown> }[] = [];
  const paginas = new Set<Page>();
  const opciones = { malos: [] as string[], pausaLenta: false };

  function entregar(evento: string, carga: unknown) {
    for (const p of paginas) {
      void p
        .evaluate(
          (e, c) => (window as unknown as { __vqEntregar(e: string, c: unknown): void }).__vqEntregar(e, c),
          evento,
          carga,
        )
        .catch(() => {});
    }
  }

  const enCurso = (id: string) => instalaciones.find((i) => i.args.id === id && !i.terminada);

  function invocar(nombre: string, args: Record<string, unknown>): Respuesta | Promise<Respuesta> {
    llamadas.push({ nombre, args });
    switch (nombre) {
      case "seguro_leer":
        return { valor: seguro.get(String(args.nombre)) ?? null };
      case "seguro_guardar":
        seguro.set(String(args.nombre), String(args.valor));
        return { valor: null };
      case "seguro_borrar":
        seguro.delete(String(args.nombre));
        return { valor: null };
      case "pase_verificar":
        return { valor: verificarPase(String(args.pase), clavePublicaConfigurada()) };
      case "sistema_actual":
        return { valor: "linux-x64" };
      case "plugin:app|version":
        return { valor: versionLanzador() };
      case "plugin:window|is_visible":
        return { valor: true };
      case "plugin:window|is_maximized":
        return { valor: false };
      case "plugin:path|join":
        return { valor: (args.partes as string[]).join("/") };
      case "plugin:path|resolve_directory":
        return { valor: `/casa/${String(args.directorio)}` };
      case "plugin:event|emit":
        setTimeout(() => entregar(String(args.evento), args.carga ?? null), 0);
        return { valor: null };
      case "default_install_dir":
        return { valor: "/juegos" };
      case "get_installed":
        return { valor: instalados };
      case "save_installed": {
        const e = args.entry as Record<string, unknown>;
        const i = instalados.findIndex((x) => x.gameId === e.gameId);
        if (i >= 0) instalados.splice(i, 1);
        instalados.push(e);
        return { valor: null };
      }
      case "remove_installed": {
        const i = instalados.findIndex((x) => x.gameId === args.gameId);
        if (i >= 0) instalados.splice(i, 1);
        return { valor: null };
      }
      case "install_files":
        return new Promise((listo) => {
          const i: Instalacion = {
            args: args as Instalacion["args"],
            terminada: false,
            responder: (valor) => {
              i.terminada = true;
              listo({ valor });
            },
            fallar: (texto) => {
              i.terminada = true;
              listo({ error: texto });
            },
          };
          instalaciones.push(i);
        });
      case "pause_download":
      case "cancel_download": {
        const i = enCurso(String(args.id));
        const fin = nombre === "pause_download" ? "paused" : "cancelled";
        if (i) setTimeout(() => !i.terminada && i.responder(fin), opciones.pausaLenta ? 1_500 : 50);
        return { valor: null };
      }
      case "verificar_instalacion":
        return { valor: opciones.malos };
      case "tamano_instalacion":
        return { valor: 12_345_678 };
      case "launch_game":
        return { valor: 4242 };
      case "pedido_jugar":
        return { valor: null };
      case "finalizar_instalacion":
      case "delete_partial_install":
      case "abrir_carpeta":
      case "overlay_juego_iniciado":
      case "overlay_juego_cerrado":
      case "canal_responder":
      case "bandeja_estado":
      case "bandeja_no_leidos":
      case "preferencias_bandeja":
      case "overlay_configurar":
      case "capturas_configurar":
        return { valor: null };
      default:
        return nombre.startsWith("plugin:window|") ? { valor: null } : { error: `Command ${nombre} not found` };
    }
  }

  async function preparar(pagina: Page, servicios: Record<string, string>) {
    paginas.add(pagina);
    pagina.once("close", () => paginas.delete(pagina));
    await pagina.exposeFunction("__vqInvocar", (nombre: string, args: Record<string, unknown>) =>
      invocar(nombre, args ?? {}),
    );
    await pagina.evaluateOnNewDocument(
      (servicios, version) => {
        type Oyente = { evento: string; fn: (e: { event: string; payload: unknown }) => void };
        const oyentes = new Set<Oyente>();
        const w = window as unknown as Record<string, unknown>;
        w.__vqEntregar = (evento: string, carga: unknown) => {
          for (const o of [...oyentes]) if (o.evento === evento) o.fn({ event: evento, payload: carga });
        };
        const invocarNodo = w.__vqInvocar as (n: string, a: unknown) => Promise<{ valor?: unknown; error?: string }>;
        w.__VELQUORA_INTERNALS__ = {
          invoke: async (nombre: string, args?: unknown) => {
            const r = await invocarNodo(nombre, args ?? {});
            if (r.error !== undefined) throw r.error;
            return r.valor;
          },
          listen: async (evento: string, fn: Oyente["fn"]) => {
            const oyente = { evento, fn };
            oyentes.add(oyente);
            return () => void oyentes.delete(oyente);
          },
          servicios: { ...servicios, portal: "", medios: "", actualizaciones: "", web: "https://velquoragames.com" },
          version,
          ventana: "main",
        };
      },
      servicios,
      versionLanzador(),
    );
  }

  return {
    seguro,
    instalados,
    instalaciones,
    llamadas,
    opciones,
    preparar,
    entregar,
    de: (nombre: string) => llamadas.filter((l) => l.nombre === nombre).map((l) => l.args),
  };
}

export interface EntornoJuegos {
  navegador: Browser;
  plataforma: Plataforma;
  shell: ReturnType<typeof crearShellJuegos>;
  /** A signed-in main window over a fresh shell; `email` owns `poseidos`. */
  abrir(o?: {
    idioma?: "es" | "en";
    poseidos?: string[];
    ancho?: number;
    alto?: number;
  }): Promise<{ p: Page; email: string; token: string; usuarioId: string }>;
  /** Closes the windows opened so far (each keeps renewing and reconnecting otherwise). */
  cerrarVentanas(): Promise<void>;
  cerrar(): Promise<void>;
}

let cuentas = 0;

export async function crearEntornoJuegos(): Promise<EntornoJuegos> {
  await mkdir(CAPTURAS, { recursive: true });
  const plataforma = await iniciarPlataforma({ pruebas: true });
  const [pagina, navegador] = await Promise.all([
    servirPagina(CARPETA_APP, [plataforma.direcciones.api, plataforma.direcciones.tiempoReal]),
    puppeteer.launch({
      executablePath: CHROMIUM,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--no-first-run",
        "--font-render-hinting=none",
      ],
    }),
  ]);
  const contextos: { close(): Promise<void> }[] = [];
  const entorno: EntornoJuegos = {
    navegador,
    plataforma,
    shell: crearShellJuegos(),
    async abrir({ idioma = "es", poseidos = [], ancho = 1280, alto = 800 } = {}) {
      cuentas += 1;
      const email = `jugador${cuentas}@juegos.test`;
      const password = `clave-${cuentas}-segura`;
      plataforma.control.crearUsuario({ username: `jugador${cuentas}`, email, password });
      for (const slug of poseidos) plataforma.control.poseer(email, slug);
      const r = await fetch(`${plataforma.direcciones.api}/auth/login`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, password }),
      });
      entorno.shell = crearShellJuegos();
      const sesion = await r.text();
      entorno.shell.seguro.set("sesion", sesion);
      const contexto = await navegador.createBrowserContext();
      contextos.push(contexto);
      const p = await contexto.newPage();
      p.setDefaultTimeout(10_000);
      await p.setViewport({ width: ancho, height: alto });
      await entorno.shell.preparar(p, { ...plataforma.direcciones });
      await p.evaluateOnNewDocument((l: string) => {
        localStorage.setItem("velquora.settings", JSON.stringify({ language: l }));
      }, idioma);
      await p.goto(pagina.url);
      await p.waitForSelector(".sidebar");
      const { token, user } = JSON.parse(sesion) as { token: string; user: { id: string } };
      return { p, email, token, usuarioId: user.id };
    },
    async cerrarVentanas() {
      for (const c of contextos.splice(0)) await c.close().catch(() => {});
    },
    async cerrar() {
      await navegador.close();
      await plataforma.detener();
      pagina.servidor.close();
    },
  };
  return entorno;
}

/** Clicks the button whose text is exactly the given one. */
export async function pulsar(p: Page, texto: string) {
  const boton = await p.waitForSelector(`::-p-xpath(//button[normalize-space(.)=${JSON.stringify(texto)}])`);
  await boton!.click();
}

export const textoDe = (p: Page, selector: string) =>
  p.waitForSelector(selector).then(() => p.$eval(selector, (el) => el.textContent?.trim() ?? ""));

export async function esperarQue<T>(leer: () => T | Promise<T>, cumple: (v: T) => boolean, ms = 10_000): Promise<T> {
  const fin = Date.now() + ms;
  for (;;) {
    const v = await leer();
    if (cumple(v)) return v;
    if (Date.now() > fin) throw new Error(`no se cumplió a tiempo; último valor: ${JSON.stringify(v)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export async function capturar(p: Page, nombre: string) {
  await p.evaluate(() => document.fonts.ready);
  await new Promise((r) => setTimeout(r, 250));
  await p.screenshot({ path: resolve(CAPTURAS, `${nombre}.png`) as `${string}.png` });
}
