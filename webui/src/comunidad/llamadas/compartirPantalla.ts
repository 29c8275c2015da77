// The screen-share half of the call store: one sharer per call, my screen as a video track added to each
// peer that said it can take one, the remote sharer's track shown, and a quality profile kept up to date
// with what the connections carry. Inside the shell the picture is the shell's capture; outside it, the
// web platform's display capture.
import type { FuenteCompartir } from "../../nucleo/contrato";
import { rellenar } from "../../textos/idioma";
import {
  FILA_INICIAL,
  ajustarEmisor,
  leerCalidad,
  perfilesCompartir,
  relojCalidad,
  type RelojCalidad,
} from "./calidadCompartir";
import { flujoNativo, pistaDeContenido, type FlujoCompartido } from "./flujoNativo";
import { detenerFlujo } from "./microfono";
import { llamadaAbiertaDe } from "./nombresLlamada";
import type {
  DestinoLlamada,
  EntornoLlamadas,
  EstadoLlamadas,
  LlamadasVoz,
  MallaLlamada,
  Senal,
  TipoCompartir,
} from "./tiposLlamada";

export type OperacionesPantalla = Pick<
  LlamadasVoz,
  | "compartir"
  | "compartirCon"
  | "fuentes"
  | "vista"
  | "dejarDeCompartir"
  | "subscribePantalla"
  | "pantallaRemota"
  | "miPantalla"
>;

export interface CompartirPantalla extends OperacionesPantalla {
  /** The call is torn down: my share and the remote screen end with it. */
  desmontar(): void;
}

export interface EntornoCompartir {
  entorno: EntornoLlamadas;
  malla: MallaLlamada;
  estado(): EstadoLlamadas;
  cambiar(parcial: Partial<EstadoLlamadas>): void;
  miId(): string | null;
  /** A participant's name, for the one-sharer refusal. */
  nombre(id: string): string;
  llamar(destino: DestinoLlamada): Promise<void>;
}

/** What I keep for each peer: whether it takes a screen, and my screen's sending side on it. */
interface ParPantalla {
  capaz: boolean;
  emisor: RTCRtpSender | null;
}

const esRechazo = (e: unknown) => (e as { name?: unknown } | null)?.name === "NotAllowedError";

const mensajeDe = (e: unknown): string =>
  typeof (e as { message?: unknown } | null)?.message === "string" ? (e as { message: string }).message : String(e);

