// Signing in to the real launcher against the local platform, the frame it shows, its window buttons
// and its language.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { codigoTotp, iniciarPlataforma } from "../../demo/servidor.mjs";
import { entrar, esperar, iniciar, textoDe } from "./lib/app.mjs";
import { iniciarEscritorio } from "./lib/escritorio.mjs";

const textoVisible = (pagina, texto) => pagina.evaluate((t) => document.body.textContent.includes(t), texto);

describe("signing in and the main frame", () => {
  let plataforma;
  let escritorio;
  let app;
  before(async () => {
    plataforma = await iniciarPlataforma({ puerto: 0, pruebas: false });
    plataforma.control.crearUsuario({ username: "ana", email: "ana@velquora.test", password: "clave-segura-1" });
    escritorio = await iniciarEscritorio();
    app = await iniciar({ entorno: { VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones) } });
  });
  after(async () => {
    try {
      await app?.cerrar();
    } finally {
      escritorio?.cerrar();
      await plataforma?.detener();
    }
  });

  test("a user signs in and sees the frame", async () => {
    const { pagina } = app;
    await entrar(pagina, "ana@velquora.test", "clave-segura-1");
    await esperar(async () => (await textoDe(pagina, "[data-prueba=seccion-biblioteca]")) === "Biblioteca", 30000);
    assert.notEqual(await pagina.$("[data-prueba=barra-ventana]"), null);
    if (process.env.VELQUORA_CAPTURAS)
      await pagina.screenshot({ path: `${process.env.VELQUORA_CAPTURAS}/marco-es.png` });
  });

  test("the recovery codes' Copiar reaches the system clipboard", async () => {
    const { pagina } = app;
    const valor = (prueba) => pagina.$eval(`[data-prueba="${prueba}"]`, (el) => el.textContent?.trim() ?? "");
    await pagina.click("[data-prueba=seccion-ajustes]");
    await pagina.waitForSelector("[data-prueba=activar-dos-pasos]", { timeout: 20000 });
    await pagina.click("[data-prueba=activar-dos-pasos]");
    await pagina.type("[data-prueba=dos-pasos-clave]", "clave-segura-1");
    await pagina.click("[data-prueba=dos-pasos-continuar]");
    await pagina.waitForSelector("[data-prueba=dos-pasos-secreto]", { timeout: 20000 });
    const secreto = (await valor("dos-pasos-secreto")).replace(/ /g, "");
    await pagina.type("[data-prueba=codigo-app]", codigoTotp(secreto, Date.now()));
    await pagina.click("[data-prueba=dos-pasos-activar]");
    await pagina.waitForSelector("[data-prueba=codigos-copiar]", { timeout: 20000 });
    assert.equal(await valor("codigos-copiar"), "Copiar");
    await pagina.click("[data-prueba=codigos-copiar]");
    await esperar(async () => (await valor("codigos-copiar")) === "Copiados", 10000);
    assert.equal(await pagina.$("[data-prueba=codigos-no-copiados]"), null);
    if (process.env.VELQUORA_CAPTURAS)
      await pagina.screenshot({ path: `${process.env.VELQUORA_CAPTURAS}/codigos-copiados.png` });
    await pagina.click("[data-prueba=codigos-guardados]");
    await pagina.click("[data-prueba=codigos-terminar]");
    await pagina.waitForSelector("[data-prueba=codigos-restantes]", { timeout: 20000 });
  });

  test("the window buttons act on the window", async () => {
    const { pagina } = app;
    await pagina.click("[data-prueba=ventana-maximizar]");
    await esperar(async () => (await app.invocar("plugin:window|is_maximized")).valor === true);
    await pagina.click("[data-prueba=ventana-maximizar]");
    await esperar(async () => (await app.invocar("plugin:window|is_maximized")).valor === false);
    await pagina.click("[data-prueba=ventana-cerrar]");
    await esperar(async () => (await app.invocar("plugin:window|is_visible")).valor === false);
    await app.invocar("mostrar_ventana");
  });

  test("switching the language changes the texts", async () => {
    const { pagina } = app;
    await pagina.evaluate(() => {
      const ajustes = JSON.parse(localStorage.getItem("velquora.settings") || "{}");
      localStorage.setItem("velquora.settings", JSON.stringify({ ...ajustes, language: "en" }));
    });
    await pagina.reload();
    await esperar(async () => (await textoDe(pagina, "[data-prueba=seccion-biblioteca]")) === "Library", 30000);
    assert.equal(await textoVisible(pagina, "Biblioteca"), false);
    if (process.env.VELQUORA_CAPTURAS)
      await pagina.screenshot({ path: `${process.env.VELQUORA_CAPTURAS}/marco-en.png` });
  });
});
