// Moving inside the Community section (tab, forum place, open article) through the window's history, and the
// count of unread replies to the player's forum threads that badges the Forums tab.
import type { ClienteApi } from "../../cuenta/clienteApi";
import { esObjeto } from "../../cuenta/formas";
import { caminos, idValido } from "../../cuenta/rutas";
import { crearEmisor } from "../../nucleo/emisor";
import type { LugarForo, Navegacion } from "../../nucleo/navegacion";

export interface EstadoComunidad {
  pestana: string;
  lugar: LugarForo;
  noticia: unknown;
  sinLeer: number;
}

const LISTA: LugarForo = { tipo: "lista" };

/** The Forums tab's badge: nothing at 0, "99+" above 99. */
export function insigniaForos(n: number): string {
  if (!(n > 0)) return "";
  return n > 99 ? "99+" : String(Math.floor(n));
}

interface Dependencias {
  navegacion: Pick<Navegacion, "subscribe" | "comunidad" | "pestana" | "foro" | "abrirNoticia" | "cerrarNoticia">;
  clienteApi: ClienteApi;
}

export function crearNavComunidad({ navegacion, clienteApi }: Dependencias) {
  const cuenta = crearEmisor();
  let sinLeer = 0;
  // Bumped by each clear: a count asked before a sign-out never lands on the next player.
  let vuelta = 0;
  let estado: EstadoComunidad = { pestana: "noticias", lugar: LISTA, noticia: null, sinLeer };

  function leer(): EstadoComunidad {
    const lugar = navegacion.comunidad();
    const nuevo: EstadoComunidad = {
      pestana: lugar.pestana ?? "noticias",
      lugar: lugar.foro ?? LISTA,
      noticia: lugar.noticia ?? null,
      sinLeer,
    };
    const igual =
      nuevo.pestana === estado.pestana &&
      JSON.stringify(nuevo.lugar) === JSON.stringify(estado.lugar) &&
      nuevo.noticia === estado.noticia &&
      nuevo.sinLeer === estado.sinLeer;
    if (!igual) estado = nuevo;
    return estado;
  }

  function ponerSinLeer(n: number) {
    if (n === sinLeer) return;
    sinLeer = n;
    cuenta.emit();
  }

  const ir = (lugar: LugarForo) => navegacion.foro(lugar);
  const abrirNoticia = (id: unknown) => {
    if (idValido(id) !== undefined) navegacion.abrirNoticia(id);
  };

  return {
    subscribe(oyente: () => void): () => void {
      const a = navegacion.subscribe(oyente);
      const b = cuenta.subscribe(oyente);
      return () => {
        a();
        b();
      };
    },
    estado: leer,
    setPestana: (pestana: string) => navegacion.pestana(pestana),
    ir,
    abrirCapturas: () => navegacion.pestana("capturas"),
    setNoticia(id: unknown) {
      if (id === null || id === undefined) navegacion.cerrarNoticia();
      else abrirNoticia(id);
    },
    abrirNoticia,
    /** A thread id from a notification or a frame: anything that is not a usable id goes nowhere. */
    abrirHilo(id: unknown) {
      const valido = idValido(id);
      if (valido !== undefined) ir({ tipo: "hilo", id: valido });
    },
    /** Asks the platform; a failed or malformed answer keeps the count shown. */
    async contar(): Promise<void> {
      const pedida = vuelta;
      try {
        const r = await clienteApi<unknown>(caminos.sinLeerForos);
        const n = esObjeto(r) ? r.sinLeer : undefined;
        if (pedida !== vuelta || typeof n !== "number" || !Number.isInteger(n) || n < 0) return;
        ponerSinLeer(n);
      } catch {
        // the badge keeps its number
      }
    },
    sumar(n = 1) {
      ponerSinLeer(sinLeer + n);
    },
    limpiar() {
      vuelta++;
      ponerSinLeer(0);
    },
  };
}

export type NavComunidad = ReturnType<typeof crearNavComunidad>;
