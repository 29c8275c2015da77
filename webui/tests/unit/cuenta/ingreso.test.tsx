import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DosPasos } from "../../../src/cuenta/DosPasos";
import { ingreso } from "../../../src/cuenta/ingreso";
import { PaginaIngreso } from "../../../src/cuenta/PaginaIngreso";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { desmontar, mostrar } from "../montaje";

const entradas = vi.hoisted(() => [] as { email: string; password: string; fallar: (e: Error) => void }[]);
const salida = vi.hoisted(() => ({ motivo: null as "vencida" | null, oyentes: new Set<() => void>() }));
const verificaciones = vi.hoisted(() => [] as { campos: unknown; fallar: (e: Error) => void }[]);
vi.mock("../../../src/cuenta/api", () => ({
  DesafioDosPasos: class extends Error {},
  autenticacion: {
    verificarDosPasos: (_desafio: string, campos: unknown) =>
      new Promise((_r, fallar) => verificaciones.push({ campos, fallar })),
    login: (email: string, password: string) => new Promise((_r, fallar) => entradas.push({ email, password, fallar })),
    subscribe: (oyente: () => void) => {
      salida.oyentes.add(oyente);
      return () => void salida.oyentes.delete(oyente);
    },
    motivoSalida: () => salida.motivo,
    olvidarMotivoSalida: () => {
      salida.motivo = null;
      for (const o of salida.oyentes) o();
    },
  },
}));

afterEach(async () => {
  await desmontar();
  salida.motivo = null;
  ajustesApp.update({ language: "es" });
  ingreso.reiniciar();
  entradas.length = 0;
  verificaciones.length = 0;
});

const MAL = "El correo o la contraseña no son correctos.";

describe("the sign-in form while an attempt is pending", () => {
  it("is locked: what is typed then is not taken, and the answer is shown against what was sent", async () => {
    ingreso.escribir("email", "ana@x.test");
    ingreso.escribir("password", "mala");
    const envio = ingreso.enviar();
    ingreso.escribir("password", "buena");
    ingreso.cambiarModo("register");
    ingreso.aceptar(true);
    await ingreso.enviar(); // a held Enter or a double click
    expect(entradas.map((e) => e.password)).toEqual(["mala"]);
    expect(ingreso.get()).toMatchObject({ modo: "login", password: "mala", acepto: false, ocupado: true });

    entradas[0].fallar(new Error(MAL));
    await envio;
    expect(ingreso.get()).toMatchObject({ password: "mala", error: MAL, ocupado: false });
    ingreso.escribir("password", "buena");
    void ingreso.enviar();
    expect(entradas.map((e) => e.password)).toEqual(["mala", "buena"]);
  });

  it("shows its fields read-only and the button off until the answer, then gives them back", async () => {
    await mostrar(<PaginaIngreso />);
    const campo = (nombre: string) => document.querySelector<HTMLInputElement>(`input[name="${nombre}"]`)!;
    const enviar = () => document.querySelector<HTMLButtonElement>('[data-prueba="ingreso-login"] [type="submit"]')!;
    await act(async () => {
      ingreso.escribir("email", "ana@x.test");
      ingreso.escribir("password", "mala");
    });
    expect([campo("email").readOnly, campo("password").readOnly, enviar().disabled]).toEqual([false, false, false]);
    let envio: Promise<void> = Promise.resolve();
    await act(async () => {
      envio = ingreso.enviar();
    });
    expect([campo("email").readOnly, campo("password").readOnly, enviar().disabled]).toEqual([true, true, true]);
    await act(async () => {
      entradas[0].fallar(new Error(MAL));
      await envio;
    });
    expect([campo("email").readOnly, campo("password").readOnly, enviar().disabled]).toEqual([false, false, false]);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(MAL);
  });

  it("the second step's code and trust box are locked while its check is pending", async () => {
    await mostrar(<DosPasos desafio="d1" volver={() => {}} />);
    const codigo = () => document.querySelector<HTMLInputElement>('input[name="codigo"]')!;
    const confiar = () => document.querySelector<HTMLInputElement>('input[name="confiar"]')!;
    await act(async () => {
      const fijar = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      fijar.call(codigo(), "123456");
      codigo().dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => {
      document.querySelector<HTMLFormElement>('[data-prueba="dos-pasos"]')!.requestSubmit();
    });
    expect(verificaciones.map((v) => v.campos)).toEqual([{ codigo: "123456" }]);
    expect([codigo().readOnly, confiar().disabled]).toEqual([true, true]);
    await act(async () => verificaciones[0].fallar(new Error("El código no es correcto.")));
    expect([codigo().readOnly, confiar().disabled]).toEqual([false, false]);
  });
});

describe("the sign-in page after the platform ended the session", () => {
  it.each([
    ["es", "La sesión venció; volvé a ingresar."],
    ["en", "Your session expired; sign in again."],
  ])("says why in %s, until the next attempt", async (idioma, texto) => {
    ajustesApp.update({ language: idioma as "es" | "en" });
    salida.motivo = "vencida";
    await mostrar(<PaginaIngreso />);
    const motivo = () => document.querySelector('[data-prueba="ingreso-motivo"]')?.textContent ?? null;
    expect(motivo()).toBe(texto);
    await act(async () => ingreso.cambiarModo("forgot"));
    expect(motivo()).toBe(texto);
    await act(async () => {
      ingreso.escribir("email", "ana@x.test");
      void ingreso.enviar();
    });
    expect(motivo()).toBeNull();
  });

  it("says nothing after a sign-out of the user's own", async () => {
    await mostrar(<PaginaIngreso />);
    expect(document.querySelector('[data-prueba="ingreso-motivo"]')).toBeNull();
  });
});
