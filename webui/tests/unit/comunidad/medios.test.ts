// Every picture or file address the community takes from the platform goes through the page's media rule:
// https, or http only on the loopback.
import { describe, expect, it } from "vitest";
import { revisarAvatar } from "../../../src/comunidad/comun/formasComunidad";
import { revisarDetalle } from "../../../src/comunidad/comun/formasGrupos";
import { crearSubidaAdjuntos } from "../../../src/comunidad/comun/subidaAdjuntos";
import { crearAvisosLogros } from "../../../src/comunidad/notificaciones/avisosLogros";
import { textosComunidad } from "../../../src/comunidad/comun/textosComunidad";
import { clienteFalso } from "../../clienteFalso";
import { nombrePlataforma } from "../../../src/comunidad/jams/cifrasJam";
import { textoEntrada } from "../../../src/comunidad/notificaciones/vistaNotificaciones";
import type { EntradaNotificacion } from "../../../src/comunidad/comun/formasComunidad";
import { propia } from "../../../src/nucleo/propia";

const comprobaciones: [string, (url: string) => Promise<string | null | undefined>][] = [
  ["a friend's avatar", async (url) => revisarAvatar({ url })?.url],
  [
    "a group member's avatar",
    async (url) =>
      revisarDetalle({
        id: "g",
        nombre: "G",
        maximo: 5,
        miRol: "miembro",
        miembros: [{ id: "a", usuario: "a", rol: "miembro", avatar: url }],
      }).miembros[0].avatar,
  ],
  [
    "an attachment's download address",
    (url) =>
      crearSubidaAdjuntos({
        clienteApi: clienteFalso(() => ({ url })).clienteApi,
        subir: async () => {},
        lienzo: { decodificar: () => Promise.reject(new Error("no")), codificar: async () => null },
      })
        .direccion("a1", false)
        .catch(() => null),
  ],
  [
    "an achievement's icon",
    async (url) => {
      const logros = crearAvisosLogros({
        enOverlay: false,
        juegoConOverlay: () => false,
        nativa: () => false,
        textos: () => textosComunidad.es,
        conSonido: () => false,
        sonarLogro: () => {},
      });
      logros.recibido({ nombre: "n", juego: "J", icono: url });
      return logros.toasts()[0]?.icono;
    },
  ],
];

describe("media addresses from the platform", () => {
  it.each(comprobaciones)("%s: https and the loopback kept, plain http elsewhere dropped", async (_caso, revisar) => {
    expect(await revisar("https://cdn.x/a.png")).toBe("https://cdn.x/a.png");
    expect(await revisar("http://127.0.0.1:9/a.png")).toBe("http://127.0.0.1:9/a.png");
    expect((await revisar("http://cdn.x/a.png")) ?? null).toBeNull();
  });
});

describe("tables looked up by the platform's texts", () => {
  it.each(["constructor", "toString", "__proto__", "hasOwnProperty"])("%s is an unknown key everywhere", (clave) => {
    expect(nombrePlataforma(clave)).toBe(clave);
    expect(propia({ web: "Web" }, clave)).toBeUndefined();
    const envio: EntradaNotificacion = {
      id: "x",
      tipo: "envio",
      datos: { juego: "J", evento: clave },
      cantidad: 1,
      texto: "del servidor",
      leida: false,
      fecha: "2026-12-15T10:00:00.000Z",
      local: false,
    };
    expect(textoEntrada(envio, textosComunidad.es, false)).toBe("J: del servidor");
  });
});
