// The settings page in Chromium, against the local platform and the games area's shell kept in Node.
import type { Page } from "puppeteer-core";
import type { RechazoActualizacion } from "../../../src/nucleo/contrato";
import { describe, expect, it } from "vitest";
import { codigoTotp } from "../../../../demo/servidor.mjs";
import { capturar, esperarQue, pulsar, texto } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";

const entorno = usarEntornoJuegos();

const ajustesGuardados = (p: Page) =>
  p.evaluate(() => JSON.parse(localStorage.getItem("velquora.settings") ?? "{}") as Record<string, unknown>);
const marcado = (p: Page, prueba: string) =>
  p.$eval(`[data-prueba="${prueba}"]`, (el) => el.getAttribute("aria-pressed") === "true");
const casilla = (p: Page, prueba: string) =>
  p.$eval(`[data-prueba="${prueba}"]`, (el) => ({
    marcada: (el as HTMLInputElement).checked,
    deshabilitada: (el as HTMLInputElement).disabled,
  }));
const titulos = (p: Page) =>
  p.$$eval("[data-prueba=tienda-titulo]", (els) => els.map((el) => el.textContent?.trim() ?? ""));

async function abrirAjustes(p: Page) {
  await p.click("[data-prueba=seccion-ajustes]");
  await p.waitForSelector("[data-prueba=pagina-ajustes]");
}

async function escribir(p: Page, prueba: string, texto: string) {
  const campo = await p.waitForSelector(`[data-prueba="${prueba}"]`);
  await campo!.click({ count: 3 });
  await p.keyboard.press("Backspace");
  await campo!.type(texto);
}

