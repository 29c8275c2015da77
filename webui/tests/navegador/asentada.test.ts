// The wait before a test's picture: it ends within its bound whatever the page holds, and leaves the page
// answering (a picture that never loads once kept the page's thread in a loop of its own, for good).
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { asentada, usarNavegador } from "./entorno";

const abierto = usarNavegador({});
let servidor: Server;
let base = "";
// Pictures asked here never get an answer; their requests are dropped when the server closes.
const pendientes: { destroy(): void }[] = [];

beforeAll(async () => {
  servidor = createServer((pedido) => void pendientes.push(pedido.socket));
  await new Promise<void>((listo) => servidor.listen(0, "127.0.0.1", listo));
  base = `http://127.0.0.1:${(servidor.address() as AddressInfo).port}`;
});
afterAll(async () => {
  for (const s of pendientes) s.destroy();
  await new Promise((listo) => servidor.close(listo));
});

describe("settling before a picture", () => {
  it.each([
    ["a picture in view that never loads", () => `<img src="${base}/nunca.png" width="200" height="100">`],
    ["a transition far longer than the bound", () => `<div style="width:10px" id="m"></div>`],
    ["both at once", () => `<img src="${base}/nunca.png" width="50" height="50"><div id="m"></div>`],
    ["nothing moving or loading", () => "<p>quieta</p>"],
  ])("%s: ends near its bound and the page still answers", async (_caso, html) => {
    const p = await abierto.navegador.navegador.newPage();
    try {
      await p.setContent(`<!doctype html><body>${html()}</body>`, { waitUntil: "domcontentloaded" });
      await p.evaluate(() => {
        const m = document.getElementById("m");
        if (m) {
          m.style.transition = "width 60s";
          void m.offsetWidth;
          m.style.width = "500px";
        }
      });
      const inicio = Date.now();
      await asentada(p, 300);
      expect(Date.now() - inicio).toBeLessThan(5_000);
      expect(await p.evaluate(() => 1 + 1)).toBe(2);
    } finally {
      await p.close();
    }
  });
});
