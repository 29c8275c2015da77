// The jams' operations: the list, one jam, and a vote on one of its entries.
import type { ClienteApi } from "../../cuenta/clienteApi";
import { ErrorApi } from "../../cuenta/errorApi";
import { caminos } from "../../cuenta/rutas";
import { CATEGORIAS, revisarJam, revisarLista, votoCompleto, type Voto } from "./formasJams";

export function crearApiJams(clienteApi: ClienteApi, votoIncompleto: () => string) {
  return {
    lista: async () => revisarLista(await clienteApi(caminos.jams)),
    detalle: async (slug: string) => revisarJam(await clienteApi(caminos.jam(slug))),
    /** Sends the whole vote; a score that is not a whole number from 1 to 5 never leaves the page. */
    async votar(slug: string, entrada: string, voto: Partial<Voto>): Promise<void> {
      // The same answer the platform gives such a body, without asking it.
      if (!votoCompleto(voto)) throw new ErrorApi(400, votoIncompleto(), { error: "voto_invalido" });
      const cuerpo = Object.fromEntries(CATEGORIAS.map((c) => [c, voto[c]]));
      await clienteApi(caminos.votoJam(slug, entrada), { method: "PUT", body: JSON.stringify(cuerpo) });
    },
  };
}

export type ApiJams = ReturnType<typeof crearApiJams>;
