import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { RedesSociales } from "../../../src/ui/RedesSociales";
import { desmontar, mostrar } from "../montaje";

afterEach(desmontar);

const leer = () =>
  [...document.querySelectorAll(".red")].map((r) => [r.tagName, r.getAttribute("aria-label"), r.getAttribute("title")]);

describe("the social row", () => {
  it.each([
    [
      "es",
      "Velquora Games en redes",
      [
        ["BUTTON", "Instagram de Velquora Games", "Instagram"],
        ["BUTTON", "Facebook de Velquora Games", "Facebook"],
        ["BUTTON", "TikTok de Velquora Games", "TikTok"],
        ["SPAN", "Discord de Velquora Games (próximamente)", "Discord: próximamente"],
      ],
    ],
    [
      "en",
      "Velquora Games on social media",
      [
        ["BUTTON", "Velquora Games on Instagram", "Instagram"],
        ["BUTTON", "Velquora Games on Facebook", "Facebook"],
        ["BUTTON", "Velquora Games on TikTok", "TikTok"],
        ["SPAN", "Velquora Games on Discord (coming soon)", "Discord: coming soon"],
      ],
    ],
  ] as const)("in %s names the group and each network, Discord not pressable", async (idioma, grupo, redes) => {
    ajustesApp.update({ language: idioma });
    await mostrar(<RedesSociales chica />);
    const fila = document.querySelector('[role="group"]')!;
    expect([fila.className, fila.getAttribute("aria-label")]).toEqual(["redes chica", grupo]);
    expect(leer()).toEqual(redes);
    expect(document.querySelector(".red.pronto")?.getAttribute("role")).toBe("img");
  });

  it("the normal form, and a press opens the network's https page", async () => {
    ajustesApp.update({ language: "es" });
    const abiertas: string[] = [];
    const abrir = window.open;
    window.open = ((url: string) => {
      abiertas.push(url);
      return null;
    }) as typeof window.open;
    try {
      await mostrar(<RedesSociales />);
      expect(document.querySelector('[role="group"]')?.className).toBe("redes");
      await act(async () => document.querySelector<HTMLButtonElement>('[data-prueba="red-tiktok"]')!.click());
      expect(abiertas).toEqual(["https://www.tiktok.com/@velquoragames"]);
    } finally {
      window.open = abrir;
    }
  });
});
