import { afterEach, describe, expect, it, vi } from "vitest";
import { crearSesionActual, LlaveroEnEspera } from "../../../src/cuenta/sesion";
import { crearShellCuenta, sesionDe } from "./falsos";

// Local storage for the leftover session of older versions.
const local = new Map<string, string>();
vi.stubGlobal("localStorage", {
  getItem: (k: string) => local.get(k) ?? null,
  setItem: (k: string, v: string) => void local.set(k, v),
  removeItem: (k: string) => void local.delete(k),
});
afterEach(() => local.clear());

const esperar = () => new Promise((r) => setTimeout(r, 0));

describe("sesionActual between two windows", () => {
  it("a session saved in one window reaches the other through the store and sesion-cambio", async () => {
    const shell = crearShellCuenta();
    const [principal, overlay] = [crearSesionActual(shell.ventana()), crearSesionActual(shell.ventana())];
    await Promise.all([principal.cargar(), overlay.cargar()]);
    const avisos = vi.fn();
    overlay.alCambiar(avisos);
    await principal.set(sesionDe("t1"));
    await esperar();
    expect(overlay.get()?.token).toBe("t1");
    await principal.set(null);
    await esperar();
    expect(overlay.get()).toBeNull();
    expect(avisos).toHaveBeenCalledTimes(2);
  });

  it("a save the store refuses keeps the session in memory, even when another window announces a change", async () => {
    const shell = crearShellCuenta();
    const [principal, overlay] = [crearSesionActual(shell.ventana()), crearSesionActual(shell.ventana())];
    await Promise.all([principal.cargar(), overlay.cargar()]);
    const consola = vi.spyOn(console, "error").mockImplementation(() => {});
    shell.fallos.guardar.add("sesion");
    await principal.set(sesionDe("t1"));
    await esperar();
    expect(principal.get()?.token).toBe("t1");
    expect(consola).toHaveBeenCalledWith(
      "[Velquora] No se pudo guardar la sesión en el almacén seguro:",
      "El almacén seguro no responde",
    );
    // A store that cannot be read is no reason to drop what this window holds.
    shell.fallos.leer.add("sesion");
    await principal.recargar();
    expect(principal.get()?.token).toBe("t1");
    consola.mockRestore();
  });

  it("a session kept in memory only stays on a renewal's reload, and gives way to one another window saved", async () => {
    const shell = crearShellCuenta();
    const [principal, overlay] = [crearSesionActual(shell.ventana()), crearSesionActual(shell.ventana())];
    await Promise.all([principal.cargar(), overlay.cargar()]);
    vi.spyOn(console, "error").mockImplementation(() => {});
    shell.fallos.llavero = true;
    await principal.set(sesionDe("t1"));
    expect(principal.guardado().sinGuardar).toBe(true);
    // The empty store is no sign-out.
    await principal.recargar();
    expect(principal.get()?.token).toBe("t1");
    shell.fallos.llavero = false;
    await overlay.set(sesionDe("t9"));
    await esperar();
    expect(principal.get()?.token).toBe("t9");
    expect(principal.guardado().sinGuardar).toBe(false);
  });

  it.each([
    ["store empty: the leftover becomes the session and moves in", null, "viejo", "viejo"],
    ["store holds one: it wins, the leftover is dropped", "guardado", "viejo", "guardado"],
  ])("leftover local-storage session, %s", async (_n, guardado, sobrante, esperado) => {
    const shell = crearShellCuenta();
    if (guardado) shell.valores.set("sesion", JSON.stringify(sesionDe(guardado)));
    local.set("velquora.session", JSON.stringify(sesionDe(sobrante)));
    const s = crearSesionActual(shell.ventana());
    await s.cargar();
    expect(s.get()?.token).toBe(esperado);
    expect(JSON.parse(shell.valores.get("sesion")!).token).toBe(esperado);
    expect(local.has("velquora.session")).toBe(false);
  });

  it("keeps the leftover in local storage while the store cannot take it", async () => {
    const shell = crearShellCuenta();
    shell.fallos.leer.add("sesion");
    shell.fallos.guardar.add("sesion");
    vi.spyOn(console, "error").mockImplementation(() => {});
    local.set("velquora.session", JSON.stringify(sesionDe("viejo")));
    const s = crearSesionActual(shell.ventana());
    await s.cargar();
    expect(s.get()?.token).toBe("viejo");
    expect(local.has("velquora.session")).toBe(true);
  });

  it.each([
    ["a saved session waits for the keyring: the load fails with LlaveroEnEspera", "guardado", true],
    ["nothing saved: the load settles with no session", null, false],
  ])("locked keyring, %s; the leftover stays in local storage", async (_n, guardado, espera) => {
    const shell = crearShellCuenta();
    if (guardado) shell.valores.set("sesion", JSON.stringify(sesionDe(guardado)));
    shell.fallos.llavero = true;
    vi.spyOn(console, "error").mockImplementation(() => {});
    local.set("velquora.session", JSON.stringify(sesionDe("viejo")));
    const s = crearSesionActual(shell.ventana());
    const carga = s.cargar();
    if (espera) await expect(carga).rejects.toBeInstanceOf(LlaveroEnEspera);
    else await carga;
    expect(s.get()?.token).toBe(espera ? undefined : "viejo");
    expect(local.has("velquora.session")).toBe(true);
    if (guardado) expect(JSON.parse(shell.valores.get("sesion")!).token).toBe(guardado);

    shell.fallos.llavero = false;
    await s.cargar();
    expect(s.get()?.token).toBe(guardado ?? "viejo");
  });
});

describe("sesionActual and reads on their way", () => {
  it.each([
    ["a sign-out", null],
    ["another sign-in", sesionDe("otro")],
  ])("a read asked for before %s does not bring the old session back", async (_n, nueva) => {
    const shell = crearShellCuenta();
    shell.valores.set("sesion", JSON.stringify(sesionDe("viejo")));
    const s = crearSesionActual(shell.ventana());
    await s.cargar();
    const vistas: unknown[] = [];
    s.alCambiar(() => vistas.push(s.get()?.token ?? null));
    const soltar = shell.retenerLecturas();
    const lectura = s.recargar();
    await esperar();
    await s.set(nueva);
    soltar();
    await lectura;
    await esperar();
    expect(s.get()).toEqual(nueva);
    expect(vistas).not.toContain("viejo");
  });

  it.each([
    ["no user", { token: "t", refreshToken: "r" }],
    ["a user without id", { token: "t", refreshToken: "r", user: { username: "ana" } }],
    ["a text", "sesion"],
  ])("a stored value with %s counts as no session", async (_n, valor) => {
    const shell = crearShellCuenta();
    shell.valores.set("sesion", JSON.stringify(valor));
    const s = crearSesionActual(shell.ventana());
    await s.cargar();
    expect(s.get()).toBeNull();
  });
});
