import { beforeEach, describe, expect, it, vi } from "vitest";
import { CLAVE_AJUSTES, crearAjustesApp, preferenciasShell, type Ajustes } from "../../../src/nucleo/ajustesApp";
import { crearPuente } from "../../../src/nucleo/puente";
import { crearShellFalso } from "../../shellFalso";

/**
 * Two windows share one local storage; the browser tells each about the
 * other's writes (never its own), later, with both texts of that write.
 */
function dosVentanas(puente = crearPuente(undefined)) {
  const ventanas = [new EventTarget(), new EventTarget()];
  const crear = (i: number) =>
    crearAjustesApp({ ventana: ventanas[i] as unknown as Window, puente, carpetaFueraDelShell: "Juegos" });
  const ajustes = [crear(0), crear(1)];
  const pendientes: [number, StorageEvent][] = [];
  const escribir = (i: number, parcial: Partial<Ajustes>) => {
    const antes = localStorage.getItem(CLAVE_AJUSTES);
    ajustes[i].update(parcial);
    const ahora = localStorage.getItem(CLAVE_AJUSTES);
    pendientes.push([1 - i, new StorageEvent("storage", { key: CLAVE_AJUSTES, oldValue: antes, newValue: ahora })]);
  };
  const entregar = () => {
    for (const [i, e] of pendientes.splice(0)) ventanas[i].dispatchEvent(e);
  };
  return { a: ajustes[0], b: ajustes[1], escribir, entregar, ventanas };
}

beforeEach(() => localStorage.clear());

const guardar = (valor: unknown) => localStorage.setItem(CLAVE_AJUSTES, JSON.stringify(valor));
const guardado = () => JSON.parse(localStorage.getItem(CLAVE_AJUSTES) ?? "null") as Ajustes;

describe("loading", () => {
  it.each([
    ["only a language", { language: "en" }, { language: "en", installDir: "", speedLimitMBs: 0 }],
    ["unreadable text", "{roto", { language: "es" }],
    ["a list", [1, 2], { language: "es" }],
  ])("%s", (_caso, valor, esperado) => {
    if (typeof valor === "string") localStorage.setItem(CLAVE_AJUSTES, valor);
    else guardar(valor);
    const { a } = dosVentanas();
    expect(a.get()).toMatchObject(esperado);
    expect(a.get().parental).toEqual({ enabled: false, maxAge: 12, pinHash: "", salt: "" });
  });

  it("a stored parental object is completed", () => {
    guardar({ parental: { enabled: true } });
    expect(dosVentanas().a.get().parental).toEqual({ enabled: true, maxAge: 12, pinHash: "", salt: "" });
  });
});

describe("update", () => {
  it("replaces nested objects whole and writes the object", () => {
    const { a } = dosVentanas();
    a.update({ notifTipos: { juegos: false, amigos: true } });
    a.update({ notifTipos: { juegos: false } });
    expect(a.get().notifTipos).toEqual({ juegos: false });
    expect(guardado().notifTipos).toEqual({ juegos: false });
    expect(a.get()).not.toBe(undefined);
  });

  it("gives a new object and notifies", () => {
    const { a } = dosVentanas();
    const oyente = vi.fn();
    a.subscribe(oyente);
    const antes = a.get();
    a.update({ language: "en" });
    expect(a.get()).not.toBe(antes);
    expect(oyente).toHaveBeenCalledOnce();
  });

  it("a key set to undefined is removed, so its default comes back", () => {
    const { a } = dosVentanas();
    a.update({ capturaAtajo: "" });
    expect(preferenciasShell(a.get()).capturas.atajo).toBe("");
    a.update({ capturaAtajo: undefined });
    expect("capturaAtajo" in guardado()).toBe(false);
    expect(preferenciasShell(a.get()).capturas.atajo).toBe("F12");
  });
});

describe("storage that refuses a write", () => {
  function llenarAlmacen() {
    const espia = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("lleno", "QuotaExceededError");
    });
    return () => espia.mockRestore();
  }

  it.each([
    ["still full", false],
    ["freed again", true],
  ])("a change made while full survives the next change, storage %s", (_n, liberado) => {
    guardar({ language: "es" });
    const { a } = dosVentanas();
    const vaciar = llenarAlmacen();
    a.update({ language: "en", parental: { enabled: true, maxAge: 7, pinHash: "h", salt: "s" } });
    if (liberado) vaciar();
    a.update({ alCerrar: "salir" });
    vaciar();
    expect(a.get()).toMatchObject({ language: "en", alCerrar: "salir", parental: { enabled: true, maxAge: 7 } });
    if (liberado) expect(guardado()).toMatchObject({ language: "en", alCerrar: "salir" });
    else expect(guardado().language).toBe("es");
  });

  it("another window's later write of that key wins over the one storage refused", () => {
    const { a, escribir, entregar } = dosVentanas();
    const vaciar = llenarAlmacen();
    a.update({ estadoManual: "ausente" });
    vaciar();
    escribir(1, { estadoManual: "invisible" });
    entregar();
    a.update({ notifJuego: false });
    expect(a.get()).toMatchObject({ estadoManual: "invisible", notifJuego: false });
  });
});

