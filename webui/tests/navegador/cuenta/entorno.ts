// The account flows in Chromium: the built page served on the loopback, the local platform, and a
// stand-in for the shell whose secure store lives here in Node, so it outlives a page restart and is
// shared by every window of one test.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import puppeteer, { type Browser, type Page } from "puppeteer-core";
import { versionLanzador } from "../../../versionLanzador.mjs";
import { servirPagina } from "../servidor";
import {
  clavePublicaConfigurada,
  iniciarPlataforma,
  verificarPase,
  type Plataforma,
} from "../../../../tests/platform/servidor.mjs";
import { build } from "vite";

const CHROMIUM = process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium";

type Respuesta = { valor: unknown } | { error: string };

/** The shell as the page sees it: the secure store, the pass check and page events between windows. */
export function crearShellFalso() {
  const seguro = new Map<string, string>();
  const fallos = { leer: new Set<string>(), guardar: new Set<string>() };
  const paginas = new Set<Page>();
  const llamadas: { nombre: string; args: Record<string, unknown> }[] = [];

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

  function invocar(nombre: string, args: Record<string, unknown>): Respuesta {
    llamadas.push({ nombre, args });
    const n = String(args.nombre ?? "");
    const noResponde = { error: "El almacén seguro no responde" };
    switch (nombre) {
      case "seguro_leer":
        return fallos.leer.has(n) ? noResponde : { valor: seguro.get(n) ?? null };
      case "seguro_guardar":
        if (fallos.guardar.has(n)) return noResponde;
        seguro.set(n, String(args.valor));
        return { valor: null };
      case "seguro_borrar":
        if (fallos.guardar.has(n)) return noResponde;
        seguro.delete(n);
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
      case "plugin:event|emit":
        setTimeout(() => entregar(String(args.evento), args.carga ?? null), 0);
        return { valor: null };
      case "bandeja_estado":
      case "bandeja_no_leidos":
      case "preferencias_bandeja":
        return { valor: null };
      default:
        return nombre.startsWith("plugin:window|") ? { valor: null } : { error: `Command ${nombre} not found` };
    }
  }

  async function preparar(pagina: Page, servicios: Record<string, string>, ventana: "main" | "overlay") {
    paginas.add(pagina);
    pagina.once("close", () => paginas.delete(pagina));
    await pagina.exposeFunction("__vqInvocar", (nombre: string, args: Record<string, unknown>) =>
      invocar(nombre, args ?? {}),
    );
    await pagina.evaluateOnNewDocument(
      (servicios, ventana, version) => {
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
          ventana,
        };
      },
      servicios,
      ventana,
      versionLanzador(),
    );
  }

  return { seguro, fallos, llamadas, preparar };
}

export interface Entorno {
  navegador: Browser;
  plataforma: Plataforma;
  urlPagina: string;
  shell: ReturnType<typeof crearShellFalso>;
  /** A new window of the launcher (a fresh page over the same shell and platform). */
  abrir(ventana?: "main" | "overlay"): Promise<Page>;
  cerrar(): Promise<void>;
}

export async function crearEntorno(): Promise<Entorno> {
  const carpeta = mkdtempSync(join(tmpdir(), "velquora-cuenta-"));
  const perfil = join(carpeta, "perfil");
  // The page as shipped, built into this run's own folder.
  const copia = join(carpeta, "pagina");
  const raiz = resolve(import.meta.dirname, "../../..");
  await build({ configFile: join(raiz, "vite.config.ts"), root: raiz, logLevel: "warn", build: { outDir: copia } });
  const plataforma = await iniciarPlataforma({ pruebas: true });
  const [pagina, navegador] = await Promise.all([
    servirPagina(copia, [plataforma.direcciones.api, plataforma.direcciones.tiempoReal]),
    puppeteer.launch({
      executablePath: CHROMIUM,
      userDataDir: perfil,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--no-first-run",
      ],
    }),
  ]);
  const shell = crearShellFalso();
  return {
    navegador,
    plataforma,
    urlPagina: pagina.url,
    shell,
    async abrir(ventana = "main") {
      const p = await navegador.newPage();
      await shell.preparar(p, { ...plataforma.direcciones }, ventana);
      await p.goto(ventana === "overlay" ? `${pagina.url}#overlay` : pagina.url);
      return p;
    },
    async cerrar() {
      await navegador.close();
      await plataforma.detener();
      pagina.servidor.close();
      rmSync(carpeta, { recursive: true, force: true });
    },
  };
}

/** Types into a field found by its name, after clearing it. */
export async function escribir(p: Page, nombre: string, texto: string) {
  const selector = `input[name="${nombre}"]`;
  await p.waitForSelector(selector);
  await p.$eval(selector, (el) => ((el as HTMLInputElement).value = ""));
  await p.type(selector, texto);
}

/** Clicks the button whose text is exactly the given one. */
export async function pulsar(p: Page, texto: string) {
  const boton = await p.waitForSelector(`::-p-xpath(//button[normalize-space(.)=${JSON.stringify(texto)}])`);
  await boton!.click();
}

export const textoDe = (p: Page, selector: string) =>
  p.waitForSelector(selector).then(() => p.$eval(selector, (el) => el.textContent ?? ""));
