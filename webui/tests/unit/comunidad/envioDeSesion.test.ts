// A send with a file takes three requests and an upload that may last minutes; whoever signs in meanwhile
// must not finish it under their own account.
import { describe, expect, it, vi } from "vitest";
import { crearClienteApi } from "../../../src/cuenta/clienteApi";
import type { Sesion } from "../../../src/cuenta/sesion";
import { crearGaleriaAvatares } from "../../../src/comunidad/avatares/galeriaAvatares";
import { crearConversaciones } from "../../../src/comunidad/comun/conversaciones";
import { crearGruposChat } from "../../../src/comunidad/comun/gruposChat";
import { crearSubidaAdjuntos } from "../../../src/comunidad/comun/subidaAdjuntos";
import { textosAvatares } from "../../../src/comunidad/comun/textosAvatares";
import { textosGrupos } from "../../../src/comunidad/comun/textosGrupos";
import { diferido } from "../../shellFalso";
import { amigoCrudo, entornoConversaciones, listas, montarChatAmigos, perfil, vaciar } from "./falsos";

const sesionDe = (id: string): Sesion => ({
  token: `t-${id}`,
  refreshToken: `r-${id}`,
  user: { id, username: id, email: `${id}@x.test` },
});
const mensaje = { id: "m1", de: "yo", para: "ana", texto: "hola", enviado: "2026-12-15T10:00:00.000Z", leido: null };
const RESPUESTAS: Record<string, unknown> = {
  "GET /comunidad/yo": perfil(),
  "GET /comunidad/amigos": listas({ amigos: [amigoCrudo("ana")] }),
  "GET /comunidad/grupos": { grupos: [] },
  "POST /comunidad/adjuntos": { id: "adj1", subida: { url: "https://almacen.test/a", contentType: "video/mp4" } },
  "POST /comunidad/chat/ana": { ...mensaje, adjunto: null },
  "POST /comunidad/grupos/g1/mensajes": { ...mensaje, grupo: "g1", deUsuario: "Yo", tipo: "texto", datos: null },
  "POST /avatar/personalizado/subida": { url: "https://almacen.test/av", headers: {}, subidaId: "s1" },
  "POST /avatar/personalizado": {},
};

/** The real API client over a recorded network, signed in as "yo". */
function plataforma() {
  let sesion: Sesion | null = sesionDe("yo");
  const pedidos: string[] = [];
  const red = vi.fn<typeof fetch>(async (url, init) => {
    const clave = `${init?.method ?? "GET"} ${new URL(String(url)).pathname}`;
    pedidos.push(`${clave} ${(init?.headers as Record<string, string>).Authorization}`);
    return new Response(JSON.stringify(RESPUESTAS[clave] ?? {}));
  });
  const { clienteApi } = crearClienteApi({
    base: () => "https://api.test",
    sesion: { get: () => sesion, set: async (s) => void (sesion = s), recargar: async () => {} },
    conectividad: { offline: false, caida: () => {} },
    elegirTexto: (es) => es,
    fetch: red,
  });
  return {
    clienteApi,
    pedidos,
    usuario: () => sesion?.user.id ?? null,
    entrar: (id: string | null) => void (sesion = id === null ? null : sesionDe(id)),
  };
}

const video = () => new File([new Uint8Array(64)], "clip.mp4", { type: "video/mp4" });

/** Each kind of send, started by "yo" and paused in its upload; `cambiar` ends that session. */
async function enviarCon(tipo: "directo" | "grupo" | "avatar") {
  const p = plataforma();
  const subida = diferido<void>();
  if (tipo === "avatar") {
    const tienda = crearGaleriaAvatares({
      clienteApi: p.clienteApi,
      almacen: { get: <T>(_k: string, d: T) => d, set: () => true },
      usuarioId: p.usuario,
      refrescarUsuario: async () => {},
      agregarLocal: () => {},
      avisar: () => {},
      textos: () => textosAvatares.es,
      subirArchivo: () => subida.promesa,
    });
    const hecho = tienda.subir(new Blob([new Uint8Array(8)], { type: "image/webp" })).catch(() => {});
    return { p, subida, hecho, cambiar: () => {} };
  }
  const m = montarChatAmigos({}, { clienteApi: p.clienteApi, usuarioSesion: vi.fn(p.usuario) });
  await m.store.recargar();
  const comunes = entornoConversaciones({
    crearYSubir: crearSubidaAdjuntos({
      clienteApi: p.clienteApi,
      subir: () => subida.promesa,
      lienzo: { decodificar: () => Promise.reject(new Error("no")), codificar: async () => null },
    }).crearYSubir,
  });
  const conversaciones = crearConversaciones(m.store, comunes);
  conversaciones.conectar();
  const grupos = crearGruposChat({ ...comunes, chat: m.store, conversaciones, textosGrupos: () => textosGrupos.es });
  grupos.conectar();
  const hecho =
    tipo === "directo" ? conversaciones.enviar("ana", "mira", video()) : grupos.enviar("g1", "mira", video());
  return { p, subida, hecho, cambiar: () => m.conexion.detener() };
}

describe("a multi-step send belongs to the session that started it", () => {
  it.each([
    ["directo", "POST /comunidad/chat/ana"],
    ["grupo", "POST /comunidad/grupos/g1/mensajes"],
    ["avatar", "POST /avatar/personalizado"],
  ] as const)("%s: another user signed in during the upload gets no final request", async (tipo, final) => {
    for (const [quien, esperado] of [
      ["yo", [`${final} Bearer t-yo`]],
      ["beto", []],
      [null, []],
    ] as const) {
      const x = await enviarCon(tipo);
      const primero = tipo === "avatar" ? "POST /avatar/personalizado/subida" : "POST /comunidad/adjuntos";
      await vi.waitFor(() => expect(x.p.pedidos.some((q) => q.startsWith(`${primero} `))).toBe(true));
      if (quien !== "yo") x.cambiar();
      x.p.entrar(quien);
      x.subida.resolver();
      await x.hecho;
      await vaciar();
      expect(x.p.pedidos.filter((q) => q.startsWith(`${final} `))).toEqual(esperado);
    }
  });
});
