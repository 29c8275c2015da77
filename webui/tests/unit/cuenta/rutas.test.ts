import { describe, expect, it } from "vitest";
import { revisarMensaje } from "../../../src/comunidad/comun/formasComunidad";
import { caminos, ruta } from "../../../src/cuenta/rutas";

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

describe("community routes", () => {
  const MALO = "a/../b?x#y";
  const SEGMENTO = "a%2F..%2Fb%3Fx%23y";
  it.each([
    [caminos.perfil(MALO), `/comunidad/perfil/${SEGMENTO}`],
    [caminos.finDeSesion(MALO), `/games/${SEGMENTO}/sesion/fin`],
    [caminos.foro(MALO), `/foros/${SEGMENTO}`],
    [caminos.nuevoHilo(MALO), `/foros/${SEGMENTO}/hilos`],
    [
      caminos.hilosDeForo(MALO, { orden: "recientes", pagina: 2, q: "a&b=c" }),
      `/foros/${SEGMENTO}/hilos?orden=recientes&pagina=2&q=a%26b%3Dc`,
    ],
    [caminos.hilo(MALO, 3), `/hilos/${SEGMENTO}?pagina=3`],
    [caminos.moderarHilo(MALO), `/hilos/${SEGMENTO}`],
    [caminos.respuestas(MALO), `/hilos/${SEGMENTO}/respuestas`],
    [caminos.publicacion(MALO), `/publicaciones/${SEGMENTO}`],
    [caminos.meSirve(MALO), `/publicaciones/${SEGMENTO}/me-sirve`],
    [caminos.reportarPublicacion(MALO), `/publicaciones/${SEGMENTO}/reportar`],
    [caminos.noticias(60), "/noticias?limite=60"],
    [caminos.noticia(MALO), `/noticias/${SEGMENTO}`],
    [caminos.comunidadNoticia(MALO), `/noticias/${SEGMENTO}/comunidad`],
    [caminos.meGustaNoticia(MALO), `/noticias/${SEGMENTO}/me-gusta`],
    [caminos.comentariosNoticia(MALO), `/noticias/${SEGMENTO}/comentarios`],
    [caminos.comentarioNoticia(MALO), `/noticias/comentarios/${SEGMENTO}`],
    [caminos.reportarComentarioNoticia(MALO), `/noticias/comentarios/${SEGMENTO}/reportar`],
    [caminos.jam(MALO), `/jams/${SEGMENTO}`],
    [caminos.votoJam(MALO, "e/1"), `/jams/${SEGMENTO}/entradas/e%2F1/voto`],
    [
      caminos.galeria("j&tipo=clip", "captura", "populares", 1),
      "/medios?juego=j%26tipo%3Dclip&tipo=captura&orden=populares&pagina=1",
    ],
    [caminos.medio(MALO), `/medios/${SEGMENTO}`],
    [caminos.completarMedio(MALO), `/medios/${SEGMENTO}/completar`],
    [caminos.meGustaMedio(MALO), `/medios/${SEGMENTO}/me-gusta`],
    [caminos.comentariosMedio(MALO), `/medios/${SEGMENTO}/comentarios`],
    [caminos.comentarioMedio(MALO), `/medios/comentarios/${SEGMENTO}`],
    [caminos.reportarMedio(MALO), `/medios/${SEGMENTO}/reportar`],
    [caminos.reportarComentarioMedio(MALO), `/medios/comentarios/${SEGMENTO}/reportar`],
    [caminos.unirseLlamada(MALO), `/comunidad/llamadas/${SEGMENTO}/unirse`],
    [caminos.rechazarLlamada(MALO), `/comunidad/llamadas/${SEGMENTO}/rechazar`],
    [caminos.salirLlamada(MALO), `/comunidad/llamadas/${SEGMENTO}/salir`],
  ])("%s", (hecho, esperado) => {
    expect(hecho).toBe(esperado);
    const url = new URL(hecho, "https://p.example/api");
    expect(url.pathname + url.search).toBe(esperado);
  });

  it.each<[string, () => string]>([
    ["profile", () => caminos.perfil("..")],
    ["thread", () => caminos.hilo(".", 1)],
    ["jam entry", () => caminos.votoJam("jam", "")],
    ["story", () => caminos.noticia("..")],
    ["media", () => caminos.medio("")],
    ["call", () => caminos.salirLlamada("..")],
  ])("an id that would leave its segment is refused: %s", (_, hacer) => {
    expect(hacer).toThrow();
  });
});
