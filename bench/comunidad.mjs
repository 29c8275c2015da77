// The Community page against the store page, in the same run: the built page in Debian's Chromium over the
// local platform, a small shell put into the page.
//   (cd webui && npx vite build) && node bench/comunidad.mjs
// A thread of 500 replies: the time from the click on its row in the forum to the frame after its first
// page of posts is drawn, against the click on the store to the frame after its first cards are drawn. The
// page shows the server's page size, so the 500 replies come in pages and the first is what is drawn.
// Goal: the thread at most 1.2 times the store.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { iniciarPlataforma } from "../tests/platform/servidor.mjs";
import {
  iniciarSesion,
  puppeteer,
  servirPagina,
  shellEnPagina,
} from "./lib/paginaChromium.mjs";

const RONDAS = 15;
const HILO = "hilo-largo";

const sel = (prueba) => `[data-prueba="${prueba}"]`;

const plataforma = await iniciarPlataforma({ pruebas: true });
plataforma.control.crearUsuario({
  username: "lectora",
  email: "lectora@bench.test",
  password: "clave-lectora-1",
});

const servidor = await servirPagina();
const url = `http://127.0.0.1:${servidor.address().port}/`;
const perfil = await mkdtemp(join(tmpdir(), "velquora-bench-"));
const navegador = await puppeteer.launch({
  executablePath: process.env.VELQUORA_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  userDataDir: perfil,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
});

const servicios = {
  api: plataforma.direcciones.api,
  tiempoReal: plataforma.direcciones.tiempoReal,
  portal: "",
  medios: "",
  actualizaciones: "",
  web: "https://velquoragames.com",
};

/**
 * In the page: clicks the element, waits until `listo` holds, and answers the time to the frame after it.
 * `listo` is a selector that must match.
 */
function medirEnPagina(boton, listo) {
  return new Promise((fin) => {
    const t = performance.now();
    document.querySelector(boton).click();
    const mirar = () => {
      if (document.querySelector(listo))
        requestAnimationFrame(() => fin(performance.now() - t));
      else requestAnimationFrame(mirar);
    };
    mirar();
  });
}

async function ir(p, boton, listo) {
  await p.click(boton);
  await p.waitForSelector(listo, { timeout: 30_000 });
}

const PRIMER_POST = `${sel("publicaciones")} article`;
const PRIMERA_TARJETA = '[data-prueba^="tienda-juego-"]';

try {
  const sesion = await iniciarSesion(
    plataforma,
    "lectora@bench.test",
    "clave-lectora-1",
  );
  const contexto = await navegador.createBrowserContext();
  const p = await contexto.newPage();
  await p.setViewport({ width: 1280, height: 800 });
  await p.evaluateOnNewDocument(shellEnPagina, sesion, servicios);
  await p.goto(url);
  await p.waitForSelector(sel("barra-lateral"), { timeout: 30_000 });
  // Each page's code is brought in once before the rounds; the rounds measure the opening itself.
  await ir(p, sel("seccion-tienda"), PRIMERA_TARJETA);
  await ir(p, sel("seccion-comunidad"), sel("pestana-foros"));
  await ir(p, sel("pestana-foros"), sel("foro-velquora"));
  await ir(p, sel("foro-velquora"), sel(`hilo-${HILO}`));
  await ir(p, sel(`hilo-${HILO}`), PRIMER_POST);
  await ir(p, sel("volver-foro"), sel(`hilo-${HILO}`));

  const tiempos = { hilo: [], tienda: [] };
  for (let i = 0; i < RONDAS; i++) {
    tiempos.hilo.push(
      await p.evaluate(medirEnPagina, sel(`hilo-${HILO}`), PRIMER_POST),
    );
    await ir(p, sel("volver-foro"), sel(`hilo-${HILO}`));
    await ir(p, sel("seccion-biblioteca"), sel("seccion-tienda"));
    tiempos.tienda.push(
      await p.evaluate(medirEnPagina, sel("seccion-tienda"), PRIMERA_TARJETA),
    );
    await ir(p, sel("seccion-comunidad"), sel(`hilo-${HILO}`));
  }
  const paginas = await p.evaluate(
    () => document.querySelector('[data-prueba="pagina-actual"]')?.textContent,
  );
  const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
  const m = { hilo: mediana(tiempos.hilo), tienda: mediana(tiempos.tienda) };
  const razon = m.hilo / m.tienda;
  console.log(`store page: ${m.tienda.toFixed(1)} ms (median of ${RONDAS})`);
  console.log(
    `thread of 500 replies, first page: ${m.hilo.toFixed(1)} ms (median of ${RONDAS})`,
  );
  if (paginas) console.log(`(the thread's pager read ${paginas})`);
  console.log(
    `ratio ${razon.toFixed(2)} (goal at most 1.2): ${razon <= 1.2 ? "met" : "NOT met"}`,
  );
} finally {
  await navegador.close();
  await rm(perfil, { recursive: true, force: true });
  servidor.close();
  await plataforma.detener();
}
