import { afterEach, describe, expect, it, vi } from "vitest";
import {
  crearAutenticacion,
  DesafioDosPasos,
  ESPERA_ANTES_DE_SALIR_MS,
  ESPERA_CONFIANZA_MS,
} from "../../../src/cuenta/autenticacion";
import { crearClienteApi, ErrorApi } from "../../../src/cuenta/clienteApi";
import { crearConectividad } from "../../../src/cuenta/conectividad";
import { crearSesionActual } from "../../../src/cuenta/sesion";
import { LLAVERO_EN_ESPERA } from "../../../src/nucleo/contrato";
import { crearFetchFalso, crearShellCuenta, elegirEs, sesionDe, type Respuesta } from "./falsos";

const local = new Map<string, string>();
vi.stubGlobal("localStorage", {
  getItem: (k: string) => local.get(k) ?? null,
  setItem: (k: string, v: string) => void local.set(k, v),
  removeItem: (k: string) => void local.delete(k),
});
afterEach(() => local.clear());

const LINUX = "Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102.0.5005.177";

async function montar(
  rutas: Record<string, (p: { init: RequestInit; cuerpo: unknown }) => Respuesta | Promise<Respuesta>>,
) {
  const shell = crearShellCuenta();
  const sesion = crearSesionActual(shell.ventana());
  await sesion.cargar();
  const red = crearFetchFalso(rutas);
  const conectividad = crearConectividad({ sondear: async () => true });
  const cliente = crearClienteApi({
    base: () => "https://api.test",
    sesion,
    conectividad,
    elegirTexto: elegirEs,
    fetch: red.fetch,
  });
  const auth = crearAutenticacion({
    clienteApi: cliente.clienteApi,
    ganchos: cliente.ganchos,
    sesion,
    conectividad,
    puente: shell.ventana(),
    elegirTexto: elegirEs,
    agente: LINUX,
    nuevoUuid: () => "uuid-nuevo-0001",
  });
  return { auth, shell, red, sesion, cliente, conectividad };
}

const iniciar = (): Respuesta => ({ status: 200, cuerpo: sesionDe("t1") });

describe("autenticacion sign-in", () => {
  it("sends the email trimmed and lower-cased, the password as typed, the device and no trust token", async () => {
    const { auth, red } = await montar({ "/auth/login": iniciar });
    local.set("velquora.dispositivo", JSON.stringify("a.b-cdefgh"));
    await auth.login("  Ana@X.Test ", " Clave 1 ");
    expect(red.pedidos[0].cuerpo).toEqual({
      email: "ana@x.test",
      password: " Clave 1 ",
      dispositivoId: "uuid-nuevo-0001",
      dispositivo: "Launcher en Linux",
    });
    expect(auth.getSession()?.token).toBe("t1");
    expect(JSON.parse(local.get("velquora.dispositivo")!)).toBe("uuid-nuevo-0001");
  });

  it.each([
    [
      "requires the second step",
      { status: 403, cuerpo: { error: "requiere_2fa", desafio: 123, message: "Falta el código" } },
      DesafioDosPasos,
    ],
    [
      "is refused for another reason",
      { status: 403, cuerpo: { error: "suspendida", message: "Cuenta suspendida" } },
      ErrorApi,
    ],
  ] as const)("a 403 that %s", async (_n, respuesta, tipo) => {
    const { auth } = await montar({ "/auth/login": () => respuesta });
    const e = await auth.login("ana@x.test", "clave").catch((x: unknown) => x);
    expect(e).toBeInstanceOf(tipo);
    if (e instanceof DesafioDosPasos) expect([e.desafio, e.message]).toEqual(["123", "Falta el código"]);
    expect(auth.getSession()).toBeNull();
  });

  it("a trusted second step stores the trust token, which the next sign-in sends even after sign-out", async () => {
    const { auth, red, shell } = await montar({
      "/auth/2fa/verificar": () => ({ status: 200, cuerpo: { ...sesionDe("t2"), confianza: "conf-1" } }),
      "/auth/login": iniciar,
      "/auth/logout": () => ({ status: 204 }),
    });
    await auth.verificarDosPasos("d1", { recuperacion: "ABCDE-12345" }, true);
    expect(red.pedidos[0].cuerpo).toEqual({ desafio: "d1", recuperacion: "ABCDE-12345", confiar: true });
    expect(auth.getSession()).toEqual(sesionDe("t2"));
    await auth.logout();
    expect(red.pedidos[1].cuerpo).toEqual({ refreshToken: "r-t2" });
    expect(shell.valores.has("sesion")).toBe(false);
    await auth.login("ana@x.test", "clave");
    expect((red.pedidos[2].cuerpo as { confianza?: string }).confianza).toBe("conf-1");
  });

  it("signs out when the session can no longer be renewed", async () => {
    const { auth, sesion, cliente } = await montar({
      "/x": () => ({ status: 401 }),
      "/auth/refresh": () => ({ status: 401 }),
    });
    await sesion.set(sesionDe("t1"));
    const avisos = vi.fn();
    auth.subscribe(avisos);
    await cliente.clienteApi("/x").catch(() => {});
    expect(auth.getSession()).toBeNull();
    expect(avisos).toHaveBeenCalled();
  });
});

