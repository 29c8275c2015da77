import { describe, expect, it } from "vitest";
import { revisarMensaje } from "../../../src/comunidad/comun/formasComunidad";
import { ruta } from "../../../src/comunidad/comun/rutas";

describe("community paths", () => {
  it.each([
    ["a/b", "/comunidad/chat/a%2Fb/leido"],
    ["?x=1#y", "/comunidad/chat/%3Fx%3D1%23y/leido"],
    ["...", "/comunidad/chat/.../leido"],
    [7, "/comunidad/chat/7/leido"],
  ])("%j is one encoded segment", (id, camino) => {
    expect(ruta`/comunidad/chat/${id}/leido`).toBe(camino);
    expect(new URL(camino, "https://p.example").pathname).toBe(camino);
  });

  it.each(["", ".", ".."])("%j is refused: it would leave its segment; a message from it is dropped", (id) => {
    expect(() => ruta`/comunidad/chat/${id}/leido`).toThrow();
    const mensaje = { id: "m1", de: id, para: "yo", texto: "x", enviado: "2026-12-15T10:00:00.000Z" };
    expect(revisarMensaje(mensaje)).toBeNull();
    expect(revisarMensaje({ ...mensaje, de: "ana" })).not.toBeNull();
  });
});
