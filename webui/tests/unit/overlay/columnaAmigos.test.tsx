// The overlay panel's friends column: how many friends are online, in the language of the moment.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ColumnaAmigos } from "../../../src/comunidad/amigos/ColumnaAmigos";
import { ESTADO_INICIAL_CHAT_AMIGOS, type Amigo, type PerfilComunidad } from "../../../src/comunidad/comun/tiposChat";
import { chatAmigos } from "../../../src/comunidad/servicios";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { desmontar, mostrar } from "../montaje";

const amigo = (id: string, estado: string, juego: string | null = null): Amigo => ({
  id,
  usuario: id,
  presencia: { estado, juego: juego ? { slug: juego, nombre: juego } : null, movil: false },
  noLeidos: 0,
});
const yo: PerfilComunidad = {
  id: "yo",
  usuario: "Yo",
  codigoAmigo: "ABCD1234",
  emailVerificado: true,
  advertencias: 0,
  llamadas: false,
  pantalla: false,
  privacidad: { solicitudes: "todos", mostrarJugando: true, perfilPublico: true },
};

afterEach(async () => {
  await desmontar();
  chatAmigos.interno.cambiar(ESTADO_INICIAL_CHAT_AMIGOS);
  ajustesApp.update({ language: "es" });
});

const $ = (prueba: string) => document.querySelector(`[data-prueba="${prueba}"]`)?.textContent;

describe("the overlay's friends column", () => {
  it.each<[string, Amigo[], "es" | "en", string]>([
    ["no friends", [], "es", "0 conectados"],
    [
      "away, playing and an unknown state count; offline does not",
      [amigo("a", "conectado"), amigo("b", "ausente"), amigo("c", "conectado", "astro"), amigo("d", "en_llamada")],
      "es",
      "4 conectados",
    ],
    ["offline friends only", [amigo("a", "desconectado"), amigo("b", "desconectado", "astro")], "en", "0 online"],
    ["one of two", [amigo("a", "desconectado"), amigo("b", "ausente")], "en", "1 online"],
  ])("%s → %s", async (_c, amigos, idioma, texto) => {
    ajustesApp.update({ language: idioma });
    chatAmigos.interno.cambiar({ yo, amigos });
    await mostrar(<ColumnaAmigos abrirChat={() => {}} />);
    expect($("overlay-conectados")).toBe(texto);
  });

  it("follows a presence as it changes, and shows the connection while there is no profile", async () => {
    chatAmigos.interno.cambiar({ conexion: "conectando" });
    await mostrar(<ColumnaAmigos abrirChat={() => {}} />);
    expect($("overlay-amigos-estado")).toBe("Conectando…");
    expect($("lista-amigos")).toBeUndefined();
    await act(async () => chatAmigos.interno.cambiar({ yo, amigos: [amigo("ana", "conectado")] }));
    expect($("overlay-conectados")).toBe("1 conectados");
    expect(document.querySelector('[data-seccion="online"]')?.textContent).toContain("ana");
    await act(async () => chatAmigos.interno.cambiar({ amigos: [amigo("ana", "desconectado")] }));
    expect($("overlay-conectados")).toBe("0 conectados");
    expect(document.querySelector('[data-seccion="offline"]')?.textContent).toContain("ana");
  });
});
