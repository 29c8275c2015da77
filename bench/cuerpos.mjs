// The bulk path for raw call bodies, page → shell, against a plain fetch POST to a loopback server in
// the same engine. Run under a display with the launcher built:
//   xvfb-run -a dbus-run-session -- node bench/cuerpos.mjs
// A 100 MB body is over the attachment limit, so the command answers as soon as the body has reached
// it: the time measured is the transfer into the shell and the call's dispatch.
import { createServer } from "node:http";
import { iniciar } from "../tests/e2e/lib/app.mjs";

const MB = 1024 * 1024;
const n = 100 * MB;
const rondas = 3;

const servidor = createServer((pedido, respuesta) => {
  pedido.on("data", () => {});
  pedido.on("end", () => respuesta.writeHead(204).end());
});
await new Promise((ok) => servidor.listen(0, "127.0.0.1", ok));
const destino = `http://127.0.0.1:${servidor.address().port}/`;

const app = await iniciar();
try {
  // The engine offers no second page; the plain fetch runs in this one, with its address policy lifted.
  await app.pagina.setBypassCSP(true);
  await app.pagina.reload();
  await app.pagina.waitForFunction(() => window.__VELQUORA_INTERNALS__ !== undefined);
  const blanca = app.pagina;
  const fabricar = (n) => {
    window.__cuerpo = new Uint8Array(n);
    for (let i = 0; i < n; i += 4096) window.__cuerpo[i] = i & 255;
    window.__blob = new Blob([window.__cuerpo]);
  };
  await app.pagina.evaluate(fabricar, n);

  const nuestro = () =>
    app.pagina.evaluate(async () => {
      const t = performance.now();
      const r = await window.__VELQUORA_INTERNALS__
        .invokeRaw("subir_adjunto", window.__blob, {
          "x-url": "https://127.0.0.1:1/",
        })
        .then(
          () => "ok",
          (e) => e,
        );
      return { ms: performance.now() - t, r };
    });
  const fetchSimple = () =>
    blanca.evaluate(async (d) => {
      const t = performance.now();
      await fetch(d, { method: "POST", mode: "no-cors", body: window.__blob });
      return { ms: performance.now() - t, r: "ok" };
    }, destino);

  const mejor = { nuestro: Infinity, fetch: Infinity };
  for (let i = 0; i < rondas; i++) {
    const a = await nuestro();
    if (a.r !== "El archivo pesa demasiado") throw new Error("unexpected answer: " + a.r);
    const b = await fetchSimple();
    mejor.nuestro = Math.min(mejor.nuestro, a.ms);
    mejor.fetch = Math.min(mejor.fetch, b.ms);
    console.log(`round ${i + 1}: bulk path ${a.ms.toFixed(0)} ms, plain fetch ${b.ms.toFixed(0)} ms`);
  }
  const mbs = (ms) => 100 / (ms / 1000);
  console.log(
    `100 MB page → shell: ${mbs(mejor.nuestro).toFixed(0)} MB/s; plain fetch POST: ${mbs(mejor.fetch).toFixed(0)} MB/s;` +
      ` ratio ${(mejor.fetch / mejor.nuestro).toFixed(2)} (goal ≥ 0.8)`,
  );
} finally {
  await app.cerrar();
  servidor.close();
}
