import { versionLanzador } from "../../../versionLanzador.mjs";
import { describe, expect, it, vi } from "vitest";
import { crearClienteApi, ErrorApi } from "../../../src/cuenta/clienteApi";
import { noSalio } from "../../../src/cuenta/errorApi";
import { crearSesionActual } from "../../../src/cuenta/sesion";
import { crearFetchFalso, crearShellCuenta, elegirEs, sesionDe, type Respuesta } from "./falsos";

type Rutas = Parameters<typeof crearFetchFalso>[0];

async function montar(
  rutas: Rutas,
  { offline = false, sesion = sesionDe("viejo") as ReturnType<typeof sesionDe> | null } = {},
) {
  const shell = crearShellCuenta();
  if (sesion) shell.valores.set("sesion", JSON.stringify(sesion));
  const sesionActual = crearSesionActual(shell.ventana());
  await sesionActual.cargar();
  const conectividad = { offline, caida: vi.fn() };
  const red = crearFetchFalso(rutas);
  const cliente = crearClienteApi({
    base: () => "https://api.test",
    sesion: sesionActual,
    conectividad,
    elegirTexto: elegirEs,
    fetch: red.fetch,
  });
  const expired = vi.fn(() => void sesionActual.set(null));
  cliente.ganchos.expired = expired;
  return { ...cliente, shell, sesionActual, conectividad, red, expired };
}

// A resource that only the renewed token opens.
const protegido = ({ init }: { init: RequestInit }): Respuesta =>
  (init.headers as Record<string, string>).Authorization === "Bearer nuevo"
    ? { status: 200, cuerpo: { ok: 1 } }
    : { status: 401, cuerpo: {} };
const renovacionBuena = (): Respuesta => ({ status: 200, cuerpo: sesionDe("nuevo", "r-2") });

describe("clienteApi transport", () => {
  it("sends the bearer token and launcher header, Content-Type only with a body, caller headers last", async () => {
    const { clienteApi, red } = await montar({ "/x": () => ({ status: 200, cuerpo: [] }) });
    await clienteApi("/x");
    await clienteApi("/x", {
      method: "POST",
      body: "{}",
      headers: { "x-velquora-launcher": "otra", "content-type": "text/plain" },
    });
    expect(red.pedidos[0].cabeceras).toEqual({
      Authorization: "Bearer viejo",
      "X-Velquora-Launcher": versionLanzador(),
    });
    expect(red.pedidos[1].cabeceras).toEqual({
      Authorization: "Bearer viejo",
      "x-velquora-launcher": "otra",
      "content-type": "text/plain",
    });
  });

  it.each([
    ["204", { status: 204 }, undefined, null],
    [
      "JSON error with message and code",
      { status: 409, cuerpo: { error: "ocupado", message: "Ya existe" } },
      null,
      [409, "Ya existe", "ocupado"],
    ],
    ["error body that is not JSON", { status: 502, texto: "<html>" }, null, [502, "Estado 502", undefined]],
    ["2xx body that is not JSON", { status: 200, texto: "<html>" }, null, [200, "Estado 200", undefined]],
  ] as const)("answers %s", async (_n, respuesta, valor, error) => {
    const { clienteApi } = await montar({ "/x": () => respuesta as Respuesta });
    const r = clienteApi("/x");
    if (!error) return expect(await r).toBe(valor);
    const e = (await r.catch((x: unknown) => x)) as ErrorApi;
    expect(e).toBeInstanceOf(ErrorApi);
    expect([e.status, e.message, e.code]).toEqual(error);
  });

  it("offline: rejects at once without touching the network, as a request that never left", async () => {
    const { clienteApi, red } = await montar({ "/x": () => ({ status: 200, cuerpo: 1 }) }, { offline: true });
    const e = (await clienteApi("/x").catch((x: unknown) => x)) as ErrorApi;
    expect([e.status, e.code, e.message]).toEqual([0, "sin_conexion", "Modo sin conexión: esto necesita Internet."]);
    expect(noSalio(e)).toBe(true);
    expect(red.pedidos).toHaveLength(0);
  });

  it("no answer: status 0 and a connectivity check", async () => {
    const { clienteApi, conectividad } = await montar({ "/x": () => "sin_respuesta" });
    const e = (await clienteApi("/x").catch((x: unknown) => x)) as ErrorApi;
    expect([e.status, e.code, e.message]).toEqual([
      0,
      "sin_conexion",
      "No hay conexión con el servidor de Velquora Games.",
    ]);
    expect(noSalio(e)).toBe(false);
    expect(conectividad.caida).toHaveBeenCalledOnce();
  });
});

