import { afterEach, describe, expect, it, vi } from "vitest";
import { almacenLocal } from "../../../src/nucleo/almacenLocal";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("almacenLocal.get", () => {
  it.each([
    ["missing", undefined, "fb"],
    ["empty text", "", "fb"],
    ["invalid JSON", "{bad", "fb"],
    ["the text null", "null", null],
    ["a stored object", '{"a":1}', { a: 1 }],
  ])("%s", (_caso, guardado, esperado) => {
    if (guardado !== undefined) localStorage.setItem("velquora.x", guardado);
    expect(almacenLocal.get("velquora.x", "fb")).toEqual(esperado);
  });

  it("falls back when storage throws, and writes never raise", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(almacenLocal.get("velquora.x", 7)).toBe(7);
    expect(() => almacenLocal.set("velquora.x", 1)).not.toThrow();
  });
});
