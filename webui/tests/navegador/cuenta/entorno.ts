import { versionLanzador } from "../../../versionLanzador.mjs";
// The account flows in Chromium: the built page served on the loopback, the local platform, and a
// stand-in for the shell whose secure store lives here in Node, so it outlives a page restart and is
// shared by every window of one test.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import puppeteer, { type Browser, type Page } from "puppeteer-core";
import { LLAVERO_EN_ESPERA, type VerificacionPase } from "../../../src/nucleo/contrato";
import { fallaShell, nulos } from "../../shellFalso";
import { servirPagina } from "../servidor";
import { crearShellEnPaginas, serviciosDe, VENTANA_QUE_ACTUA } from "../shellEnPagina";
import {
  clavePublicaConfigurada,
  iniciarPlataforma,
  verificarPase,
  type Plataforma,
} from "../../../../tests/platform/servidor.mjs";
import { build } from "vite";

const CHROMIUM = process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium";

const NO_RESPONDE = "El almacén seguro no responde";

/** The shell as the page sees it: the secure store, the pass check and page events between windows. */
export function crearShellCuenta() {
  const seguro = new Map<string, string>();
  // `llavero`: the keyring gives no key, as the shell remembers once its unlock prompt went unanswered.
  const fallos = { leer: new Set<string>(), guardar: new Set<string>(), llavero: false, reintentos: 0 };
  const shell = crearShellEnPaginas({
    seguro_leer: ({ nombre }) => {
      if (fallos.leer.has(nombre)) throw NO_RESPONDE;
      if (fallos.llavero && seguro.has(nombre)) throw fallaShell("espera", LLAVERO_EN_ESPERA);
      return seguro.get(nombre) ?? null;
    },
    seguro_guardar: ({ nombre, valor }) => {
      if (fallos.guardar.has(nombre)) throw NO_RESPONDE;
      if (fallos.llavero) throw fallaShell("espera", LLAVERO_EN_ESPERA);
      seguro.set(nombre, valor);
      return null;
    },
    seguro_reintentar: () => {
      fallos.reintentos += 1;
      return fallos.llavero ? { protegido: false, esperando: true } : { protegido: true };
    },
    seguro_borrar: ({ nombre }) => {
      if (fallos.guardar.has(nombre)) throw NO_RESPONDE;
      seguro.delete(nombre);
      return null;
    },
    // The platform's helper answers what the shell does, typed more loosely.
    pase_verificar: ({ pase }) => verificarPase(pase, clavePublicaConfigurada()) as VerificacionPase,
    sistema_actual: () => "linux-x64",
    "plugin:app|version": () => versionLanzador(),
    "plugin:window|is_visible": () => true,
    "plugin:window|is_maximized": () => false,
    ...VENTANA_QUE_ACTUA,
    ...nulos("bandeja_estado", "bandeja_no_leidos", "preferencias_bandeja"),
  });
  return { ...shell, seguro, fallos };
}

export interface Entorno {
  navegador: Browser;
  plataforma: Plataforma;
  urlPagina: string;
  shell: ReturnType<typeof crearShellCuenta>;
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
  const shell = crearShellCuenta();
  return {
    navegador,
    plataforma,
    urlPagina: pagina.url,
    shell,
    async abrir(ventana = "main") {
      const p = await navegador.newPage();
      await shell.preparar(p, serviciosDe(plataforma.direcciones), ventana);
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

export { pulsar } from "../entorno";

export const textoDe = (p: Page, selector: string) =>
  p.waitForSelector(selector).then(() => p.$eval(selector, (el) => el.textContent ?? ""));
