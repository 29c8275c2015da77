import { versionLanzador } from "../../../versionLanzador.mjs";
import { describe, expect, it } from "vitest";
import { aErrorPuente, claseError, crearPuente, ErrorPuente, textoError } from "../../../src/nucleo/puente";
import { crearShellFalso, fallaShell } from "../../shellFalso";

describe("puenteNativo in the shell", () => {
  it("passes commands and their failures through unchanged", async () => {
    const falso = crearShellFalso({ sistema_actual: () => "linux-x64", seguro_leer: ({ nombre }) => `de ${nombre}` });
    const puente = crearPuente(falso.internos);
    expect(puente.esNativo).toBe(true);
    await expect(puente.invocar("sistema_actual")).resolves.toBe("linux-x64");
    await expect(puente.invocar("seguro_leer", { nombre: "a" })).resolves.toBe("de a");
    // @ts-expect-error a name the contract does not declare does not compile
    await expect(puente.invocar("nada")).rejects.toEqual(new ErrorPuente("Command nada not found", "no_encontrado"));
    expect(falso.llamadas.slice(0, 2)).toEqual([
      { nombre: "sistema_actual", args: {} },
      { nombre: "seguro_leer", args: { nombre: "a" } },
    ]);
  });

  it("hands events with a null payload when the shell sent none, until stopped", async () => {
    const falso = crearShellFalso();
    const puente = crearPuente(falso.internos);
    const recibidos: unknown[] = [];
    const parar = await puente.escuchar("bandeja", (e) => recibidos.push(e.payload));
    falso.disparar("bandeja", "salir");
    falso.disparar("bandeja");
    parar();
    parar();
    falso.disparar("bandeja", "biblioteca");
    expect(recibidos).toEqual(["salir", null]);
    expect(falso.oyentes("bandeja")).toBe(0);
  });

  it("sends page events and window operations as framework commands", async () => {
    const falso = crearShellFalso({
      "plugin:event|emit": () => null,
      "plugin:window|start_resize_dragging": () => null,
      "plugin:path|join": (a) => (a.partes as string[]).join("/"),
    });
    const puente = crearPuente(falso.internos);
    await puente.emitir("sesion-cambio", null);
    const ventana = await puente.ventanaActual();
    await ventana?.iniciarRedimension("se");
    await expect(puente.unirRuta("a", "b")).resolves.toBe("a/b");
    expect(falso.llamadas.slice(0, 2)).toEqual([
      { nombre: "plugin:event|emit", args: { evento: "sesion-cambio", carga: null } },
      { nombre: "plugin:window|start_resize_dragging", args: { direccion: "se" } },
    ]);
  });

  it("asks the version once, and again after a failure", async () => {
    let fallar = true;
    const falso = crearShellFalso({
      "plugin:app|version": () => {
        if (fallar) throw "no";
        return versionLanzador();
      },
    });
    const puente = crearPuente(falso.internos);
    await expect(puente.versionApp()).rejects.toMatchObject({ message: "no", clase: "general" });
    fallar = false;
    await puente.versionApp();
    await puente.versionApp();
    expect(falso.nombres().filter((n) => n === "plugin:app|version")).toHaveLength(2);
  });
});

describe("puenteNativo outside the shell", () => {
  const puente = crearPuente(undefined);
  it("fails commands, never hears events and joins paths with a backslash", async () => {
    expect(puente.esNativo).toBe(false);
    const fallo = await puente.invocar("sistema_actual").catch((e: unknown) => e);
    expect(fallo).toBeInstanceOf(ErrorPuente);
    expect(fallo).toMatchObject({ message: "Command sistema_actual not found", clase: "no_encontrado" });
    const parar = await puente.escuchar("bandeja", () => {
      throw new Error("never");
    });
    parar();
    await expect(puente.emitir("sesion-cambio", null)).resolves.toBeUndefined();
    await expect(puente.unirRuta("C:", "Juegos")).resolves.toBe("C:\\Juegos");
    await expect(puente.ventanaActual()).resolves.toBeNull();
    await expect(puente.versionApp()).resolves.toBe(versionLanzador());
  });
});

describe("a failed call keeps its kind", () => {
  // What an answer throws in the fake shell, and what `invocar` rejects with.
  it.each([
    [fallaShell("url_vencida", "URL_VENCIDA: El servidor respondió 403 Forbidden", 403), "url_vencida", 403],
    [fallaShell("no_es_instalacion", "La carpeta no es una instalación del launcher."), "no_es_instalacion", undefined],
    [fallaShell("sin_build", "target linux-x86_64 not found on the update service", 404), "sin_build", 404],
    [fallaShell("espera", "El llavero del sistema todavía no entregó la clave"), "espera", undefined],
    [fallaShell("sistema", "Permission denied (os error 13)", 13), "sistema", 13],
    ["un texto suelto", "general", undefined],
    [new Error("un error de la respuesta"), "general", undefined],
  ] as const)("%o", async (lanzado, clase, codigo) => {
    const falso = crearShellFalso({
      sistema_actual: () => {
        throw lanzado;
      },
    });
    const e = await crearPuente(falso.internos)
      .invocar("sistema_actual")
      .catch((e: unknown) => e);
    expect(e).toBeInstanceOf(ErrorPuente);
    expect(claseError(e)).toBe(clase);
    expect((e as ErrorPuente).codigo).toBe(codigo);
    // The text is shown as it came.
    const texto =
      typeof lanzado === "string" ? lanzado : lanzado instanceof Error ? lanzado.message : lanzado.rechazo.texto;
    expect(textoError(e)).toBe(texto);
  });

  it("rejects raw-body calls the same way", async () => {
    const puente = crearPuente({
      ...crearShellFalso().internos,
      invokeRaw: () => Promise.reject({ texto: "Command subir_adjunto could not take a body", clase: "sin_cuerpo" }),
    });
    const e = await puente
      .invocarCrudo("subir_adjunto", { cuerpo: new Uint8Array(1), cabeceras: {} })
      .catch((e: unknown) => e);
    expect(e).toMatchObject({ message: "Command subir_adjunto could not take a body", clase: "sin_cuerpo" });
  });

  // The shell's answer as it reaches the page (shim.js): kept only where it has the shell's shape.
  it.each([
    [{ texto: "x", clase: "http", codigo: 503 }, "x", "http", 503],
    [{ texto: "x", clase: "una_clase_nueva" }, "x", "general", undefined],
    [{ texto: "x", clase: "espera", codigo: "13" }, "x", "espera", undefined],
    [{ clase: "url_vencida" }, "[object Object]", "general", undefined],
    ["Command a not found", "Command a not found", "general", undefined],
    [null, "null", "general", undefined],
  ])("%o", (rechazo, mensaje, clase, codigo) => {
    const e = aErrorPuente(rechazo);
    expect([e.message, e.clase, e.codigo]).toEqual([mensaje, clase, codigo]);
  });

  it("is not a kind for what did not come from the bridge", () => {
    expect(claseError(new Error("url_vencida"))).toBeNull();
    expect(claseError("URL_VENCIDA: 403")).toBeNull();
    expect(claseError({ texto: "x", clase: "url_vencida" })).toBeNull();
  });
});
