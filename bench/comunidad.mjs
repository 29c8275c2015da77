// The Community page against the store page, in the same run: the built page in Debian's Chromium over the
// local platform, a small shell put into the page, one signed-in reader with friends.
//   (cd webui && npx vite build) && node bench/comunidad.mjs
// Two measures, each against entering the store in the same rounds, timed from a click to the frame after
// the content is drawn:
// - the Community page as a sign-in leaves it (heading, tab bar and the News tab's front page), entered from
//   the Library like the store (a grid of titles);
// - a thread of 500 replies, from the click on its row in the forum to its first page of posts (the page
//   shows the server's page size, so the 500 replies come in pages and the first is what is drawn);
// - the same thread's next pages, one per round: posts the page has not drawn before.
// The first visit of each page brings its code and data; the rounds measure the opening itself.
// Goal: each at most 1.2 times the store.
import { iniciarPlataforma } from "../demo/servidor.mjs";
import {
  abrirChromium,
  abrirPagina,
  iniciarSesion,
  servirPagina,
  serviciosDe,
} from "./lib/paginaChromium.mjs";

const RONDAS = 25;
const AMIGOS = 20;
const HILO = "hilo-largo";

const sel = (prueba) => `[data-prueba="${prueba}"]`;

const plataforma = await iniciarPlataforma({ pruebas: true });
const { control } = plataforma;
control.crearUsuario({
  username: "lectora",
  email: "lectora@bench.test",
  password: "clave-lectora-1",
});
for (let i = 0; i < AMIGOS; i++) {
  const email = `amigo${i}@bench.test`;
  control.crearUsuario({
    username: `amigo${String(i).padStart(2, "0")}`,
    email,
    password: "clave-amigo-1",
  });
  control.hacerAmigos("lectora@bench.test", email);
}

const servidor = await servirPagina();
const url = `http://127.0.0.1:${servidor.address().port}/`;
const { navegador, cerrar } = await abrirChromium();
const servicios = serviciosDe(plataforma);

const PRIMER_POST = `${sel("publicaciones")} article`;
const PRIMERA_TARJETA = '[data-prueba^="tienda-juego-"]';
const TIENDA = `${sel("tienda-rejilla")} ${sel("tienda-titulo")}`;

/**
 * In the page: clicks `boton` (after `antes`, once that click's page is shown), waits until every selector of
 * `listos` matches, and answers the time to the frame after it, and how much of it went by waiting on the
 * platform (from the first request the click made to the last answer).
 */
function medirEnPagina(boton, listos, antes) {
  return new Promise((fin) => {
    const medir = () => {
      performance.clearResourceTimings();
      const t = performance.now();
      document.querySelector(boton).click();
      const terminar = () => {
        const fin_ = performance.now();
        const pedidos = performance
          .getEntriesByType("resource")
          .filter(
            (e) =>
              e.initiatorType === "fetch" &&
              e.startTime >= t &&
              e.responseEnd <= fin_,
          );
        const espera = pedidos.length
          ? Math.max(...pedidos.map((e) => e.responseEnd)) -
            Math.min(...pedidos.map((e) => e.startTime))
          : 0;
        fin({ ms: fin_ - t, espera });
      };
      const mirar = () => {
        if (listos.every((s) => document.querySelector(s)))
          requestAnimationFrame(terminar);
        else requestAnimationFrame(mirar);
      };
      mirar();
    };
    if (!antes) return medir();
    document.querySelector(antes).click();
    requestAnimationFrame(() => requestAnimationFrame(medir));
  });
}

async function ir(p, boton, listo) {
  await p.click(boton);
  await p.waitForSelector(listo, { timeout: 30_000 });
}

const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
const minimo = (l) => Math.min(...l);

