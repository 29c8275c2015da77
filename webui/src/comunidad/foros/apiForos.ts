// The forum operations of the community object: each one request through the API client, its answer checked.
import type { ClienteApi } from "../../cuenta/clienteApi";
import { caminos } from "../../cuenta/rutas";
import {
  revisarForo,
  revisarHilos,
  revisarListaForos,
  revisarMeSirve,
  revisarNuevoHilo,
  revisarPaginaHilo,
  revisarReporte,
  revisarRespuesta,
} from "./formasForos";

export type Orden = "recientes" | "populares" | "sin_respuesta";

export interface Filtro {
  orden: Orden;
  pagina: number;
  seccion: string;
  q: string;
}

export type CambioHilo = { fijado: boolean } | { cerrado: boolean };

interface Dependencias {
  clienteApi: ClienteApi;
  /** Refreshes the unread-replies count; called after each thread load, never awaited. */
  contar?(): unknown;
}

const json = (metodo: string, cuerpo: unknown) => ({ method: metodo, body: JSON.stringify(cuerpo) });

export function crearApiForos({ clienteApi, contar }: Dependencias) {
  return {
    lista: async () => revisarListaForos(await clienteApi<unknown>(caminos.foros)),

    foro: async (id: string) => revisarForo(await clienteApi<unknown>(caminos.foro(id))),

    async hilos(id: string, { orden, pagina, seccion, q }: Filtro) {
      const filtro = { orden, pagina, ...(seccion ? { seccion } : {}), ...(q ? { q } : {}) };
      return revisarHilos(await clienteApi<unknown>(caminos.hilosDeForo(id, filtro)));
    },

    async nuevoHilo(id: string, datos: { seccion: string; titulo: string; texto: string }) {
      return revisarNuevoHilo(await clienteApi<unknown>(caminos.nuevoHilo(id), json("POST", datos)));
    },

    async hilo(id: string, pagina = 1) {
      const pedida = revisarPaginaHilo(await clienteApi<unknown>(caminos.hilo(id, pagina)));
      // The count is a side matter: its failure must not touch the thread on screen.
      if (contar)
        void Promise.resolve()
          .then(contar)
          .catch(() => undefined);
      return pedida;
    },

    async responder(id: string, texto: string, citaId?: string) {
      const cuerpo = citaId ? { texto, citaId } : { texto };
      return revisarRespuesta(await clienteApi<unknown>(caminos.respuestas(id), json("POST", cuerpo)));
    },

    async moderar(id: string, cambio: CambioHilo) {
      await clienteApi<unknown>(caminos.moderarHilo(id), json("PATCH", cambio));
    },

    async editar(id: string, texto: string) {
      await clienteApi<unknown>(caminos.publicacion(id), json("PATCH", { texto }));
    },

    async meSirve(id: string, encendido: boolean) {
      return revisarMeSirve(await clienteApi<unknown>(caminos.meSirve(id), { method: encendido ? "PUT" : "DELETE" }));
    },

    async reportar(id: string, motivo: string) {
      return revisarReporte(await clienteApi<unknown>(caminos.reportarPublicacion(id), json("POST", { motivo })));
    },
  };
}

export type ApiForos = ReturnType<typeof crearApiForos>;
