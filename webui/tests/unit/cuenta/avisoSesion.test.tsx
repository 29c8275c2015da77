import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { AvisoSesionSinGuardar } from "../../../src/cuenta/AvisoSesionSinGuardar";
import { textosCuenta } from "../../../src/cuenta/textosCuenta";
import { desmontar, mostrar } from "../montaje";
import { crearShellCuenta, sesionDe } from "./falsos";

const m = vi.hoisted(() => ({}) as { shell: ReturnType<typeof crearShellCuenta> });
vi.mock("../../../src/cuenta/api", async () => {
  const { crearShellCuenta } = await import("./falsos");
  const { crearSesionActual } = await import("../../../src/cuenta/sesion");
  m.shell = crearShellCuenta();
  return { sesionActual: crearSesionActual(m.shell.ventana()) };
});
const { sesionActual } = await import("../../../src/cuenta/api");

afterEach(async () => {
  await desmontar();
  ajustesApp.update({ language: "es" });
  vi.restoreAllMocks();
});

const aviso = () => document.querySelector('[data-prueba="aviso-sesion-sin-guardar"]');
const boton = () => document.querySelector<HTMLButtonElement>('[data-prueba="aviso-sesion-reintentar"]')!;

describe("the notice of a session kept in memory only", () => {
  it.each(["es", "en"] as const)("shows once, survives a refused retry, and goes once saved (%s)", async (idioma) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    ajustesApp.update({ language: idioma });
    const t = textosCuenta[idioma];
    await mostrar(<AvisoSesionSinGuardar />);
    expect(aviso()).toBeNull();

    m.shell.fallos.llavero = true;
    await act(async () => sesionActual.set(sesionDe("t1")));
    await act(async () => sesionActual.set(sesionDe("t2")));
    expect(document.querySelectorAll('[data-prueba="aviso-sesion-sin-guardar"]')).toHaveLength(1);
    expect(aviso()?.textContent).toContain(t.sessionNotSaved);
    expect(boton().textContent).toBe(t.retry);

    const antes = m.shell.reintentos.n;
    await act(async () => {
      boton().click();
      boton().click();
    });
    expect(m.shell.reintentos.n).toBe(antes + 1);
    expect(aviso()).not.toBeNull();
    expect(boton().disabled).toBe(false);

    m.shell.fallos.llavero = false;
    await act(async () => boton().click());
    expect(aviso()).toBeNull();
    expect(JSON.parse(m.shell.valores.get("sesion")!).token).toBe("t2");
    await act(async () => sesionActual.set(null));
  });
});
