// The real-time connection stops both when the page goes offline and when the signed-in frame goes (sign-out,
// another user): the chat keeps what the user wrote only in the first case, so the stop must say which.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { usarModoSinConexion } from "../../../src/cuenta/modoSinConexion";
import { desmontar, mostrar, redibujar } from "../montaje";

const f = vi.hoisted(() => ({ irse: new Set<() => void>(), detener: [] as unknown[][] }));
vi.mock("../../../src/cuenta/tiempoReal", () => ({
  tiempoReal: { iniciar: async () => {}, detener: (...args: unknown[]) => void f.detener.push(args) },
}));
vi.mock("../../../src/cuenta/api", () => ({
  conectividad: {
    offline: false,
    alVolver: () => () => {},
    alIrse: (g: () => void) => {
      f.irse.add(g);
      return () => void f.irse.delete(g);
    },
    comprobar: async () => false,
  },
  paseSinConexion: { estado: async () => ({ ok: false, motivo: "sin_pase" }), renovar: async () => true },
  colaSinConexion: { sincronizar: async () => null },
}));
vi.mock("../../../src/cuenta/plataforma", () => ({ detectarPlataforma: async () => "linux-x64" }));

function Marco({ usuario }: { usuario: string }) {
  usarModoSinConexion(usuario);
  return null;
}

afterEach(async () => {
  await desmontar();
  f.detener.length = 0;
});

describe("what stops the real-time connection says why", () => {
  it("going offline stops it as offline; another user and the sign-out stop it as a leave", async () => {
    await mostrar(<Marco usuario="u1" />);
    await act(async () => {
      for (const g of [...f.irse]) g();
    });
    expect(f.detener).toEqual([["sin_conexion"]]);
    await redibujar(<Marco usuario="u2" />);
    await desmontar();
    expect(f.detener).toEqual([["sin_conexion"], [], []]);
  });
});