describe("the settings page", () => {
  it("shows its cards in order and writes every change through the settings store", async () => {
    let autostart = false;
    const { p } = await entorno.abrir();
    entorno.shell.responder({
      "plugin:autostart|is_enabled": () => autostart,
      "plugin:autostart|enable": () => {
        autostart = true;
        return null;
      },
      "plugin:autostart|disable": () => Promise.reject("no se pudo borrar la entrada de inicio"),
    });
    await abrirAjustes(p);
    const tarjetas = await p.$$eval("[data-prueba^=tarjeta-]", (els) =>
      els.map((el) => el.getAttribute("data-prueba")),
    );
    expect(tarjetas).toEqual([
      "tarjeta-carpeta",
      "tarjeta-limite",
      "tarjeta-idioma",
      "tarjeta-parental",
      "tarjeta-general",
      "tarjeta-celular",
      "tarjeta-overlay",
      "tarjeta-perfil",
      "tarjeta-cuenta",
      "tarjeta-seguridad",
      "tarjeta-amigos-chat",
      "tarjeta-notificaciones",
      "tarjeta-capturas",
      "tarjeta-acerca",
    ]);
    expect(await p.$eval("[data-prueba=carpeta-ruta]", (el) => (el as HTMLInputElement).value)).toBe("/juegos");

    expect(await marcado(p, "limite-0")).toBe(true);
    await pulsar(p, "limite-5");
    await esperarQue(() => marcado(p, "limite-5"), Boolean);
    expect((await ajustesGuardados(p)).speedLimitMBs).toBe(5);

    // Closing to the tray is marked while the key is absent; Exit goes to the shell at once.
    expect(await marcado(p, "al-cerrar-bandeja")).toBe(true);
    await pulsar(p, "al-cerrar-salir");
    await esperarQue(
      () => entorno.shell.de("preferencias_bandeja").slice(-1)[0],
      (a) => a?.cerrarABandeja === false,
    );
    expect((await ajustesGuardados(p)).alCerrar).toBe("salir");

    // Start at log-on: read when shown, turned on, then a refused turn-off shows why and stays on.
    await esperarQue(
      () => casilla(p, "inicio-sistema"),
      (c) => !c.deshabilitada,
    );
    expect(await casilla(p, "iniciar-minimizado")).toEqual({ marcada: true, deshabilitada: true });
    await pulsar(p, "inicio-sistema");
    await esperarQue(
      () => casilla(p, "iniciar-minimizado"),
      (c) => !c.deshabilitada,
    );
    expect(await casilla(p, "inicio-sistema")).toEqual({ marcada: true, deshabilitada: false });
    await pulsar(p, "inicio-sistema");
    expect(await texto(p, "[data-prueba=inicio-sistema-error]")).toBe("no se pudo borrar la entrada de inicio");
    expect((await casilla(p, "inicio-sistema")).marcada).toBe(true);

    // The bell's categories store the whole map with one flipped.
    await pulsar(p, "campanita-juegos");
    await esperarQue(
      () => marcado(p, "campanita-juegos"),
      (m) => !m,
    );
    expect((await ajustesGuardados(p)).notifTipos).toEqual({ juegos: false });

    await pulsar(p, "idioma-en");
    expect(await texto(p, "[data-prueba=pagina-ajustes] h1")).toBe("Settings");
    expect(await texto(p, "[data-prueba=tarjeta-limite] h2")).toBe("Download limit");
    await capturar(p, "ajustes-pagina");
  });

  it("parental control hides games in the store, and its lock survives a reload", async () => {
    const { p } = await entorno.abrir();
    await abrirAjustes(p);
    // A letter between digits is dropped at once: three digits are too short.
    await escribir(p, "parental-pin", "12a4");
    await escribir(p, "parental-repetir", "124");
    expect(await p.$eval("[data-prueba=parental-pin]", (el) => (el as HTMLInputElement).value)).toBe("124");
    await pulsar(p, "parental-activar");
    expect(await texto(p, "[data-prueba=parental-error]")).toBe("El PIN tiene que tener de 4 a 6 números.");

    await escribir(p, "parental-pin", "2580");
    await escribir(p, "parental-repetir", "2580");
    await pulsar(p, "parental-activar");
    await p.waitForSelector("[data-prueba=parental-activo]");
    const guardado = (await ajustesGuardados(p)).parental as Record<string, unknown>;
    expect(guardado).toMatchObject({ enabled: true, maxAge: 12 });
    expect(JSON.stringify(guardado)).not.toContain("2580");

    await p.click("[data-prueba=seccion-tienda]");
    await p.waitForSelector("[data-prueba^=tienda-juego-]");
    const vistos = await titulos(p);
    expect(vistos).toContain("Forja de Brasas");
    expect(vistos).not.toContain("Tormenta Azul");
    expect(vistos).not.toContain("Órbita Neón");
    expect(await texto(p, "[data-prueba=aviso-parental]")).toMatch(/^\d+ juegos ocultos por el control parental$/);

    await abrirAjustes(p);
    for (let i = 0; i < 3; i++) {
      await escribir(p, "parental-pin", "1111");
      await pulsar(p, "parental-desactivar");
      await esperarQue(
        () => texto(p, "[data-prueba=parental-error]"),
        (t) => t.includes(`(${4 - i} intento`),
      );
    }
    // A reload gives no fresh tries: the fourth wrong PIN leaves one, the fifth locks.
    await p.reload();
    await p.waitForSelector("[data-prueba=barra-lateral]");
    await abrirAjustes(p);
    await escribir(p, "parental-pin", "1111");
    await pulsar(p, "parental-desactivar");
    expect(await texto(p, "[data-prueba=parental-error]")).toBe("PIN incorrecto (1 intento más).");
    await escribir(p, "parental-pin", "1111");
    await pulsar(p, "parental-desactivar");
    await esperarQue(
      () => texto(p, "[data-prueba=parental-error]"),
      (t) => t === "PIN incorrecto. Control parental bloqueado por 1 minuto.",
    );
    await p.reload();
    await p.waitForSelector("[data-prueba=barra-lateral]");
    await abrirAjustes(p);
    await escribir(p, "parental-pin", "2580");
    await pulsar(p, "parental-desactivar");
    expect(await texto(p, "[data-prueba=parental-error]")).toMatch(/^Demasiados intentos\. Probá de nuevo en \d+ s\.$/);
    expect(((await ajustesGuardados(p)).parental as Record<string, unknown>).enabled).toBe(true);
  });

  it("signs out from the account card", async () => {
    const { p } = await entorno.abrir();
    await abrirAjustes(p);
    await pulsar(p, "cerrar-sesion");
    await p.waitForSelector("[data-prueba=ingreso-tarjeta]");
    expect(entorno.shell.seguro.has("sesion")).toBe(false);
  });
});

