// The security card drawn in the test document over a scripted security API.
import { act, useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import type { EstadoSeguridad, SeguridadCuenta } from "../../../src/ajustes/seguridadCuenta";
import { TarjetaSeguridad } from "../../../src/ajustes/TarjetaSeguridad";
import { crearEstado } from "../../../src/nucleo/emisor";
import { desmontar, mostrar } from "../montaje";

const CODIGOS = ["AAAAA-11111", "BBBBB-22222"];

const estadoActiva = (extra: Partial<EstadoSeguridad> = {}): EstadoSeguridad => ({
  disponible: true,
  dosPasos: { activa: true, activadaEn: "2026-01-01T10:00:00Z", codigosRestantes: 2 },
  dispositivosConfianza: [],
  inicios: [],
  ...extra,
});

function apiFalsa(estado: () => Promise<EstadoSeguridad>) {
  return {
    estado: vi.fn(estado),
    iniciar: vi.fn(async () => ({ uri: "otpauth://x", secreto: "ABCDEFGH" })),
    confirmar: vi.fn(async () => CODIGOS),
    codigosNuevos: vi.fn(async () => CODIGOS),
    desactivar: vi.fn(async () => {}),
    olvidarDispositivo: vi.fn(async () => {}),
  } satisfies SeguridadCuenta;
}

const sinConexion = crearEstado(false);

function Tarjeta({ api }: { api: SeguridadCuenta }) {
  const offline = useSyncExternalStore(sinConexion.subscribe, sinConexion.get);
  return <TarjetaSeguridad api={api} sinConexion={offline} />;
}

const $ = (prueba: string) => document.querySelector<HTMLElement>(`[data-prueba="${prueba}"]`);
const texto = () => document.body.textContent ?? "";
const hacer = (fn: () => unknown) => act(async () => void (await fn()));
const clic = (prueba: string) => hacer(() => $(prueba)!.click());
function escribir(prueba: string, valor: string) {
  const campo = $(prueba) as HTMLInputElement;
  const poner = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  return hacer(() => {
    poner.call(campo, valor);
    campo.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Generates new codes through the management form; the card then shows them. */
async function generarCodigos() {
  await clic("generar-codigos");
  await escribir("gestion-clave", "clave");
  await escribir("codigo-app", "123456");
  await clic("gestion-enviar");
  expect($("codigos-recuperacion")).not.toBeNull();
}

beforeEach(() => {
  ajustesApp.update({ language: "es" });
  sinConexion.set(false);
});
afterEach(async () => {
  await desmontar();
  vi.restoreAllMocks();
});

describe("the recovery codes on show", () => {
  it("survive the page going offline and back, and leave only through Terminar", async () => {
    const api = apiFalsa(async () => estadoActiva());
    await mostrar(<Tarjeta api={api} />);
    await generarCodigos();
    await hacer(() => sinConexion.set(true));
    expect($("codigos-recuperacion")?.textContent).toContain("AAAAA-11111");
    await hacer(() => sinConexion.set(false));
    expect($("codigos-recuperacion")?.textContent).toContain("BBBBB-22222");
    const cargas = api.estado.mock.calls.length;
    await clic("codigos-guardados");
    await clic("codigos-terminar");
    expect($("codigos-recuperacion")).toBeNull();
    expect(api.estado.mock.calls.length).toBe(cargas + 1);
    expect($("dos-pasos-activa")).not.toBeNull();
  });

  it("also when they come from turning two-step verification on", async () => {
    const api = apiFalsa(async () =>
      estadoActiva({ dosPasos: { activa: false, activadaEn: null, codigosRestantes: 0 } }),
    );
    await mostrar(<Tarjeta api={api} />);
    await clic("activar-dos-pasos");
    await escribir("dos-pasos-clave", "clave");
    await clic("dos-pasos-continuar");
    await escribir("codigo-app", "654321");
    await clic("dos-pasos-activar");
    await hacer(() => sinConexion.set(true));
    expect($("codigos-recuperacion")?.textContent).toContain("AAAAA-11111");
  });

  it.each<[string, string, boolean, () => Promise<void>]>([
    ["a copy the engine allows", "Copiados", false, async () => {}],
    ["a copy the engine refuses", "Copiar", true, async () => Promise.reject(new DOMException("x", "NotAllowedError"))],
  ])("after %s the button reads %s; a failure says so (%s)", async (_c, boton, falla, escribirTexto) => {
    const copiar = vi.fn(escribirTexto);
    Object.defineProperty(navigator, "clipboard", { value: { writeText: copiar }, configurable: true });
    await mostrar(<Tarjeta api={apiFalsa(async () => estadoActiva())} />);
    await generarCodigos();
    await clic("codigos-copiar");
    expect(copiar).toHaveBeenCalledWith("Velquora Games — códigos de recuperación\n\nAAAAA-11111\nBBBBB-22222\n");
    expect($("codigos-copiar")!.textContent).toBe(boton);
    expect($("codigos-no-copiados") !== null).toBe(falla);
  });
});

describe("loading the card", () => {
  it("a reload clears the last load error before its answer", async () => {
    let veces = 0;
    const api = apiFalsa(() => {
      veces += 1;
      return veces === 1 ? Promise.reject(new Error("Sin respuesta del servidor")) : new Promise(() => {});
    });
    await mostrar(<Tarjeta api={api} />);
    expect($("seguridad-carga")?.textContent).toBe("Sin respuesta del servidor");
    await hacer(() => sinConexion.set(true));
    await hacer(() => sinConexion.set(false));
    expect(api.estado).toHaveBeenCalledTimes(2);
    expect($("seguridad-carga")).toBeNull();
    expect(texto()).not.toContain("Sin respuesta del servidor");
  });

  it("a trusted device with an unreadable expiry is listed and can be forgotten", async () => {
    const api = apiFalsa(async () =>
      estadoActiva({ dispositivosConfianza: [{ id: "d9", nombre: "Notebook", pais: null, venceEn: null }] }),
    );
    await mostrar(<Tarjeta api={api} />);
    const linea = $("dispositivos")!.querySelector("li")!;
    expect(linea.textContent).toContain("Notebook");
    expect(linea.textContent).toContain("vence —");
    await hacer(() => linea.querySelector("button")!.click());
    expect(api.olvidarDispositivo).toHaveBeenCalledWith("d9");
  });
});
