import { describe, expect, it } from "vitest";
import { elegirImagen, type Forma } from "../../../../src/juegos/comun/portadas";

const C = "https://img.test/tapa.png";
const K = "https://img.test/capsula.png";
const B = "https://img.test/banner.png";

describe("the image a cover shape uses", () => {
  it.each([
    ["vertical", { coverUrl: C, capsuleUrl: K, bannerUrl: B }, { url: C, entera: false }],
    ["vertical", { capsuleUrl: K, bannerUrl: B }, null],
    ["horizontal", { coverUrl: C, capsuleUrl: K, bannerUrl: B }, { url: K, entera: false }],
    ["horizontal", { coverUrl: C, bannerUrl: B }, { url: B, entera: true }],
    ["horizontal", { coverUrl: C }, { url: C, entera: true }],
    ["banner", { coverUrl: C, capsuleUrl: K, bannerUrl: B }, { url: B, entera: false }],
    ["banner", { coverUrl: C, capsuleUrl: K }, { url: K, entera: false }],
    ["banner", { coverUrl: C }, { url: C, entera: true }],
    ["ancha", { coverUrl: C, capsuleUrl: K, bannerUrl: B }, { url: B, entera: true }],
    ["ancha", { coverUrl: C, capsuleUrl: K }, { url: K, entera: true }],
    ["ancha", { coverUrl: C }, { url: C, entera: true }],
    ["ancha", {}, null],
  ] as const)("%s from %o", (forma, juego, esperada) => {
    expect(elegirImagen(juego, forma as Forma)).toEqual(esperada);
  });
});