function informar(nombre, medidas, tiendas) {
  const medida = medidas.map((m) => m.ms);
  const tienda = tiendas.map((m) => m.ms);
  const m = { medida: mediana(medida), tienda: mediana(tienda) };
  const razon = m.medida / m.tienda;
  console.log(
    `${nombre}: ${m.medida.toFixed(1)} ms (min ${minimo(medida).toFixed(1)}), store ${m.tienda.toFixed(1)} ms (min ${minimo(tienda).toFixed(1)}); medians of ${medida.length} and ${tienda.length}`,
  );
  console.log(
    `  ratio ${razon.toFixed(2)} (min/min ${(minimo(medida) / minimo(tienda)).toFixed(2)}; goal at most 1.2): ${razon <= 1.2 ? "met" : "NOT met"}`,
  );
  const espera = (l) => mediana(l.map((m) => m.espera)).toFixed(1);
  const sin = (l) => mediana(l.map((m) => m.ms - m.espera));
  console.log(
    `  waiting on the platform: median ${espera(medidas)} ms against the store's ${espera(tiendas)} ms; without it, ratio ${(sin(medidas) / sin(tiendas)).toFixed(2)}`,
  );
}

try {
  const sesion = await iniciarSesion(
    plataforma,
    "lectora@bench.test",
    "clave-lectora-1",
  );
  const contexto = await navegador.createBrowserContext();
  const p = await abrirPagina(contexto, url, sesion, servicios);
  // The sign-in lands on the Community page's News tab.
  await p.waitForSelector(`${sel("noticias-frente")} [data-prueba^="nota-"]`, {
    timeout: 30_000,
  });
  await ir(p, sel("seccion-tienda"), PRIMERA_TARJETA);

  const entrar = { comunidad: [], tienda: [] };
  for (let i = 0; i < RONDAS; i++) {
    entrar.tienda.push(
      await p.evaluate(
        medirEnPagina,
        sel("seccion-tienda"),
        [TIENDA],
        sel("seccion-biblioteca"),
      ),
    );
    entrar.comunidad.push(
      await p.evaluate(
        medirEnPagina,
        sel("seccion-comunidad"),
        [".fo-pestanas", `${sel("noticias-frente")} [data-prueba^="nota-"]`],
        sel("seccion-biblioteca"),
      ),
    );
  }

  await ir(p, sel("pestana-foros"), sel("foro-velquora"));
  await ir(p, sel("foro-velquora"), sel(`hilo-${HILO}`));
  await ir(p, sel(`hilo-${HILO}`), PRIMER_POST);
  await ir(p, sel("volver-foro"), sel(`hilo-${HILO}`));
  const hilo = { hilo: [], tienda: [] };
  for (let i = 0; i < RONDAS; i++) {
    hilo.hilo.push(
      await p.evaluate(medirEnPagina, sel(`hilo-${HILO}`), [PRIMER_POST]),
    );
    await ir(p, sel("volver-foro"), sel(`hilo-${HILO}`));
    hilo.tienda.push(
      await p.evaluate(
        medirEnPagina,
        sel("seccion-tienda"),
        [PRIMERA_TARJETA],
        sel("seccion-biblioteca"),
      ),
    );
    await ir(p, sel("seccion-comunidad"), sel(`hilo-${HILO}`));
  }
  // The next pages of the thread, one after another (leaving the thread starts it again at its first page):
  // posts never drawn before, so nothing of theirs is kept yet. Against every store round of this run.
  await ir(p, sel(`hilo-${HILO}`), PRIMER_POST);
  const siguientes = [];
  for (let i = 0; i < RONDAS; i++) {
    const primero = await p.$eval(PRIMER_POST, (a) => a.dataset.prueba);
    siguientes.push(
      await p.evaluate(medirEnPagina, sel("pagina-siguiente"), [
        `${sel("publicaciones")} article:first-child:not([data-prueba="${primero}"])`,
      ]),
    );
  }
  const paginas = await p.evaluate(
    () => document.querySelector('[data-prueba="pagina-actual"]')?.textContent,
  );
  informar(
    "Community page after sign-in (News)",
    entrar.comunidad,
    entrar.tienda,
  );
  informar("thread of 500 replies, first page", hilo.hilo, hilo.tienda);
  informar(
    "the same thread, its next page (posts not drawn before)",
    siguientes,
    [...entrar.tienda, ...hilo.tienda],
  );
  if (paginas) console.log(`(the thread's pager read ${paginas})`);
} finally {
  await cerrar();
  servidor.close();
  await plataforma.detener();
}
