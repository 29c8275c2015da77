// Sign-in, token renewal, offline mode and the real-time connection of the built page in Chromium,
// against the local platform.
import type { Page } from "puppeteer-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { versionLanzador } from "../../../versionLanzador.mjs";
import { capasTransparentes, capturar, esperarQue, fallasVista, leerOColgada, pulsar, texto } from "../entorno";
import { crearEntorno, escribir, type Entorno } from "./entorno";

let entorno: Entorno;
let n = 0;

beforeAll(async () => {
  entorno = await crearEntorno();
});
afterAll(() => entorno?.cerrar());
beforeEach(() => {
  entorno.shell.seguro.clear();
  entorno.shell.fallos.leer.clear();
  entorno.shell.fallos.guardar.clear();
  entorno.shell.fallos.llavero = false;
});

// A window left open would go on renewing and reconnecting with the next test's session. A window that stopped
// answering is named; the language a test chose never reaches the next one, however that test ended.
afterEach(async ({ task }) => {
  const ventanas = await entorno.navegador.pages();
  const colgadas =
    task.result?.state === "fail"
      ? (await Promise.all(ventanas.map((p) => leerOColgada(p, () => p.evaluate(() => ""))))).filter((l) => l !== "")
      : [];
  const limpia = await entorno.navegador.newPage();
  for (const p of ventanas) await p.close();
  entorno.plataforma.control.levantar();
  const sesion = await limpia.createCDPSession();
  await sesion.send("Storage.clearDataForOrigin", {
    origin: new URL(entorno.urlPagina).origin,
    storageTypes: "local_storage",
  });
  await limpia.close();
  if (colgadas.length > 0) throw new Error(colgadas.join("\n"));
});

const ultimo = <T>(lista: T[]): T => lista[lista.length - 1];

function cuentaNueva(dosPasos = false) {
  n += 1;
  const email = `jugador${n}@flujo.test`;
  const password = `clave-${n}-segura`;
  entorno.plataforma.control.crearUsuario({ username: `jugador${n}`, email, password, dosPasos });
  return { email, password };
}