describe("account security", () => {
  it("turns two-step verification on with the QR's code, keeps the codes, then turns it off with one", async () => {
    const { p, email, password } = await entorno.abrir();
    await abrirAjustes(p);
    expect(await texto(p, "[data-prueba=inicios] li")).toMatch(
      /^Velquora Launcher · país desconocido · .+ \(contraseña\)$/,
    );
    await pulsar(p, "activar-dos-pasos");
    await escribir(p, "dos-pasos-clave", "equivocada");
    await pulsar(p, "dos-pasos-continuar");
    expect(await texto(p, "[data-prueba=seguridad-error]")).toBe("La contraseña no es correcta.");
    await escribir(p, "dos-pasos-clave", password);
    await pulsar(p, "dos-pasos-continuar");
    await p.waitForSelector("[data-prueba=dos-pasos-qr] svg");
    const agrupado = await texto(p, "[data-prueba=dos-pasos-secreto]");
    expect(agrupado).toMatch(/^(\S{4} )*\S{1,4}$/);
    // Letters are dropped as typed, and a seventh digit never gets in.
    await escribir(p, "codigo-app", "12ab3456789");
    expect(await p.$eval("[data-prueba=codigo-app]", (el) => (el as HTMLInputElement).value)).toBe("123456");
    await escribir(p, "codigo-app", codigoTotp(agrupado.replace(/ /g, ""), Date.now()));
    await pulsar(p, "dos-pasos-activar");
    const codigos = await p
      .waitForSelector("[data-prueba=codigos-recuperacion] li")
      .then(() => p.$$eval("[data-prueba=codigos-recuperacion] li", (els) => els.map((el) => el.textContent ?? "")));
    expect(codigos).toHaveLength(10);
    expect(await p.$eval("[data-prueba=codigos-terminar]", (el) => (el as HTMLButtonElement).disabled)).toBe(true);
    await pulsar(p, "codigos-guardados");
    await pulsar(p, "codigos-terminar");
    expect(await texto(p, "[data-prueba=codigos-restantes]")).toBe("Te quedan 10 códigos de recuperación.");

    // Another computer trusted at its sign-in: the card lists it, and its lone "forget all" is as wide as its label.
    const api = entorno.plataforma.direcciones.api;
    const ingreso = await fetch(`${api}/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password, dispositivoId: "otra-pc", dispositivo: "Otra PC" }),
    }).then((r) => r.json() as Promise<{ desafio: string }>);
    const verificado = await fetch(`${api}/auth/2fa/verificar`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        desafio: ingreso.desafio,
        codigo: codigoTotp(agrupado.replace(/ /g, ""), Date.now() + 30_000),
        confiar: true,
      }),
    });
    expect(verificado.status).toBe(200);
    await p.click("[data-prueba=seccion-tienda]");
    await abrirAjustes(p);
    await p.waitForSelector("[data-prueba=olvidar-todos]");
    const anchos = await p.$eval("[data-prueba=olvidar-todos]", (el) => {
      const boton = el.getBoundingClientRect().width;
      const tarjeta = el.parentElement!.getBoundingClientRect().width;
      const rango = document.createRange();
      rango.selectNodeContents(el);
      return { boton, tarjeta, etiqueta: rango.getBoundingClientRect().width };
    });
    expect(anchos.boton).toBeLessThan(anchos.etiqueta + 80);
    expect(anchos.boton).toBeLessThan(anchos.tarjeta / 2);
    await p.$eval("[data-prueba=olvidar-todos]", (el) => el.scrollIntoView({ block: "center" }));
    await capturar(p, "ajustes-seguridad-dispositivos");

    await pulsar(p, "desactivar-dos-pasos");
    await pulsar(p, "alternar-recuperacion");
    await escribir(p, "gestion-clave", password);
    await escribir(p, "codigo-recuperacion", codigos[0]);
    await pulsar(p, "gestion-enviar");
    await p.waitForSelector("[data-prueba=activar-dos-pasos]");
    await capturar(p, "ajustes-seguridad");
  });
});

describe("the recovery codes on show", () => {
  it.each<["es" | "en", number, number]>([
    ["es", 1280, 800],
    ["en", 900, 700],
  ])("stay through an offline spell and say when a copy failed (%s, %dx%d)", async (idioma, ancho, alto) => {
    const { p, password } = await entorno.abrir({ idioma, ancho, alto });
    await abrirAjustes(p);
    await pulsar(p, "activar-dos-pasos");
    await escribir(p, "dos-pasos-clave", password);
    await pulsar(p, "dos-pasos-continuar");
    const agrupado = await texto(p, "[data-prueba=dos-pasos-secreto]");
    await escribir(p, "codigo-app", codigoTotp(agrupado.replace(/ /g, ""), Date.now()));
    await pulsar(p, "dos-pasos-activar");
    await p.waitForSelector("[data-prueba=codigos-recuperacion] li");
    // The engine refuses the clipboard, as one without the permission does.
    await p.evaluate(() => {
      Object.defineProperty(navigator, "clipboard", {
        value: { writeText: () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError")) },
      });
    });
    await pulsar(p, "codigos-copiar");
    expect(await texto(p, "[data-prueba=codigos-no-copiados]")).toBe(
      idioma === "es"
        ? "No se pudieron copiar. Anotalos a mano antes de terminar."
        : "They could not be copied. Write them down before you finish.",
    );
    await pulsar(p, "conexion");
    await p.waitForSelector("[data-prueba=barra-sin-conexion]");
    expect(await p.$$eval("[data-prueba=codigos-recuperacion] li", (els) => els.length)).toBe(10);
    await p.$eval("[data-prueba=codigos-recuperacion]", (el) => el.scrollIntoView({ block: "center" }));
    await capturar(p, `codigos-sin-copiar-${idioma}-${ancho}`);
  });
});

describe("the launcher's update offer", () => {
  const hallazgo = { version: "1.28.0", actual: "1.27.0", notas: "Arreglos.", appimage: true };

  it("an optional update is a notice that Later puts off until a forced check", async () => {
    const { p } = await entorno.abrir({
      respuestas: { actualizacion_buscar: () => ({ ...hallazgo, obligatoriaEn: ["windows-x86_64"] }) },
    });
    expect(await texto(p, "[data-prueba=actualizacion-versiones]")).toBe("Versión 1.27.0 → 1.28.0");
    expect(await texto(p, "[data-prueba=actualizacion-instalar]")).toBe("Instalar y reiniciar");
    await p.click("[data-prueba=actualizacion-cerrar]");
    await esperarQue(
      () => p.$("[data-prueba=panel-actualizacion]"),
      (e) => e === null,
    );
    await abrirAjustes(p);
    await pulsar(p, "buscar-actualizaciones");
    expect(await texto(p, "[data-prueba=resultado-busqueda]")).toBe(
      "Hay una versión nueva: mirá el aviso abajo a la derecha.",
    );
    await p.waitForSelector("[data-prueba=panel-actualizacion]");
    expect(entorno.shell.de("actualizacion_buscar")).toHaveLength(1);
  });

  it("a mandatory update blocks the window with no way to put it off, and a failed install can be retried", async () => {
    const { p } = await entorno.abrir({
      respuestas: {
        actualizacion_buscar: () => ({ ...hallazgo, obligatoriaEn: ["linux-x86_64"] }),
        actualizacion_instalar: () => Promise.reject("la actualización bajada no coincide con el manifiesto (SHA-256)"),
      },
    });
    const dialogo = await p.waitForSelector("[data-prueba=actualizacion-obligatoria]");
    expect(await dialogo!.evaluate((el) => el.getAttribute("aria-label"))).toBe("Actualización obligatoria");
    expect(await p.$("[data-prueba=actualizacion-cerrar]")).toBeNull();
    await pulsar(p, "actualizacion-instalar");
    expect(await texto(p, "[data-prueba=actualizacion-error]")).toBe(
      "No se pudo actualizar: la actualización bajada no coincide con el manifiesto (SHA-256)",
    );
    expect(await texto(p, "[data-prueba=actualizacion-instalar]")).toBe("Reintentar");
    await capturar(p, "actualizacion-obligatoria");
  });

  it("a check says truly why it found nothing: a refused manifest, no key, or no answer", async () => {
    const { p } = await entorno.abrir({ respuestas: { actualizacion_buscar: () => null } });
    await abrirAjustes(p);
    const casos: [string, () => RechazoActualizacion | Promise<null>, string][] = [
      [
        "manifiesto",
        () => ({ rechazo: "manifiesto", detalle: "la firma del paquete de actualización no es válida" }),
        "El servicio de actualizaciones mandó una versión que no pasó la verificación (firma o formato): no se instaló nada.",
      ],
      [
        "clave",
        () => ({ rechazo: "clave", detalle: "sin clave" }),
        "Este launcher no tiene una clave para verificar actualizaciones, así que no puede buscarlas.",
      ],
      [
        "sin respuesta",
        () => Promise.reject("no se pudo leer el manifiesto de actualización: timeout"),
        "No se pudo buscar actualizaciones (¿sin conexión?). Probá de nuevo.",
      ],
    ];
    for (const [caso, respuesta, esperado] of casos) {
      entorno.shell.responder({ actualizacion_buscar: respuesta });
      await pulsar(p, "buscar-actualizaciones");
      await esperarQue(
        () => texto(p, "[data-prueba=resultado-busqueda]").catch(() => ""),
        (t) => t === esperado,
      );
      if (caso === "manifiesto") await capturar(p, "actualizacion-rechazada");
    }
  });
});

describe("the settings page's code, loaded when opened", () => {
  it("when it cannot be fetched shows the page's notice in the frame, and opens once it can", async () => {
    const { p } = await entorno.abrir();
    let cortar = true;
    await p.setRequestInterception(true);
    p.on("request", (r) => {
      if (cortar && /\/assets\/LugarAjustes-[\w-]+\.js$/.test(r.url())) void r.abort();
      else void r.continue();
    });
    await p.click("[data-prueba=seccion-ajustes]");
    await p.waitForSelector("[data-prueba=error-area]");
    expect(await p.$("[data-prueba=pagina-ajustes]")).toBeNull();
    expect(await p.$("[data-prueba=barra-lateral]")).not.toBeNull();

    cortar = false;
    await pulsar(p, "error-area-volver");
    await abrirAjustes(p);
    expect(await p.$("[data-prueba=error-area]")).toBeNull();
  });
});
