// Answers to the shell's local channel (a running game reports an achievement; a game started outside
// the launcher asks to be attached) and play requests from the command line.
import { ErrorApi } from "../../cuenta/clienteApi";
import type { PedidoAdjuntar, PedidoLogro } from "../../nucleo/contrato";
import { textoError, type PuenteNativo } from "../../nucleo/puente";
import type { InstalledGame } from "./biblioteca";
import type { JuegosEnCurso } from "./juegosEnCurso";
import type { TablaTextos } from "../../textos/app";
import { tituloJuego } from "../../textos/titulosJuegos";
import type { ClaveTextoJuegos } from "./textosJuegos";

export const ESPERA_PEDIDO_JUGAR = 2_500;

interface Entorno {
  puente: Pick<PuenteNativo, "invocar" | "escuchar">;
  juegos: Pick<JuegosEnCurso, "estaJugando" | "modoDeSesion" | "textoRequiereConexion" | "registrarAdjunto" | "play">;
  biblioteca: { isInstalled(slug: string): InstalledGame | undefined; refresh(): Promise<void> };
  catalogo: { requiereConexion(slug: string): boolean; tituloDe(slug: string): string };
  conectividad: { readonly offline: boolean };
  cola: { logro(juego: string, codigo: string): Promise<boolean>; sincronizar(): Promise<unknown> };
  apiUrl(): string;
  avisar(texto: string, tipo?: "alerta" | "ok"): void;
  /** The area's texts in the page's language. */
  textos(): TablaTextos<ClaveTextoJuegos>;
  esperar?: (ms: number) => Promise<void>;
}

export function crearCanalJuegos(entorno: Entorno) {
  const { puente, juegos, textos } = entorno;
  const esperar = entorno.esperar ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  let instalado = false;
  let alPedir: (slug: string) => void = () => {};

  function responder(id: unknown, estado: number, cuerpo: unknown) {
    if (typeof id !== "string") return;
    puente.invocar("canal_responder", { id, estado, cuerpo: JSON.stringify(cuerpo) }).catch(() => {});
  }

  async function adjuntar(p: PedidoAdjuntar): Promise<[number, unknown]> {
    const slug = typeof p.slug === "string" ? p.slug : "";
    const e = entorno.biblioteca.isInstalled(slug);
    if (!e) return [404, { error: "no_instalado", message: "Ese juego no está instalado con el launcher." }];
    const titulo = tituloJuego(slug, entorno.catalogo.tituloDe(slug));
    if (juegos.estaJugando(slug)) return [409, { error: "ya_abierto", message: `${titulo} ya está abierto.` }];
    let sesion;
    try {
      sesion = await juegos.modoDeSesion(slug);
    } catch (error) {
      const codigo = error instanceof ErrorApi && error.code ? error.code : "rechazado";
      return [403, { error: codigo, message: textoError(error) }];
    }
    if (sesion.modo === "offline" && entorno.catalogo.requiereConexion(slug)) {
      return [409, { error: "requiere_conexion", message: juegos.textoRequiereConexion(titulo) }];
    }
    // The game may have been launched or attached while the token was on its way.
    if (juegos.estaJugando(slug)) return [409, { error: "ya_abierto", message: `${titulo} ya está abierto.` }];
    juegos.registrarAdjunto(slug, titulo, sesion.modo, e);
    const cuerpo: Record<string, unknown> = { modo: sesion.modo, slug, localUrl: p.localUrl, localToken: p.localToken };
    if (sesion.modo === "online") {
      cuerpo.apiUrl = entorno.apiUrl();
      cuerpo.launchToken = sesion.token ?? "";
    }
    return [200, cuerpo];
  }

  async function logro(p: PedidoLogro) {
    try {
      const nuevo = await entorno.cola.logro(String(p.gameId ?? ""), String(p.codigo ?? ""));
      responder(p.id, 201, { ok: true, nuevo, encolado: true });
      if (nuevo) {
        entorno.avisar(textos().achievementSavedOffline, "ok");
      }
      if (!entorno.conectividad.offline) void entorno.cola.sincronizar();
    } catch (e) {
      responder(p.id, 500, { error: "no_guardado", message: textoError(e) });
    }
  }

  async function pedidoJugar(slug: string) {
    if (!entorno.biblioteca.isInstalled(slug)) {
      await entorno.biblioteca.refresh().catch(() => {});
      if (!entorno.biblioteca.isInstalled(slug)) {
        entorno.avisar(textos().gameNotInstalledHere);
        return;
      }
    }
    alPedir(slug);
    await esperar(ESPERA_PEDIDO_JUGAR);
    try {
      await juegos.play(slug, tituloJuego(slug, entorno.catalogo.tituloDe(slug)));
    } catch (e) {
      entorno.avisar(textoError(e));
    }
  }

  return {
    /** Once per page, in the main window: the channel's requests and the play requests. */
    instalar() {
      if (instalado) return;
      instalado = true;
      void puente.escuchar("canal-adjuntar", (ev) => {
        const p = ev.payload ?? {};
        void adjuntar(p).then(([estado, cuerpo]) => responder(p.id, estado, cuerpo));
      });
      void puente.escuchar("canal-logro", (ev) => void logro(ev.payload ?? {}));
      // The shell keeps a play request until it is taken: one that arrived before this page listened is
      // taken at once, and each one told is taken (and played) once.
      const tomarPedido = () =>
        puente.invocar("pedido_jugar").then(
          (slug) => {
            if (typeof slug === "string" && slug !== "") void pedidoJugar(slug);
          },
          () => {},
        );
      void puente.escuchar("jugar-pedido", () => void tomarPedido());
      void tomarPedido();
    },
    /** Each signed-in frame hands over what a play request shows (the game selected in the library). */
    alPedirJugar(callback: (slug: string) => void) {
      alPedir = callback;
    },
  };
}

export type CanalJuegos = ReturnType<typeof crearCanalJuegos>;
