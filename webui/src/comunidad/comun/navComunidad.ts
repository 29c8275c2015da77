// Moving inside the Community section (tab, forum place, open article) through the window's history, and the
// count of unread replies to the player's forum threads that badges the Forums tab.
import type { ClienteApi } from "../../cuenta/clienteApi";
import type { Marco } from "../../cuenta/conexionTiempoReal";
import { esObjeto, texto } from "../../cuenta/formas";
import { caminos, idValido } from "../../cuenta/rutas";
import { crearEmisor } from "../../nucleo/emisor";
import type { LugarForo, Navegacion } from "../../nucleo/navegacion";
import { rellenar } from "../../textos/idioma";
import type { AccionAviso, TipoAviso } from "../../ui/avisos";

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
  /** How a reply in one of the player's threads is told: the desktop, else a toast, and the chime. */
  aviso: {
    textos(): { replyNoticeTitle: string; replyText: string; view: string };
    /** The desktop-notification gate: true when the alert went to the desktop. */
    nativa(titulo: string, texto: string, accion: string): boolean;
    avisar(texto: string, tipo: TipoAviso, accion?: AccionAviso): unknown;
    sonar(): void;
  };
}

export function crearNavComunidad({ navegacion, clienteApi, aviso }: Dependencias) {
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
  /** A thread id from a notification or a frame: anything that is not a usable id goes nowhere. */
  const abrirHilo = (id: unknown) => {
    const valido = idValido(id);
    if (valido !== undefined) ir({ tipo: "hilo", id: valido });
  };

  /** Asks the platform; a failed or malformed answer keeps the count shown, an older one never replaces a newer. */
  let pedidoCuenta = 0;
  async function contar(): Promise<void> {
    const pedida = vuelta;
    const numero = ++pedidoCuenta;
    try {
      const r = await clienteApi<unknown>(caminos.sinLeerForos);
      const n = esObjeto(r) ? r.sinLeer : undefined;
      if (pedida !== vuelta || numero !== pedidoCuenta) return;
      if (typeof n !== "number" || !Number.isInteger(n) || n < 0) return;
      ponerSinLeer(n);
    } catch {
      // the badge keeps its number
    }
  }

  /** Someone replied in one of the player's threads: one more unread, and the alert that leads there. */
  function respuesta(m: Marco) {
    ponerSinLeer(sinLeer + 1);
    const hilo = idValido(m.hiloId);
    if (hilo === undefined) return;
    const t = aviso.textos();
    const dicho = rellenar(t.replyText, { de: texto(m.de) ?? "", titulo: texto(m.titulo) ?? "" });
    if (!aviso.nativa(t.replyNoticeTitle, dicho, `foro:${hilo}`)) {
      aviso.avisar(dicho, "ok", { texto: t.view, hacer: () => abrirHilo(hilo) });
    }
    aviso.sonar();
  }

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
    abrirHilo,
    /** The real-time frames that concern the count: each (re)connection asks it again; a reply adds one. */
    recibir(m: Marco) {
      if (m.tipo === "listo") void contar();
      else if (m.tipo === "foro") respuesta(m);
    },
    contar,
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