describe("clienteApi token renewal", () => {
  it("two calls failing with 401 together share one renewal and are both sent again", async () => {
    const { clienteApi, red, sesionActual, shell } = await montar({
      "/a": protegido,
      "/b": protegido,
      "/auth/refresh": renovacionBuena,
    });
    expect(await Promise.all([clienteApi("/a"), clienteApi("/b")])).toEqual([{ ok: 1 }, { ok: 1 }]);
    const refresh = red.pedidos.filter((p) => p.ruta === "/auth/refresh");
    expect(refresh).toHaveLength(1);
    expect(refresh[0].cabeceras).toEqual({ "Content-Type": "application/json" });
    expect(refresh[0].cuerpo).toEqual({ refreshToken: "r-viejo" });
    expect(sesionActual.get()?.token).toBe("nuevo");
    expect(JSON.parse(shell.valores.get("sesion")!).token).toBe("nuevo");
  });

  it("renews for signed-in calls under /auth/ too, but not for sign-in calls", async () => {
    const { clienteApi, red, expired } = await montar({
      "/auth/pase-sin-conexion": protegido,
      "/auth/login": () => ({ status: 401, cuerpo: { message: "Clave incorrecta" } }),
      "/auth/refresh": renovacionBuena,
    });
    const e = (await clienteApi("/auth/login", { method: "POST", body: "{}" }).catch((x: unknown) => x)) as ErrorApi;
    expect([e.status, e.message]).toEqual([401, "Clave incorrecta"]);
    expect(red.pedidos.filter((p) => p.ruta === "/auth/refresh")).toHaveLength(0);
    expect(await clienteApi("/auth/pase-sin-conexion", { method: "POST" })).toEqual({ ok: 1 });
    expect(expired).not.toHaveBeenCalled();
  });

  it.each([
    ["refused renewal", (): Respuesta => ({ status: 401, cuerpo: {} }), true, 401],
    ["401 again after a renewal", renovacionBuena, true, 401],
    ["renewal without an answer", (): Respuesta => "sin_respuesta", false, 0],
    [
      "renewal failing on the platform's side",
      (): Respuesta => ({ status: 503, cuerpo: { message: "Mantenimiento" } }),
      false,
      503,
    ],
  ] as const)("%s", async (_n, refresh, cierraSesion, status) => {
    const { clienteApi, expired, sesionActual } = await montar({
      "/x": () => ({ status: 401, cuerpo: {} }),
      "/auth/refresh": refresh,
    });
    const e = (await clienteApi("/x").catch((x: unknown) => x)) as ErrorApi;
    expect(e.status).toBe(status);
    expect(expired).toHaveBeenCalledTimes(cierraSesion ? 1 : 0);
    expect(sesionActual.get() === null).toBe(cierraSesion);
  });

  it("takes the token another window renewed instead of spending the refresh token again", async () => {
    const { clienteApi, red, shell } = await montar({ "/x": protegido });
    shell.valores.set("sesion", JSON.stringify(sesionDe("nuevo", "r-2")));
    expect(await clienteApi("/x")).toEqual({ ok: 1 });
    expect(red.pedidos.map((p) => p.ruta)).toEqual(["/x", "/x"]);
  });

  it("a 401 without a session is an ordinary error", async () => {
    const { clienteApi, expired } = await montar(
      { "/x": () => ({ status: 401, cuerpo: { message: "Falta ingresar" } }) },
      { sesion: null },
    );
    const e = (await clienteApi("/x").catch((x: unknown) => x)) as ErrorApi;
    expect([e.status, e.message]).toEqual([401, "Falta ingresar"]);
    expect(expired).not.toHaveBeenCalled();
  });
});