export function crearCompartirPantalla(c: EntornoCompartir): CompartirPantalla {
  const { entorno, malla } = c;
  const { puente } = entorno;
  const temporizadores = entorno.temporizadores ?? globalThis;
  const oyentes = new Set<() => void>();
  const pares = new Map<string, ParPantalla>();
  let mio: FlujoCompartido | null = null;
  let remota: MediaStream | null = null;
  /** Who the remote stream came from. */
  let remotaDe: string | null = null;
  let fila = FILA_INICIAL;
  let reloj: RelojCalidad | null = null;
  /** Taken by every teardown: a start that awaited across one finds its call gone. */
  let turno = 0;
  let iniciando = false;

  const avisar = () => {
    for (const o of [...oyentes]) o();
  };
  const avisarError = (texto: string) => void entorno.avisar(texto, "alerta");
  const parDe = (usuario: string): ParPantalla => {
    let par = pares.get(usuario);
    if (!par) {
      par = { capaz: false, emisor: null };
      pares.set(usuario, par);
    }
    return par;
  };

  function mandar(usuario: string, datos: Senal) {
    const actual = c.estado().actual;
    if (actual) entorno.conexion.mandar({ tipo: "llamada_senal", llamada: actual.id, para: usuario, datos });
  }

  const detenerNativa = () => {
    if (puente.esNativo) void puente.invocar("pantalla_detener").catch(() => {});
  };

  // ---- my screen on the peers ------------------------------------------------------------------------

  async function agregarA(usuario: string) {
    const pc = malla.conexion(usuario);
    const flujo = mio?.flujo;
    const pista = flujo?.getVideoTracks()[0];
    const par = pares.get(usuario);
    if (!pc || !flujo || !pista || !par?.capaz || par.emisor || !c.estado().actual) return;
    let emisor: RTCRtpSender;
    try {
      emisor = pc.addTrack(pista, flujo);
    } catch {
      return;
    }
    par.emisor = emisor;
    await ajustarEmisor(emisor, perfilesCompartir[fila]);
    // The side whose tracks changed offers, whichever id is lower.
    await malla.renegociar(usuario).catch(() => {});
  }

  async function quitarDe(usuario: string) {
    const par = pares.get(usuario);
    if (!par?.emisor || !c.estado().actual) return;
    try {
      malla.conexion(usuario)?.removeTrack(par.emisor);
    } catch {
      // the connection is on its way out
    }
    par.emisor = null;
    await malla.renegociar(usuario).catch(() => {});
  }

  function tomarPerfil(nueva: number) {
    fila = nueva;
    const perfil = perfilesCompartir[nueva];
    void puente.invocar("pantalla_perfil", { altoMax: perfil.alto, fps: perfil.fps }).catch(() => {});
    for (const par of pares.values()) if (par.emisor) void ajustarEmisor(par.emisor, perfil);
  }

  function conexionesConPantalla(): RTCPeerConnection[] {
    return [...pares]
      .filter(([, par]) => par.emisor)
      .flatMap(([u]) => {
        const pc = malla.conexion(u);
        return pc ? [pc] : [];
      });
  }

  // ---- starting and stopping -------------------------------------------------------------------------

  /** Lets go of my screen without telling anyone: the tracks, the shell's capture, the timer. */
  function soltarMio(): boolean {
    if (!mio) return false;
    detenerFlujo(mio.flujo);
    mio.soltar();
    mio = null;
    reloj?.detener();
    reloj = null;
    detenerNativa();
    return true;
  }

  async function dejarDeCompartir(): Promise<void> {
    if (!soltarMio()) return;
    const yo = c.miId();
    c.cambiar({ compartiendo: false, ...(c.estado().pantallaDe === yo ? { pantallaDe: null } : {}) });
    avisar();
    const usuarios = malla.usuarios();
    for (const u of usuarios) mandar(u, { tipo: "pantalla", activa: false });
    for (const u of usuarios) await quitarDe(u);
  }

  /** The shell ended its capture: that ends my share, unless a newer one took its place. */
  function alFinNativo(flujo: MediaStream) {
    if (mio?.flujo === flujo) void dejarDeCompartir();
  }

  async function capturaDelNavegador(tipo: TipoCompartir): Promise<FlujoCompartido | null> {
    let flujo: MediaStream;
    try {
      flujo = await entorno.pantalla.capturar({
        video: {
          displaySurface: tipo === "pantalla" ? "monitor" : "window",
          frameRate: { ideal: 30, max: 60 },
          width: { max: 1920 },
          height: { max: 1080 },
        },
        audio: false,
      });
    } catch (e) {
      if (!esRechazo(e)) avisarError(`${entorno.textos().shareFailed} (${mensajeDe(e)})`);
      return null;
    }
    const pista = flujo.getVideoTracks()[0];
    if (pista) pista.contentHint = pistaDeContenido(tipo);
    return { flujo, soltar: () => {}, terminado: () => false };
  }

  function obtenerFlujo(tipo: TipoCompartir, fuente: FuenteCompartir | null | undefined) {
    if (!puente.esNativo) return capturaDelNavegador(tipo);
    fila = FILA_INICIAL;
    return flujoNativo(entorno, tipo, fuente, avisarError, alFinNativo);
  }

  const avisarOtroComparte = (usuario: string) =>
    avisarError(rellenar(entorno.textos().someoneSharing, { u: c.nombre(usuario) }));

  /**
   * Makes a stream my share in the call `llamada`, unless that call or the source is gone, or someone else's share
   * went live while mine was starting: theirs is already on screen, so mine gives way as if refused upfront.
   */
  function hacerVivo(nuevo: FlujoCompartido, llamada: string, suTurno: number) {
    const { actual, pantallaDe } = c.estado();
    const otro = pantallaDe !== null && pantallaDe !== c.miId() ? pantallaDe : null;
    // An end heard during the wait found no share of mine to stop: it is taken here.
    const acabado = nuevo.terminado() || nuevo.flujo.getVideoTracks()[0]?.readyState === "ended";
    if (acabado || suTurno !== turno || actual?.id !== llamada || otro !== null) {
      detenerFlujo(nuevo.flujo);
      nuevo.soltar();
      detenerNativa();
      if (otro !== null && suTurno === turno && actual?.id === llamada) avisarOtroComparte(otro);
      return;
    }
    nuevo.flujo.getVideoTracks()[0]?.addEventListener("ended", () => {
      if (mio === nuevo) void dejarDeCompartir();
    });
    mio = nuevo;
    c.cambiar({ compartiendo: true, pantallaDe: c.miId() });
    avisar();
    const usuarios = malla.usuarios();
    for (const u of usuarios) mandar(u, { tipo: "pantalla", activa: true });
    for (const u of usuarios) void agregarA(u);
    reloj = relojCalidad(temporizadores, fila, () => leerCalidad(conexionesConPantalla()), tomarPerfil);
  }

  /** One start at a time: a second one while the first is choosing or starting its source is dropped. */
  async function unInicio(trabajo: () => Promise<void>) {
    if (iniciando) return;
    iniciando = true;
    try {
      await trabajo();
    } finally {
      iniciando = false;
    }
  }

  const compartir = (tipo: TipoCompartir, fuente?: FuenteCompartir | null) =>
    unInicio(async () => {
      const { actual, pantallaDe } = c.estado();
      if (!actual) return;
      const yo = c.miId();
      if (pantallaDe !== null && pantallaDe !== yo) {
        avisarOtroComparte(pantallaDe);
        return;
      }
      await dejarDeCompartir();
      const suTurno = turno;
      const nuevo = await obtenerFlujo(tipo, fuente);
      if (nuevo) hacerVivo(nuevo, actual.id, suTurno);
    });

  // ---- the mesh's news -------------------------------------------------------------------------------

  function ponerRemota(flujo: MediaStream | null, de: string | null) {
    remota = flujo;
    remotaDe = de;
    avisar();
  }

  /**
   * The newest video track the user's connection is receiving now. A track whose sender was removed stays
   * live but muted: a screen shared again must not start on the picture of the last share.
   */
  function pistaRecibida(usuario: string): MediaStreamTrack | null {
    const vivas = (malla.conexion(usuario)?.getReceivers() ?? [])
      .map((r) => r.track)
      .filter((p) => p?.kind === "video" && p.readyState === "live" && !p.muted);
    return vivas[vivas.length - 1] ?? null;
  }

  /**
   * Whether the user's announced share becomes the call's one. Two shares that went live at the same time
   * both get announced; every participant keeps the lower id's, so all agree without another word, and the
   * higher id, seeing the lower one's announcement, ends its own.
   */
  function tomaLaPantalla(usuario: string): boolean {
    const actual = c.estado().pantallaDe;
    if (actual === null || actual === usuario) return true;
    if (usuario > actual) return false;
    if (actual === c.miId()) {
      void dejarDeCompartir();
      avisarOtroComparte(usuario);
    }
    return true;
  }

  malla.enganchar({
    alConectar(usuario) {
      if (mio) mandar(usuario, { tipo: "pantalla", activa: true });
    },
    alPista(usuario, pista) {
      // Only the announced sharer's video is a screen; anyone else's is nobody's to show.
      if (pista.kind !== "video" || usuario !== c.estado().pantallaDe) return;
      ponerRemota(entorno.pantalla.crearFlujo([pista]), usuario);
      c.cambiar({ pantallaLista: true });
    },
    alCerrarPar(usuario) {
      pares.delete(usuario);
      if (remotaDe === usuario) ponerRemota(null, null);
    },
    senales: {
      capacidades(usuario, datos) {
        const par = parDe(usuario);
        if (par.capaz || datos.pantalla !== true) return;
        par.capaz = true;
        if (mio) void agregarA(usuario);
      },
      pantalla(usuario, datos) {
        if (datos.activa === true) {
          if (!tomaLaPantalla(usuario)) return;
          if (remotaDe !== usuario) {
            const pista = pistaRecibida(usuario);
            if (pista) ponerRemota(entorno.pantalla.crearFlujo([pista]), usuario);
            else if (remota) ponerRemota(null, null);
          }
          c.cambiar({ pantallaDe: usuario, pantallaLista: remota !== null });
        } else if (usuario === c.estado().pantallaDe) {
          ponerRemota(null, null);
          c.cambiar({ pantallaDe: null, pantallaLista: false });
        }
      },
    },
  });

  return {
    compartir,

    compartirCon: (destino, tipo, fuente) => {
      if (c.estado().actual) return compartir(tipo, fuente);
      return unInicio(async () => {
        const suTurno = turno;
        const nuevo = await obtenerFlujo(tipo, fuente);
        if (!nuevo) return;
        await c.llamar(destino);
        // A call that failed, a teardown while it started or another call answered meanwhile leaves no call
        // of that destination to share into: the capture goes.
        const estado = c.estado();
        hacerVivo(nuevo, llamadaAbiertaDe(estado, destino) ? (estado.actual?.id ?? "") : "", suTurno);
      });
    },

    fuentes: () => puente.invocar("pantalla_fuentes"),
    vista: (fuente) => puente.invocar("pantalla_vista", { tipo: fuente.tipo, id: fuente.id }),
    dejarDeCompartir,

    subscribePantalla(oyente) {
      oyentes.add(oyente);
      return () => void oyentes.delete(oyente);
    },
    pantallaRemota: () => remota,
    miPantalla: () => mio?.flujo ?? null,

    desmontar() {
      turno += 1;
      const habia = soltarMio() || remota !== null;
      remota = null;
      remotaDe = null;
      pares.clear();
      if (habia) avisar();
    },
  };
}