describe("why the last session ended", () => {
  type Paso = "vence" | "salir" | "borrar" | "entrar" | "olvidar";
  // After each step, the reason the sign-in page shows (null: none).
  it.each<[string, [Paso, "vencida" | null][]]>([
    [
      "the platform ended it, until the next sign-in",
      [
        ["vence", "vencida"],
        ["entrar", null],
      ],
    ],
    [
      "the platform ended it, until the next attempt",
      [
        ["vence", "vencida"],
        ["olvidar", null],
      ],
    ],
    ["the user signed out", [["salir", null]]],
    [
      "an ended session, then a sign-in and the user's own sign-out",
      [
        ["vence", "vencida"],
        ["entrar", null],
        ["salir", null],
      ],
    ],
    ["the account deleted", [["borrar", null]]],
  ])("%s", async (_, pasos) => {
    const { auth, sesion, cliente } = await montar({
      "/x": () => ({ status: 401 }),
      "/auth/refresh": () => ({ status: 401 }),
      "/auth/login": iniciar,
      "/auth/logout": () => ({ status: 204 }),
      "/me": () => ({ status: 204 }),
    });
    await sesion.set(sesionDe("t0"));
    const avisos = vi.fn();
    auth.subscribe(avisos);
    for (const [paso, motivo] of pasos) {
      avisos.mockClear();
      if (paso === "vence") await cliente.clienteApi("/x").catch(() => {});
      else if (paso === "salir") await auth.logout();
      else if (paso === "borrar") await auth.deleteAccount("clave");
      else if (paso === "entrar") await auth.login("ana@x.test", "clave");
      else auth.olvidarMotivoSalida();
      expect([paso, auth.motivoSalida()]).toEqual([paso, motivo]);
      expect(avisos, paso).toHaveBeenCalled();
    }
  });
});

describe("autenticacion and offline mode chosen by the user", () => {
  it.each([
    ["Cerrar sesión", async (m: Montado) => m.auth.logout()],
    [
      "a sign-out in the other window",
      async (m: Montado) => {
        m.shell.valores.delete("sesion");
        await m.sesion.recargar();
      },
    ],
  ])("ends with the session (%s): the next sign-in reaches the platform", async (_n, cerrar) => {
    const m = await montar({ "/auth/login": iniciar });
    await m.auth.login("ana@x.test", "clave");
    m.conectividad.pasarSinConexion();
    await cerrar(m);
    await esperarQue(() => !m.conectividad.offline);
    expect(m.conectividad.manual).toBe(false);
    await expect(m.auth.login("ana@x.test", "clave")).resolves.toMatchObject({ token: "t1" });
  });
});

describe("autenticacion answers that are not a session", () => {
  it.each([
    ["no user", { token: "t", refreshToken: "r" }],
    ["a user without id", { token: "t", refreshToken: "r", user: { username: "ana" } }],
    ["no token", { refreshToken: "r", user: { id: "u1" } }],
    ["a list", [1, 2]],
  ])("sign-in answering %s fails with a readable error and signs nobody in", async (_n, cuerpo) => {
    const { auth } = await montar({ "/auth/login": () => ({ status: 200, cuerpo }) });
    const e = (await auth.login("ana@x.test", "clave").catch((x: unknown) => x)) as ErrorApi;
    expect(e).toBeInstanceOf(ErrorApi);
    expect(e.code).toBe("respuesta_invalida");
    expect(auth.getSession()).toBeNull();
  });

  it("fields of the wrong kind in the user are dropped, the rest kept", async () => {
    const user = { id: "u1", username: 5, email: "ana@x.test", level: { n: 3 }, role: "dev", avatar: "x", extra: 1 };
    const { auth } = await montar({ "/auth/login": () => ({ status: 200, cuerpo: { ...sesionDe("t1"), user } }) });
    const s = await auth.login("ana@x.test", "clave");
    expect(s.user).toEqual({ id: "u1", email: "ana@x.test", role: "dev", extra: 1 });
  });
});

