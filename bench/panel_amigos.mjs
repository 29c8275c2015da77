// Opening the friends panel with 500 friends against opening it with 10, in the same run: the built page
// in Debian's Chromium over the local platform, a small shell put into the page, two users side by side.
// The time runs from the click on the friends button to the frame after the list is drawn.
//   (cd webui && npx vite build) && node bench/panel_amigos.mjs
// Goal: the 500-friend panel at most 1.5 times the 10-friend one.
import { iniciarPlataforma } from "../demo/servidor.mjs";
import {
  abrirChromium,
  abrirPagina,
  iniciarSesion,
  servirPagina,
  serviciosDe,
} from "./lib/paginaChromium.mjs";

const RONDAS = 15;
const MUCHOS = 500;
const POCOS = 10;

const plataforma = await iniciarPlataforma({ pruebas: true });
const { control } = plataforma;
for (const [quien, n] of [
  ["muchos", MUCHOS],
  ["pocos", POCOS],
]) {
  control.crearUsuario({
    username: quien,
    email: `${quien}@bench.test`,
    password: `clave-${quien}-1`,
  });
  for (let i = 0; i < n; i++) {
    const email = `${quien}${i}@bench.test`;
    control.crearUsuario({
      username: `${quien}${String(i).padStart(3, "0")}`,
      email,
      password: "clave-amigo-1",
    });
    control.hacerAmigos(`${quien}@bench.test`, email);
  }
}

const servidor = await servirPagina();
const url = `http://127.0.0.1:${servidor.address().port}/`;
const { navegador, cerrar } = await abrirChromium();
const servicios = serviciosDe(plataforma);

async function abrir(quien, n) {
  const sesion = await iniciarSesion(
    plataforma,
    `${quien}@bench.test`,
    `clave-${quien}-1`,
  );
  const contexto = await navegador.createBrowserContext();
  const p = await abrirPagina(contexto, url, sesion, servicios);
  await p.waitForSelector('[data-prueba="boton-amigos"]', { timeout: 30_000 });
  // The first opening brings the panel's code; the rounds measure the opening itself.
  await p.click('[data-prueba="boton-amigos"]');
  await p.evaluate(`window.__listaDibujada = ${listaDibujada.toString()}`);
  await p.waitForFunction(listaDibujada, { timeout: 30_000 }, n);
  await p.click('[data-prueba="boton-amigos"]');
  return p;
}

/** The list of all n friends is in, with its first rows. */
function listaDibujada(n) {
  const lista = document.querySelector('[data-prueba="lista-amigos"]');
  return (
    lista?.getAttribute("data-cuantos") === String(n) &&
    lista.querySelector('[data-prueba^="amigo-"]') !== null
  );
}

const medir = (p, n) =>
  p.evaluate(
    (n) =>
      new Promise((listo) => {
        const boton = document.querySelector('[data-prueba="boton-amigos"]');
        const t = performance.now();
        boton.click();
        const mirar = () => {
          if (window.__listaDibujada(n)) {
            requestAnimationFrame(() => {
              const ms = performance.now() - t;
              boton.click();
              requestAnimationFrame(() => listo(ms));
            });
          } else requestAnimationFrame(mirar);
        };
        mirar();
      }),
    n,
  );

try {
  const muchos = await abrir("muchos", MUCHOS);
  const pocos = await abrir("pocos", POCOS);
  const tiempos = { muchos: [], pocos: [] };
  for (let i = 0; i < RONDAS; i++) {
    tiempos.pocos.push(await medir(pocos, POCOS));
    tiempos.muchos.push(await medir(muchos, MUCHOS));
  }
  const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
  const m = { muchos: mediana(tiempos.muchos), pocos: mediana(tiempos.pocos) };
  const razon = m.muchos / m.pocos;
  console.log(
    `panel with ${POCOS} friends: ${m.pocos.toFixed(1)} ms (median of ${RONDAS})`,
  );
  console.log(
    `panel with ${MUCHOS} friends: ${m.muchos.toFixed(1)} ms (median of ${RONDAS})`,
  );
  console.log(
    `ratio ${razon.toFixed(2)} (goal at most 1.5): ${razon <= 1.5 ? "met" : "NOT met"}`,
  );
} finally {
  await cerrar();
  servidor.close();
  await plataforma.detener();
}
