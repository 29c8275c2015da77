import { versionLanzador } from "../../../versionLanzador.mjs";
import { describe, expect, it } from "vitest";
import { crearPuente } from "../../../src/nucleo/puente";
import { crearShellFalso } from "../../shellFalso";

describe("puenteNativo in the shell", () => {
  it("passes commands and their failures through unchanged", async () => {
    const falso = crearShellFalso({ sistema_actual: () => "linux-x64", seguro_leer: ({ nombre }) => `de ${nombre}` });
    const puente = crearPuente(falso.internos);
    expect(puente.esNativo).toBe(true);
    await expect(puente.invocar("sistema_actual")).resolves.toBe("linux-x64");
    await expect(puente.invocar("seguro_leer", { nombre: "a" })).resolves.toBe("de a");
    // @ts-expect-error a name the contract does not declare does not compile
    await expect(puente.invocar("nada")).rejects.toBe("Command nada not found");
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
    await expect(puente.invocar("sistema_actual")).rejects.toBe("Command sistema_actual not found");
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
