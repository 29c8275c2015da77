import { describe, expect, it } from "vitest";
import { crearPuente } from "../../../src/nucleo/puente";
import { versionLanzador } from "../../../versionLanzador.mjs";
import { crearInternosFalsos } from "../puenteFalso";

describe("puenteNativo in the shell", () => {
  it("passes commands and their failures through unchanged", async () => {
    const falso = crearInternosFalsos({ sistema_actual: () => "linux-x64" });
    const puente = crearPuente(falso.internos);
    expect(puente.esNativo).toBe(true);
    await expect(puente.invocar("sistema_actual", { a: 1 })).resolves.toBe("linux-x64");
    await expect(puente.invocar("nada")).rejects.toBe("Command nada not found");
    expect(falso.llamadas[0]).toEqual({ nombre: "sistema_actual", args: { a: 1 } });
  });

  it("hands events with a null payload when the shell sent none, until stopped", async () => {
    const falso = crearInternosFalsos();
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
    const falso = crearInternosFalsos({
      "plugin:event|emit": () => null,
      "plugin:window|start_resize_dragging": () => null,
      "plugin:path|join": (a) => (a.partes as string[]).join("/"),
    });
    const puente = crearPuente(falso.internos);
    await puente.emitir("sesion-cambio", undefined);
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
    const falso = crearInternosFalsos({
      "plugin:app|version": () => {
        if (fallar) throw "no";
        return versionLanzador();
      },
    });
    const puente = crearPuente(falso.internos);
    await expect(puente.versionApp()).rejects.toBe("no");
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
    await expect(puente.invocar("x")).rejects.toBe("Command x not found");
    const parar = await puente.escuchar("x", () => {
      throw new Error("never");
    });
    parar();
    await expect(puente.emitir("x", 1)).resolves.toBeUndefined();
    await expect(puente.unirRuta("C:", "Juegos")).resolves.toBe("C:\\Juegos");
    await expect(puente.ventanaActual()).resolves.toBeNull();
    await expect(puente.versionApp()).resolves.toBe(versionLanzador());
  });
});
