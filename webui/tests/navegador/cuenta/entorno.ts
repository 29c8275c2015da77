// The account flows in Chromium: the built page served on the loopback, the local platform, and a
// stand-in for the shell whose secure store lives here in Node, so it outlives a page restart and is
// shared by every window of one test.
import type { Page } from "puppeteer-core";
import { LLAVERO_EN_ESPERA } from "../../../src/nucleo/contrato";
import { abrirConPlataforma, RESPUESTAS_CON_PLATAFORMA, type ConPlataforma } from "../entorno";
import { fallaShell } from "../../shellFalso";
import { crearShellEnPaginas, serviciosDe } from "../shellEnPagina";

const NO_RESPONDE = "El almacén seguro no responde";

/** The shell as the page sees it: the secure store, the pass check and page events between windows. */
export function crearShellCuenta() {
  const seguro = new Map<string, string>();
  // `llavero`: the keyring gives no key, as the shell remembers once its unlock prompt went unanswered.
  const fallos = { leer: new Set<string>(), guardar: new Set<string>(), llavero: false, reintentos: 0 };
  const shell = crearShellEnPaginas({
    ...RESPUESTAS_CON_PLATAFORMA,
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
    sistema_actual: () => "linux-x64",
  });
  return { ...shell, seguro, fallos };
}

export interface Entorno extends ConPlataforma {
  shell: ReturnType<typeof crearShellCuenta>;
  /** A new window of the launcher (a fresh page over the same shell and platform). */
  abrir(ventana?: "main" | "overlay"): Promise<Page>;
}

export async function crearEntorno(): Promise<Entorno> {
  const base = await abrirConPlataforma();
  const shell = crearShellCuenta();
  return {
    ...base,
    shell,
    async abrir(ventana = "main") {
      const p = await base.navegador.newPage();
      await shell.preparar(p, serviciosDe(base.plataforma.direcciones), ventana);
      await p.goto(ventana === "overlay" ? `${base.urlPagina}#overlay` : base.urlPagina);
      return p;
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
