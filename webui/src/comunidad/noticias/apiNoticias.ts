// The news operations: every path through `caminos`, every answer checked before a screen sees it.
import type { ClienteApi } from "../../cuenta/clienteApi";
import { meGustaDe, type MeGusta } from "../../cuenta/publico";
import { caminos } from "../../cuenta/rutas";
import { revisarComunidad, revisarNota, revisarNotas, type ComunidadNota, type Nota } from "./formasNoticias";

/** The front page asks for at most this many stories; an older one is fetched alone when opened. */
export const LIMITE_PORTADA = 60;

export interface ApiNoticias {
  lista(): Promise<Nota[]>;
  una(id: string): Promise<Nota>;
  comunidad(id: string): Promise<ComunidadNota>;
  meGusta(id: string, on: boolean): Promise<MeGusta>;
  comentar(id: string, texto: string): Promise<void>;
  borrarComentario(id: string): Promise<void>;
  reportarComentario(id: string, motivo: string): Promise<void>;
}

export function crearApiNoticias(clienteApi: ClienteApi): ApiNoticias {
  const enviar = async (ruta: string, metodo: string, cuerpo?: object) => {
    await clienteApi<unknown>(ruta, { method: metodo, ...(cuerpo ? { body: JSON.stringify(cuerpo) } : {}) });
  };
  return {
    lista: async () => revisarNotas(await clienteApi<unknown>(caminos.noticias(LIMITE_PORTADA))),
    una: async (id) => revisarNota(await clienteApi<unknown>(caminos.noticia(id))),
    comunidad: async (id) => revisarComunidad(await clienteApi<unknown>(caminos.comunidadNoticia(id))),
    meGusta: async (id, on) =>
      meGustaDe(await clienteApi<unknown>(caminos.meGustaNoticia(id), { method: on ? "PUT" : "DELETE" })),
    comentar: async (id, texto) => enviar(caminos.comentariosNoticia(id), "POST", { texto }),
    borrarComentario: async (id) => enviar(caminos.comentarioNoticia(id), "DELETE"),
    reportarComentario: async (id, motivo) => enviar(caminos.reportarComentarioNoticia(id), "POST", { motivo }),
  };
}