/** A signed-in user whose session is already in the secure store, as after an earlier sign-in. */
async function sesionGuardada() {
  const cuenta = cuentaNueva();
  const r = await fetch(`${entorno.plataforma.direcciones.api}/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(cuenta),
  });
  entorno.shell.seguro.set("sesion", await r.text());
  return cuenta;
}

const sesionEnAlmacen = () => JSON.parse(entorno.shell.seguro.get("sesion") ?? "null");
const conexionesAbiertas = (email: string) =>
  entorno.plataforma.control.conexiones(email).filter((c) => c.abierta && c.autenticada);

/** Waits for an authenticated real-time connection opened after the first `antes` ones. */
async function conexionNueva(email: string, antes: number) {
  const todas = await esperarQue(
    () => entorno.plataforma.control.conexiones(email),
    (l) => l.length > antes && ultimo(l).abierta && ultimo(l).autenticada,
  );
  return ultimo(todas);
}

async function entrarConectado(): Promise<{ p: Page; email: string; password: string }> {
  const { email, password } = await sesionGuardada();
  const p = await entorno.abrir();
  await p.waitForSelector("[data-prueba=barra-lateral]");
  await esperarQue(() => entorno.shell.seguro.get("pase"), Boolean);
  await esperarQue(
    () => conexionesAbiertas(email).length,
    (k) => k === 1,
  );
  return { p, email, password };
}

async function enviarFormulario(p: Page) {
  await p.click("form button[type=submit]");
}

describe("sign-in", () => {
  it("without two steps: a wrong password shows the platform's message, then the right one signs in", async () => {
    const { email, password } = cuentaNueva();
    const p = await entorno.abrir();
    await escribir(p, "email", `  ${email.toUpperCase()} `);
    await escribir(p, "password", "otra-clave");
    await enviarFormulario(p);
    expect(await texto(p, "[data-prueba=ingreso-error]")).toBe("El correo o la contraseña no son correctos.");

    await escribir(p, "password", password);
    await enviarFormulario(p);
    await p.waitForSelector("[data-prueba=barra-lateral]");
    expect(sesionEnAlmacen().user.email).toBe(email);
    const pedidos = entorno.plataforma.control.registro("/auth/login").filter((r) => r.cuerpo.email === email);
    expect(pedidos).toHaveLength(2);
    expect(pedidos[1].cuerpo).toMatchObject({ email, password, dispositivo: "Launcher en Linux" });
    expect(pedidos[1].cuerpo).not.toHaveProperty("confianza");
    expect(pedidos[1].lanzador).toBe(versionLanzador());
    await p.close();
  });

  it("with two steps: a wrong app code, then a mailed code on a trusted PC, which skips the step next time", async () => {
    const { email, password } = cuentaNueva(true);
    const p = await entorno.abrir();
    await escribir(p, "email", email);
    await escribir(p, "password", password);
    await enviarFormulario(p);
    await p.waitForSelector("[data-prueba=dos-pasos]");
    await escribir(p, "codigo", "000000");
    await pulsar(p, "verificar-codigo");
    expect(await texto(p, "[data-prueba=ingreso-error]")).toBe("El código no es correcto.");

    // A recovery code needs at least 10 characters once trimmed.
    await pulsar(p, "usar-recuperacion");
    const verificarHabilitado = () => p.$eval("form button[type=submit]", (b) => !(b as HTMLButtonElement).disabled);
    await escribir(p, "codigo", " ABCDE-123 ");
    expect(await verificarHabilitado()).toBe(false);
    await escribir(p, "codigo", "ABCDE-1234");
    expect(await verificarHabilitado()).toBe(true);

    await pulsar(p, "codigo-por-email");
    expect(await texto(p, "[data-prueba=ingreso-info]")).toMatch(/^Te mandamos un código a /);
    expect(await p.$eval("input[name=codigo]", (el) => (el as HTMLInputElement).value)).toBe("");
    const codigo = ultimo(entorno.plataforma.control.correos(email)).codigo!;
    await escribir(p, "codigo", codigo);
    await p.click("input[name=confiar]");
    await pulsar(p, "verificar-codigo");
    await p.waitForSelector("[data-prueba=barra-lateral]");
    expect(entorno.shell.seguro.get("confianza")).toMatch(/^[0-9a-f]{64}$/);
    await p.close();

    // Signed out (the trusted-device token stays), then in again on this PC: no second step.
    entorno.shell.seguro.delete("sesion");
    const q = await entorno.abrir();
    await escribir(q, "email", email);
    await escribir(q, "password", password);
    await enviarFormulario(q);
    await q.waitForSelector("[data-prueba=barra-lateral]");
    expect(ultimo(entorno.plataforma.control.registro("/auth/login")).cuerpo.confianza).toBe(
      entorno.shell.seguro.get("confianza"),
    );
    await q.close();
  });
});

describe("the sign-in card as a user sees it", () => {
  it.each(["es", "en"] as const)(
    "at a fresh start, on each form, at the two-step step and after a sign-out: no text over text, no sideways scroll (%s)",
    async (idioma) => {
      const { email, password } = cuentaNueva(true);
      const p = await entorno.abrir();
      await p.evaluate((language) => localStorage.setItem("velquora.settings", JSON.stringify({ language })), idioma);
      await p.reload();
      const tarjeta = "[data-prueba=ingreso-tarjeta]";
      const mirar = async (pantalla: string) => {
        for (const [ancho, alto] of [
          [1280, 800],
          [900, 700],
        ]) {
          await p.setViewport({ width: ancho, height: alto });
          await capturar(p, `ingreso-${pantalla}-${idioma}-${ancho}x${alto}`);
          expect(await fallasVista(p, tarjeta), `${pantalla} at ${ancho}x${alto}`).toEqual([]);
          // The emblem keeps a margin inside the card.
          const [caja, escudo] = await Promise.all(
            [tarjeta, `${tarjeta} .marca-escudo`].map((s) => p.$eval(s, (e) => e.getBoundingClientRect().top)),
          );
          expect(escudo - caja).toBeGreaterThanOrEqual(12);
        }
      };
      await p.waitForSelector("[data-prueba=ingreso-login]");
      await mirar("entrar");
      await p.click(".ingreso-pestana:not(.activa)");
      await p.waitForSelector("[data-prueba=ingreso-register]");
      await mirar("crear");

      await p.click(".ingreso-pestana:not(.activa)");
      await escribir(p, "email", email);
      await escribir(p, "password", password);
      await enviarFormulario(p);
      await p.waitForSelector("[data-prueba=dos-pasos]");
      await mirar("dos-pasos");
      const codigo = () => ultimo(entorno.plataforma.control.correos(email)).codigo!;
      await pulsar(p, "codigo-por-email");
      await esperarQue(codigo, Boolean);
      await escribir(p, "codigo", codigo());
      await pulsar(p, "verificar-codigo");
      await p.waitForSelector("[data-prueba=barra-lateral]");

      await pulsar(p, "seccion-ajustes");
      await pulsar(p, "cerrar-sesion");
      await p.waitForSelector("[data-prueba=ingreso-login]");
      await mirar("tras-salir");
      await p.close();
    },
  );
});

describe("the sign-in card over the December snow", () => {
  it.each(["es", "en"] as const)("is opaque: no snow dot shows through its text (%s)", async (idioma) => {
    const ahora = Date.now();
    const dia = 24 * 3_600_000;
    entorno.plataforma.control.navidadFijar({
      activo: true,
      desde: new Date(ahora - dia).toISOString(),
      hasta: new Date(ahora + dia).toISOString(),
      calendario: [],
    });
    try {
      const p = await entorno.abrir();
      await p.evaluate((language) => localStorage.setItem("velquora.settings", JSON.stringify({ language })), idioma);
      await p.reload();
      await p.waitForSelector("[data-prueba=ingreso-login]");
      await p.waitForSelector("[data-prueba=nv-nieve]");
      for (const [ancho, alto] of [
        [1280, 800],
        [900, 700],
      ]) {
        await p.setViewport({ width: ancho, height: alto });
        await capturar(p, `ingreso-nieve-${idioma}-${ancho}x${alto}`);
        expect(await capasTransparentes(p, ["[data-prueba=ingreso-tarjeta]"])).toEqual([]);
      }
      await p.close();
    } finally {
      entorno.plataforma.control.navidadFijar(null);
    }
  });
});

describe("sign-in while the keyring gives no key", () => {
  it.each(["es", "en"] as const)(
    "the session works in memory with one notice; Retry saves it once the keyring answers (%s)",
    async (idioma) => {
      const { email, password } = cuentaNueva();
      entorno.shell.fallos.llavero = true;
      const p = await entorno.abrir();
      await p.evaluate((language) => {
        localStorage.setItem("velquora.settings", JSON.stringify({ language }));
      }, idioma);
      await p.reload();
      await escribir(p, "email", email);
      await escribir(p, "password", password);
      await enviarFormulario(p);
      await p.waitForSelector("[data-prueba=barra-lateral]");
      const aviso = '[data-prueba="aviso-sesion-sin-guardar"]';
      await p.waitForSelector(aviso);
      expect(await p.$$(aviso)).toHaveLength(1);
      expect(sesionEnAlmacen()).toBeNull();
      for (const [ancho, alto] of [
        [1280, 800],
        [900, 700],
      ]) {
        await p.setViewport({ width: ancho, height: alto });
        await capturar(p, `sesion-sin-guardar-${idioma}-${ancho}x${alto}`);
      }

      const boton = '[data-prueba="aviso-sesion-reintentar"]';
      const reintentos = entorno.shell.fallos.reintentos;
      await p.click(boton);
      await esperarQue(
        () => entorno.shell.fallos.reintentos,
        (n) => n === reintentos + 1,
      );
      await esperarQue(
        () => p.$eval(boton, (b) => (b as HTMLButtonElement).disabled),
        (d) => !d,
      );
      expect(await p.$$(aviso)).toHaveLength(1);

      entorno.shell.fallos.llavero = false;
      await p.click(boton);
      await esperarQue(
        () => p.$$(aviso),
        (l) => l.length === 0,
      );
      expect(sesionEnAlmacen().user.email).toBe(email);
      await p.close();
    },
  );
});

describe("the signed-in user's record", () => {
  it("is asked for again once the frame opens, so a stored record is brought up to date", async () => {
    const { email } = await sesionGuardada();
    const guardada = sesionEnAlmacen();
    entorno.shell.seguro.set("sesion", JSON.stringify({ ...guardada, user: { ...guardada.user, username: "viejo" } }));
    const p = await entorno.abrir();
    await p.waitForSelector("[data-prueba=barra-lateral]");
    await esperarQue(
      () => sesionEnAlmacen().user.username,
      (u) => u === guardada.user.username,
    );
    expect(await texto(p, "[data-prueba=usuario-nombre]")).toBe(guardada.user.username);
    expect(sesionEnAlmacen().user.email).toBe(email);
    await p.close();
  });
});

describe("token expiry", () => {
  it("an expired token is renewed once and the user stays signed in, for the socket and for API calls", async () => {
    const { p, email } = await entrarConectado();
    const antes = sesionEnAlmacen();
    entorno.plataforma.control.limpiarRegistro();
    entorno.plataforma.control.vencerTokens(email);

    // The socket comes back with the expired token, is refused with 4401 and renews it.
    const antesDeSoltar = entorno.plataforma.control.conexiones(email).length;
    entorno.plataforma.control.soltarTiempoReal(email);
    const nueva = await conexionNueva(email, antesDeSoltar);
    expect(entorno.plataforma.control.registro("/auth/refresh")).toHaveLength(1);
    const renovada = sesionEnAlmacen();
    expect(renovada.token).not.toBe(antes.token);
    expect(nueva.recibidos[0]).toEqual({ tipo: "auth", token: renovada.token, estado: "conectado" });

    // A restart with an expired token: the pass renewal (a signed-in call under /auth/) and the socket
    // both meet the expiry, and still only one renewal is spent.
    entorno.plataforma.control.vencerTokens(email);
    entorno.plataforma.control.limpiarRegistro();
    const vencido = sesionEnAlmacen().token;
    await p.close();
    const q = await entorno.abrir();
    await q.waitForSelector("[data-prueba=barra-lateral]");
    // The pass renewal made with the renewed token (the refused first try carried the stored, expired one).
    await esperarQue(
      () =>
        entorno.plataforma.control
          .registro("/auth/pase-sin-conexion")
          .filter((r) => sesionEnAlmacen().token !== vencido && r.autorizacion?.endsWith(sesionEnAlmacen().token)),
      (l) => l.length === 1,
    );
    expect(entorno.plataforma.control.registro("/auth/refresh")).toHaveLength(1);
    await esperarQue(
      () => conexionesAbiertas(email).length,
      (k) => k === 1,
    );
    expect(await q.$("[data-prueba=barra-lateral]")).not.toBeNull();
    await q.close();
  });
});

describe("a session the platform ends", () => {
  /** A running game reports an achievement over the local channel. */
  const logro = (p: Page, id: string, codigo: string) =>
    p.evaluate(
      (id, codigo) =>
        (window as unknown as { __vqEntregar(e: string, c: unknown): void }).__vqEntregar("canal-logro", {
          id,
          gameId: "astro",
          codigo,
        }),
      id,
      codigo,
    );
  const cola = () =>
    (JSON.parse(entorno.shell.seguro.get("cola-sin-conexion") ?? "[]") as { codigo?: string }[]).map((e) => e.codigo);
  const recibidos = (email: string) =>
    entorno.plataforma.control.eventosSinConexion(email).recibidos.map((e) => String(e.codigo));

  async function entrarPorFormulario(p: Page, cuenta: { email: string; password: string }) {
    await escribir(p, "email", cuenta.email);
    await escribir(p, "password", cuenta.password);
    await enviarFormulario(p);
    await p.waitForSelector("[data-prueba=barra-lateral]");
  }

  it("drops to the sign-in page saying why; what was queued offline goes once the same user is back, never under another account", async () => {
    const { p, email, password } = await entrarConectado();
    entorno.plataforma.control.caer();
    await p.waitForSelector("[data-prueba=barra-sin-conexion]");
    await logro(p, "c1", "jefe");
    await esperarQue(cola, (c) => c.length === 1);

    // The platform ends the session while the launcher is away: its renewal is revoked, its token expires.
    entorno.plataforma.control.levantar();
    await fetch(`${entorno.plataforma.direcciones.api}/auth/logout`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refreshToken: sesionEnAlmacen().refreshToken }),
    });
    entorno.plataforma.control.vencerTokens(email);
    await pulsar(p, "barra-volver");
    expect(await texto(p, "[data-prueba=ingreso-motivo]")).toBe("La sesión venció; volvé a ingresar.");
    await capturar(p, "ingreso-sesion-vencida-es");
    expect(cola()).toEqual(["jefe"]);
    expect(recibidos(email)).toEqual([]);

    // Another account on this computer: its own achievement goes, the first one's stays queued.
    const beto = cuentaNueva();
    await entrarPorFormulario(p, beto);
    await logro(p, "c2", "primero");
    await esperarQue(
      () => recibidos(beto.email),
      (r) => r.length === 1,
    );
    await esperarQue(cola, (c) => c.length === 1);
    expect([recibidos(beto.email), cola(), recibidos(email)]).toEqual([["primero"], ["jefe"], []]);
    await p.close();

    // The first account signs in again: its achievement is sent, once.
    entorno.shell.seguro.delete("sesion");
    const q = await entorno.abrir();
    expect(await q.$("[data-prueba=ingreso-motivo]")).toBeNull();
    await entrarPorFormulario(q, { email, password });
    await esperarQue(
      () => recibidos(email),
      (r) => r.length === 1,
    );
    expect(recibidos(email)).toEqual(["jefe"]);
    await esperarQue(cola, (c) => c.length === 0);
    await q.close();
  });
});

describe("offline mode", () => {
  const eventos = [
    { id: "ev-logro-1", tipo: "logro", juego: "astro", codigo: "jefe", ocurridoEn: "2026-12-01T10:00:00.000Z" },
    {
      id: "ev-sesion-1",
      tipo: "sesion",
      juego: "astro",
      inicio: "2026-12-01T10:00:00.000Z",
      fin: "2026-12-01T10:30:00.000Z",
    },
  ];

  async function caerYEsperarBarra(p: Page) {
    entorno.plataforma.control.caer();
    return texto(p, "[data-prueba=barra-sin-conexion]");
  }

  async function volverYEsperar(p: Page) {
    entorno.plataforma.control.levantar();
    await pulsar(p, "barra-volver");
    await p.waitForSelector("[data-prueba=barra-sin-conexion]", { hidden: true });
  }

  it("losing the platform shows the banner; back online the queue is delivered exactly once", async () => {
    const { p, email } = await entrarConectado();
    const barra = await caerYEsperarBarra(p);
    expect(barra).toContain("Modo sin conexión");
    expect(barra).toContain("Vale 29 día(s) más.");
    expect(barra).toContain("Reintentar");
    expect(conexionesAbiertas(email)).toHaveLength(0);

    entorno.shell.seguro.set("cola-sin-conexion", JSON.stringify(eventos));
    await volverYEsperar(p);
    expect(await texto(p, "[data-prueba=aviso-flotante].ok")).toContain(
      "Conexión recuperada: se sumaron 1 logro(s) y 0.5 h jugadas sin conexión.",
    );
    await esperarQue(
      () => entorno.shell.seguro.get("cola-sin-conexion"),
      (c) => c === "[]",
    );
    await esperarQue(
      () => conexionesAbiertas(email).length,
      (k) => k === 1,
    );

    // A second trip offline and back sends nothing again.
    await caerYEsperarBarra(p);
    await volverYEsperar(p);
    await esperarQue(
      () => conexionesAbiertas(email).length,
      (k) => k === 1,
    );
    const recibidos = entorno.plataforma.control.eventosSinConexion(email).recibidos.map((e) => e.id);
    expect(recibidos.sort()).toEqual(["ev-logro-1", "ev-sesion-1"]);
    await p.close();
  });

  it("a restart while offline keeps the queue, which is sent once the platform is back", async () => {
    const { p, email } = await entrarConectado();
    await caerYEsperarBarra(p);
    entorno.shell.seguro.set("cola-sin-conexion", JSON.stringify(eventos));
    await p.close();

    const q = await entorno.abrir();
    expect(await texto(q, "[data-prueba=barra-sin-conexion]")).toContain("Vale 29 día(s) más.");
    expect(await q.$("[data-prueba=bloqueo-sin-conexion]")).toBeNull();
    expect(JSON.parse(entorno.shell.seguro.get("cola-sin-conexion")!)).toEqual(eventos);

    await volverYEsperar(q);
    await esperarQue(
      () => entorno.plataforma.control.eventosSinConexion(email).recibidos.length,
      (k) => k === 2,
    );
    await esperarQue(
      () => entorno.shell.seguro.get("cola-sin-conexion"),
      (c) => c === "[]",
    );
    await q.close();
  });

  it("offline without a pass the content is blocked until the user goes online or signs out", async () => {
    await sesionGuardada();
    entorno.plataforma.control.caer();
    const p = await entorno.abrir();
    expect(await texto(p, "[data-prueba=bloqueo-sin-conexion]")).toContain(
      "Para usar el modo sin conexión, conectate a Internet una vez con esta cuenta.",
    );
    await pulsar(p, "cerrar-sesion");
    await p.waitForSelector("[data-prueba=ingreso-login]");
    expect(entorno.shell.seguro.has("sesion")).toBe(false);
    entorno.plataforma.control.levantar();
    await p.close();
  });
});

describe("real-time connection", () => {
  it("comes back by itself after the server drops it", async () => {
    const { email } = await entrarConectado();
    entorno.plataforma.control.limpiarRegistro();
    const antes = entorno.plataforma.control.conexiones(email).length;
    entorno.plataforma.control.soltarTiempoReal(email);
    const nueva = await conexionNueva(email, antes);
    expect(nueva.recibidos[0]).toEqual({ tipo: "auth", token: sesionEnAlmacen().token, estado: "conectado" });
    expect(entorno.plataforma.control.registro("/auth/refresh")).toHaveLength(0);
  });
});
