// The windows of the community flows: signed-in users made friends on the local platform, each seeing the
// others in its open friends panel, and the screen sizes every screen is shot at in both languages.
import type { Page } from "puppeteer-core";
import { pulsar } from "../entorno";
import type { EntornoJuegos } from "../juegos/entorno";

export type Ventana = Awaited<ReturnType<EntornoJuegos["abrir"]>>;
type Opciones = Parameters<EntornoJuegos["abrir"]>[0];

const sel = (prueba: string) => `[data-prueba="${prueba}"]`;

/** Opens the friends panel unless it is open already. */
export async function abrirPanelAmigos(p: Page) {
  if (await p.$(sel("panel-amigos"))) return;
  await pulsar(p, "boton-amigos");
  await p.waitForSelector(sel("panel-amigos"));
}

/** Friends on the platform, each seeing every other one's row in its open panel. */
export async function hacerseAmigos(entorno: EntornoJuegos, ...vs: Ventana[]) {
  for (const v of vs) await abrirPanelAmigos(v.p);
  for (let i = 0; i < vs.length; i++) {
    for (let j = i + 1; j < vs.length; j++) entorno.plataforma.control.hacerAmigos(vs[i].email, vs[j].email);
  }
  for (const v of vs) {
    for (const otro of vs) if (otro !== v) await v.p.waitForSelector(sel(`amigo-${otro.usuarioId}`));
  }
}

/** Two users' windows, in this order, already friends. */
export async function dosAmigos(entorno: EntornoJuegos, a?: Opciones, b?: Opciones): Promise<[Ventana, Ventana]> {
  const ana = await entorno.abrir(a);
  const beto = await entorno.abrir(b);
  await hacerseAmigos(entorno, ana, beto);
  return [ana, beto];
}

/** Two users' windows, in this order, friends on the platform before either opens its friends panel. */
export async function amigosDesdeAntes(
  entorno: EntornoJuegos,
  a?: Opciones,
  b?: Opciones,
): Promise<[Ventana, Ventana]> {
  const uno = await entorno.abrir(a);
  const otro = await entorno.abrir(b);
  entorno.plataforma.control.hacerAmigos(uno.email, otro.email);
  return [uno, otro];
}

/** Each language at the large and the small window size. */
export const PANTALLAS = [
  ["es", 1280, 800],
  ["en", 1280, 800],
  ["es", 900, 700],
  ["en", 900, 700],
] as const;