describe("clienteApi answers tied to the session they were asked for", () => {
  const deOtro = { token: "b1", refreshToken: "rb", user: { id: "u2", username: "beto", email: "b@x.test" } };
  const esperar = () => new Promise((r) => setTimeout(r, 0));

  it.each([
    ["a sign-out", null],
    ["another user's sign-in", deOtro],
  ])("a renewal answered after %s puts no session back", async (_n, nueva) => {
    let contestar: () => void = () => {};
    const { clienteApi, sesionActual, shell, red, expired } = await montar({
      "/x": () => ({ status: 401, cuerpo: {} }),
      "/auth/refresh": () => new Promise<Respuesta>((r) => (contestar = () => r(renovacionBuena()))),
    });
    const llamada = clienteApi("/x").catch((x: unknown) => x);
    while (!red.pedidos.some((p) => p.ruta === "/auth/refresh")) await esperar();
    await sesionActual.set(nueva);
    contestar();
    expect(((await llamada) as ErrorApi).status).toBe(401);
    await esperar();
    expect(sesionActual.get()).toEqual(nueva);
    expect(shell.valores.get("sesion") ?? null).toEqual(nueva && JSON.stringify(nueva));
    expect(expired).not.toHaveBeenCalled();
    expect(red.pedidos.filter((p) => p.ruta === "/x")).toHaveLength(1);
  });

  it("a 401 for one user's call answered after another signed in neither signs that one out nor retries with their token", async () => {
    let contestar: () => void = () => {};
    const { clienteApi, sesionActual, red, expired } = await montar({
      "/x": ({ init }) =>
        (init.headers as Record<string, string>).Authorization === "Bearer viejo"
          ? new Promise<Respuesta>((r) => (contestar = () => r({ status: 401, cuerpo: {} })))
          : { status: 200, cuerpo: { de: "otro" } },
      "/auth/refresh": renovacionBuena,
    });
    const llamada = clienteApi("/x").catch((x: unknown) => x);
    while (red.pedidos.length === 0) await esperar();
    await sesionActual.set(deOtro);
    contestar();
    expect(((await llamada) as ErrorApi).status).toBe(401);
    expect(sesionActual.get()).toEqual(deOtro);
    expect(expired).not.toHaveBeenCalled();
    expect(red.pedidos.map((p) => p.ruta)).toEqual(["/x"]);
  });

  it.each([
    ["the same user", sesionDe("viejo"), ["Bearer viejo"]],
    ["another user", deOtro, []],
    ["nobody", null, []],
  ])("a step made for one user goes out only while %s is signed in", async (_n, ahora, enviados) => {
    const { clienteApi, sesionActual, red, expired } = await montar({ "/paso": () => ({ status: 200, cuerpo: {} }) });
    await sesionActual.set(ahora);
    const r = await clienteApi("/paso", { method: "POST", body: "{}", usuario: "u1" }).catch((x: unknown) => x);
    expect(red.pedidos.map((p) => (p.init.headers as Record<string, string>).Authorization)).toEqual(enviados);
    if (enviados.length === 0) expect((r as ErrorApi).status).toBe(401);
    expect("usuario" in (red.pedidos[0]?.init ?? {})).toBe(false);
    expect(sesionActual.get()).toEqual(ahora);
    expect(expired).not.toHaveBeenCalled();
  });

  it("a step renewed on the way is retried for the same user", async () => {
    const { clienteApi, red } = await montar({ "/paso": protegido, "/auth/refresh": renovacionBuena });
    expect(await clienteApi("/paso", { usuario: "u1" })).toEqual({ ok: 1 });
    expect(red.pedidos.map((p) => p.ruta)).toEqual(["/paso", "/auth/refresh", "/paso"]);
  });

  it.each([
    ["no user", { token: "n", refreshToken: "r-2" }],
    ["no token", { refreshToken: "r-2", user: { id: "u1" } }],
  ])("a renewal answering %s keeps the session and fails the call", async (_n, cuerpo) => {
    const { clienteApi, sesionActual, expired } = await montar({
      "/x": () => ({ status: 401, cuerpo: {} }),
      "/auth/refresh": () => ({ status: 200, cuerpo }),
    });
    const e = (await clienteApi("/x").catch((x: unknown) => x)) as ErrorApi;
    expect(e.code).toBe("respuesta_invalida");
    expect(sesionActual.get()?.token).toBe("viejo");
    expect(expired).not.toHaveBeenCalled();
  });
});