describe("two windows", () => {
  it("a language change in one switches the other", () => {
    const { b, escribir, entregar } = dosVentanas();
    const oyente = vi.fn();
    b.subscribe(oyente);
    escribir(0, { language: "en" });
    entregar();
    expect(b.get().language).toBe("en");
    expect(oyente).toHaveBeenCalledOnce();
  });

  it("changes to different keys in both windows are all kept", () => {
    const { a, b, escribir, entregar } = dosVentanas();
    escribir(0, { language: "en" });
    // b writes before a's event reached it
    escribir(1, { alCerrar: "salir" });
    entregar();
    for (const ventana of [a, b]) expect(ventana.get()).toMatchObject({ language: "en", alCerrar: "salir" });
    expect(guardado()).toMatchObject({ language: "en", alCerrar: "salir" });
  });

  it("a late event does not undo this window's own newer change", () => {
    const { a, escribir, entregar } = dosVentanas();
    escribir(1, { notifJuego: false });
    escribir(0, { estadoManual: "ausente" });
    escribir(1, { estadoManual: "invisible" });
    escribir(0, { estadoManual: "conectado" });
    entregar();
    expect(a.get()).toMatchObject({ notifJuego: false, estadoManual: "conectado" });
    expect(guardado().estadoManual).toBe("conectado");
  });

  it("a removal in one window reaches the other", () => {
    const { b, escribir, entregar } = dosVentanas();
    escribir(0, { capturaAtajo: "" });
    escribir(0, { capturaAtajo: undefined });
    entregar();
    expect("capturaAtajo" in b.get()).toBe(false);
  });

  it.each([["null"], ["[]"], ["5"], ["{roto"]])("an event with %s is ignored", (texto) => {
    const { b, ventanas } = dosVentanas();
    const oyente = vi.fn();
    b.subscribe(oyente);
    ventanas[1].dispatchEvent(new StorageEvent("storage", { key: CLAVE_AJUSTES, oldValue: null, newValue: texto }));
    ventanas[1].dispatchEvent(new StorageEvent("storage", { key: CLAVE_AJUSTES, oldValue: "{}", newValue: null }));
    expect(oyente).not.toHaveBeenCalled();
  });
});

describe("install folder", () => {
  it("asks the shell for its default only when none is set", async () => {
    const falso = crearShellFalso({ default_install_dir: () => "/home/u/Juegos" });
    const { a } = dosVentanas(crearPuente(falso.internos));
    await expect(a.installDir()).resolves.toBe("/home/u/Juegos");
    a.update({ installDir: "/mnt/juegos" });
    await expect(a.installDir()).resolves.toBe("/mnt/juegos");
  });

  it.each([
    ["a chosen folder", "/mnt/otro", "/mnt/otro"],
    ["a cancelled dialog", null, null],
  ])("the picker with %s", async (_caso, respuesta, esperado) => {
    const falso = crearShellFalso({
      default_install_dir: () => "/home/u/Juegos",
      "plugin:dialog|open": () => respuesta,
    });
    const { a } = dosVentanas(crearPuente(falso.internos));
    await expect(a.pickInstallDir()).resolves.toBe(esperado);
    expect(falso.llamadas[falso.llamadas.length - 1].args).toEqual({
      titulo: "Carpeta de instalación",
      rutaInicial: "/home/u/Juegos",
    });
    expect(a.get().installDir).toBe(esperado ?? "");
  });

  it("outside the shell there is no picker", async () => {
    await expect(dosVentanas().a.pickInstallDir()).resolves.toBeNull();
  });
});

describe("what the shell is told", () => {
  it.each([
    [{}, { cerrarABandeja: true }, { habilitado: true, atajo: "Shift+F7" }, { atajo: "F12", buffer: false }],
    [
      { alCerrar: "salir", overlayActivo: false, overlayAtajo: "", capturaAtajo: "F9", clipsBuffer: true },
      { cerrarABandeja: false },
      { habilitado: false, atajo: "Shift+F7" },
      { atajo: "F9", buffer: true },
    ],
    [
      { overlayActivo: "sí", clipsBuffer: "sí" },
      { cerrarABandeja: true },
      { habilitado: true, atajo: "Shift+F7" },
      { atajo: "F12", buffer: false },
    ],
  ])("%o", (ajustes, bandeja, overlay, capturas) => {
    expect(preferenciasShell(ajustes as unknown as Ajustes)).toEqual({ bandeja, overlay, capturas });
  });
});