describe("autenticacion refreshMe", () => {
  const deOtro = { token: "b1", refreshToken: "rb", user: { id: "u2", username: "beto", email: "b@x.test" } };

  it.each([
    ["the same user is still signed in", async () => {}, { id: "u1", level: 7 }, 7],
    ["the user signed out meanwhile", async (m: Montado) => m.auth.logout(), { id: "u1", level: 7 }, null],
    ["another user signed in meanwhile", async (m: Montado) => m.sesion.set(deOtro), { id: "u1", level: 7 }, "u2"],
    ["the answer names another user", async () => {}, { id: "u2", level: 7 }, undefined],
    ["the answer is not a user", async () => {}, ["u1"], undefined],
  ])("%s", async (_n, entretanto, respuesta, esperado) => {
    let contestar: () => void = () => {};
    const m = await montar({
      "/me": () => new Promise<Respuesta>((r) => (contestar = () => r({ status: 200, cuerpo: respuesta }))),
      "/auth/logout": () => ({ status: 204 }),
    });
    await m.sesion.set(sesionDe("t1"));
    const refresco = m.auth.refreshMe();
    await esperarQue(() => m.red.pedidos.some((p) => p.ruta === "/me"));
    await entretanto(m);
    contestar();
    await refresco;
    const s = m.auth.getSession();
    if (esperado === null) expect(s).toBeNull();
    else if (esperado === "u2") expect(s).toEqual(deOtro);
    else expect(s).toEqual({ ...sesionDe("t1"), user: { ...sesionDe("t1").user, ...(esperado ? { level: 7 } : {}) } });
  });
});

describe("autenticacion checks before any request", () => {
  it.each([
    ["login without password", (a: Auth) => a.login("ana@x.test", ""), "Completá el correo y la contraseña."],
    [
      "short username and bad email: the username first",
      (a: Auth) => a.register("ab", "malo", "12345678", true),
      "El usuario debe tener de 3 a 32 letras, números o _.",
    ],
    ["bad email", (a: Auth) => a.register("ana_1", "ana@x", "12345678", true), "El correo no es válido."],
    [
      "short password",
      (a: Auth) => a.register("ana_1", "ana@x.test", "1234567", true),
      "La contraseña debe tener al menos 8 caracteres.",
    ],
    [
      "terms not accepted",
      (a: Auth) => a.register("ana_1", "ana@x.test", "12345678", false),
      "Para crear la cuenta tenés que aceptar los Términos de uso y la Política de privacidad.",
    ],
    ["reset without an email", (a: Auth) => a.forgotPassword(" "), "Escribí el correo de tu cuenta."],
    ["delete without password", (a: Auth) => a.deleteAccount(""), "Escribí tu contraseña."],
  ])("%s", async (_n, accion, mensaje) => {
    const { auth, red } = await montar({});
    await expect(accion(auth)).rejects.toThrow(mensaje);
    expect(red.pedidos).toHaveLength(0);
  });
});

type Montado = Awaited<ReturnType<typeof montar>>;
type Auth = Montado["auth"];

async function esperarQue(condicion: () => boolean) {
  for (let i = 0; i < 50 && !condicion(); i++) await new Promise((r) => setTimeout(r, 0));
  expect(condicion()).toBe(true);
}

describe("sign-in with a keyring that does not give the key", () => {
  it.each([
    ["never answers (an unlock prompt nobody sees)", "colgado"],
    ["refuses (the prompt dismissed)", "llavero"],
  ] as const)("keyring that %s", async (_n, fallo) => {
    const consola = vi.spyOn(console, "error").mockImplementation(() => {});
    consola.mockClear();
    const m = await montar({
      "/auth/login": iniciar,
      "/x": ({ init }) => {
        const vieja = (init.headers as Record<string, string>).Authorization === "Bearer t1";
        return { status: vieja && vencido ? 401 : 200, cuerpo: { ok: true } };
      },
      "/auth/refresh": () => ({ status: 200, cuerpo: sesionDe("t2") }),
    });
    let vencido = false;
    m.shell.valores.set("confianza", "conf-1");
    m.shell.fallos[fallo] = true;

    // The request leaves without the trust token instead of waiting for the keyring.
    const entrada = m.auth.login("ana@x.test", "clave");
    await vi.waitFor(() => expect(m.red.pedidos).toHaveLength(1), { timeout: ESPERA_CONFIANZA_MS * 3 });
    expect(m.red.pedidos[0].cuerpo).not.toHaveProperty("confianza");
    await vi.waitFor(() => expect(m.auth.getSession()?.token).toBe("t1"));
    m.shell.soltarColgados();
    await entrada;
    expect(m.sesion.guardado()).toEqual({ sinGuardar: true, reintentando: false });
    expect(m.shell.valores.has("sesion")).toBe(false);
    expect(consola.mock.calls).toEqual([
      ["[Velquora] No se pudo guardar la sesión en el almacén seguro:", LLAVERO_EN_ESPERA],
    ]);

    // An expired token is renewed; the empty store does not read as a sign-out.
    vencido = true;
    await m.cliente.clienteApi("/x");
    expect(m.red.pedidos.map((p) => p.ruta)).toEqual(["/auth/login", "/x", "/auth/refresh", "/x"]);
    expect(m.auth.getSession()?.token).toBe("t2");
    expect(m.sesion.guardado().sinGuardar).toBe(true);

    // "Retry" once the keyring answers: the keyring is asked again once, and the session is kept.
    Object.assign(m.shell.fallos, { colgado: false, llavero: false });
    const [uno, dos] = [m.sesion.reintentarGuardar(), m.sesion.reintentarGuardar()];
    expect(m.sesion.guardado().reintentando).toBe(true);
    expect(await Promise.all([uno, dos])).toEqual([true, true]);
    expect(m.shell.reintentos.n).toBe(1);
    expect(m.sesion.guardado()).toEqual({ sinGuardar: false, reintentando: false });
    expect(JSON.parse(m.shell.valores.get("sesion")!).token).toBe("t2");
  });

  it("a retry while the keyring still refuses keeps the notice, and a sign-out clears it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const m = await montar({ "/auth/login": iniciar, "/auth/logout": () => ({ status: 204 }) });
    m.shell.fallos.llavero = true;
    await m.auth.login("ana@x.test", "clave");
    expect(await m.sesion.reintentarGuardar()).toBe(false);
    expect(m.shell.reintentos.n).toBe(1);
    expect(m.sesion.guardado().sinGuardar).toBe(true);
    await m.auth.logout();
    expect(m.sesion.guardado().sinGuardar).toBe(false);
    expect(m.auth.getSession()).toBeNull();
  });
});

