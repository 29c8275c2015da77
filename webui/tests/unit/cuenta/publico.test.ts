import { describe, expect, it } from "vitest";
import { ErrorApi } from "../../../src/cuenta/errorApi";
import { CODIGO_RESPUESTA_INVALIDA } from "../../../src/cuenta/formas";
import { meGustaDe } from "../../../src/cuenta/publico";

// The one check of a like's answer, for the news and the public gallery alike.
describe("a like's answer", () => {
  it.each<[string, unknown, { meGusta: number; yoMeGusta: boolean } | null]>([
    ["both fields", { meGusta: 3, yoMeGusta: true }, { meGusta: 3, yoMeGusta: true }],
    ["extra fields are left out", { meGusta: 0, yoMeGusta: false, otro: 1 }, { meGusta: 0, yoMeGusta: false }],
    ["a count as text", { meGusta: "3", yoMeGusta: true }, null],
    ["a count that is no number", { meGusta: Number.NaN, yoMeGusta: true }, null],
    ["an endless count", { meGusta: Number.POSITIVE_INFINITY, yoMeGusta: true }, null],
    ["no flag", { meGusta: 1 }, null],
    ["a flag as text", { meGusta: 1, yoMeGusta: "true" }, null],
    ["no object", null, null],
    ["a list", [1, true], null],
  ])("%s", (_caso, respuesta, esperado) => {
    if (esperado) {
      expect(meGustaDe(respuesta)).toEqual(esperado);
      return;
    }
    let error: unknown = null;
    try {
      meGustaDe(respuesta);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(ErrorApi);
    expect((error as ErrorApi).code ?? (error as ErrorApi).data.error).toBe(CODIGO_RESPUESTA_INVALIDA);
  });
});