describe("a sign-out during work the platform must hear of first (a call to leave)", () => {
  const SALIR = "/comunidad/llamadas/L1/salir";
  // Each row: how the platform answers the leave, and whether the user is signed in when signing out.
  it.each<{ caso: string; salir: () => Respuesta | Promise<Respuesta>; sesion: boolean; pedidos: string[] }>([
    { caso: "answered", salir: () => ({ status: 204 }), sesion: true, pedidos: [SALIR, "/auth/logout"] },
    { caso: "refused", salir: () => ({ status: 500 }), sesion: true, pedidos: [SALIR, "/auth/logout"] },
    { caso: "no answer at all", salir: () => "sin_respuesta", sesion: true, pedidos: [SALIR, "/auth/logout"] },
    {
      caso: "an answer that never comes: the sign-out goes on after the wait",
      salir: () => new Promise<Respuesta>(() => {}),
      sesion: true,
      pedidos: [SALIR, "/auth/logout"],
    },
    { caso: "nobody signed in: nothing to leave", salir: () => ({ status: 204 }), sesion: false, pedidos: [] },
  ])("$caso", async ({ salir, sesion, pedidos }) => {
    const m = await montar({ [SALIR]: salir, "/auth/logout": () => ({ status: 204 }) });
    if (sesion) await m.sesion.set(sesionDe("t1"));
    const tarea = vi.fn(() => m.cliente.clienteApi(SALIR, { method: "POST" }));
    m.auth.antesDeSalir(tarea);
    vi.useFakeTimers();
    try {
      const salida = m.auth.logout();
      await vi.advanceTimersByTimeAsync(ESPERA_ANTES_DE_SALIR_MS);
      await salida;
    } finally {
      vi.useRealTimers();
    }
    expect(m.red.pedidos.map((p) => p.ruta)).toEqual(pedidos);
    // The leave went out with the session's own token, before the sign-out spent it.
    if (sesion) expect(m.red.pedidos[0].cabeceras.Authorization).toBe("Bearer t1");
    expect(m.auth.getSession()).toBeNull();
  });

  it("a sign-out waits for the leave's answer, and work taken back is not done", async () => {
    let responder = (_r: Respuesta) => {};
    const m = await montar({
      [SALIR]: () => new Promise<Respuesta>((r) => (responder = r)),
      "/auth/logout": () => ({ status: 204 }),
    });
    await m.sesion.set(sesionDe("t1"));
    const otra = vi.fn(async () => {});
    m.auth.antesDeSalir(() => m.cliente.clienteApi(SALIR, { method: "POST" }));
    m.auth.antesDeSalir(otra)();
    const salida = m.auth.logout();
    await esperarQue(() => m.red.pedidos.length === 1);
    await new Promise((r) => setTimeout(r, 20));
    expect(m.red.pedidos.map((p) => p.ruta)).toEqual([SALIR]);
    responder({ status: 204 });
    await salida;
    expect(m.red.pedidos.map((p) => p.ruta)).toEqual([SALIR, "/auth/logout"]);
    expect(otra).not.toHaveBeenCalled();
  });
});
