// The peer connections of a call, one per other participant. The lower id makes the first offer; after that
// either side may offer (a track changed, an ICE restart), so offers can cross: the higher id gives way and
// rolls its own back, the lower id ignores the other's. Each user's signals and offers run one after the
// other, in arrival order, so a step never reads a state another step is halfway through changing.
//
// Descriptions, candidates and the engine's errors (which quote SDP lines) never reach the console.
import type { Marco } from "../../cuenta/conexionTiempoReal";
import type { AnalizadorNivel, EntornoMalla, GanchosMalla, MallaLlamada, RegistroLlamada, Senal } from "./tiposLlamada";

/**
 * How long a peer that never came up may take before it is given up. It gets it twice: its first offer (or
 * the answer) may have been lost, and the lower id offers once more in between.
 */
export const PLAZO_PAR_CAIDO_MS = 15_000;

/**
 * How long a peer that was up may stay down before it is given up. The engine reports `failed` only some
 * 30 s into a drop, and the restart it calls for needs time to come back: this outlasts both.
 */
export const PLAZO_RECONEXION_MS = 45_000;

/** A drop that lasts this long is not a blip: the lower id restarts ICE, and again each time it passes. */
export const ESPERA_REINICIO_MS = 5_000;

interface Par {
  usuario: string;
  /** Empty while the peer is only made ahead. */
  llamada: string;
  pc: RTCPeerConnection;
  audio: HTMLAudioElement;
  /** My microphone's sending side on this connection. */
  emisorMic: RTCRtpSender | null;
  /** Candidates that came before the remote description. */
  pendientes: RTCIceCandidateInit[];
  medidor: AnalizadorNivel | null;
  /** The last offer was ignored: its candidates are too, until the next description. */
  ignorarOferta: boolean;
  conectado: boolean;
  /** It has been connected at some point. */
  seConecto: boolean;
  /** A first deadline ran out before it ever connected. */
  segundoPlazo: boolean;
  /** Where the user's entry stands: not asked for yet, waiting for the first candidate to go out, or drawn. */
  entrada: "nueva" | "tras-candidato" | "dibujada";
  /** A local candidate has gone out, or the engine has none left to find. */
  candidatos: boolean;
  /** A first offer made ahead and not sent yet. */
  ofertaLista: string | null;
  /** Candidates found before that offer went out, sent right after it; null once they go as found. */
  retenidos: RTCIceCandidateInit[] | null;
  plazoCaido: ReturnType<typeof setTimeout> | null;
  /** The lower id's next ICE restart while the connection is down. */
  reinicio: ReturnType<typeof setTimeout> | null;
}

const nada = () => {};

/** The lower id makes the first offer, restarts ICE, and keeps its own offer when two cross. */
const ofrezcoA = (yo: string, otro: string) => yo < otro;

/** A peer made ahead, while the user is about to join (with my first offer to them, if mine): or null. */
interface Adelanto {
  /** Dropped by a teardown before the call took it. */
  soltado: boolean;
  hecho: Promise<Par | null>;
}

export function crearMalla(entorno: EntornoMalla): MallaLlamada {
  const reloj = entorno.temporizadores ?? globalThis;
  const pares = new Map<string, Par>();
  /** Peers on their way (microphone and ICE servers first); a close in between leaves them unmade. */
  const creando = new Map<string, { ficha: object; par: Promise<Par | null> }>();
  const adelantos = new Map<string, Adelanto>();
  /** The peers made ahead, until the call takes them or they are dropped: a device switch reaches them too. */
  const adelantados = new Set<Par>();
  const colas = new Map<string, Promise<void>>();
  const ganchos = new Set<GanchosMalla>();
  let consultaActiva: Promise<RegistroLlamada | null> | null = null;

  /** Runs the step after the user's earlier ones; a failed step ends without a word. */
  function enCola(usuario: string, paso: () => Promise<void>): Promise<void> {
    const siguiente = (colas.get(usuario) ?? Promise.resolve()).then(paso).catch(nada);
    colas.set(usuario, siguiente);
    void siguiente.then(() => {
      if (colas.get(usuario) === siguiente) colas.delete(usuario);
    });
    return siguiente;
  }

  /** The peer is still the user's, in the call I am in. */
  const vigente = (par: Par) => pares.get(par.usuario) === par && entorno.actual()?.id === par.llamada;

  const mandarSenal = (par: Par, datos: Senal) =>
    entorno.mandar({ tipo: "llamada_senal", llamada: par.llamada, para: par.usuario, datos } satisfies Marco);

  function limpiarPlazo(par: Par) {
    if (par.plazoCaido !== null) reloj.clearTimeout(par.plazoCaido);
    par.plazoCaido = null;
    if (par.reinicio !== null) reloj.clearTimeout(par.reinicio);
    par.reinicio = null;
  }

  /** Only the side that made the first offer restarts: both doing it would cross their offers each time. */
  function ofrezcoYo(par: Par): boolean {
    const yo = entorno.miId();
    return !!yo && ofrezcoA(yo, par.usuario);
  }

  function reiniciarIce(par: Par) {
    if (ofrezcoYo(par)) void mandarOferta(par.usuario, par.llamada, true, false);
  }

  function armarReinicio(par: Par) {
    if (!ofrezcoYo(par)) return;
    if (par.reinicio !== null) reloj.clearTimeout(par.reinicio);
    par.reinicio = reloj.setTimeout(() => {
      par.reinicio = null;
      if (!vigente(par) || par.conectado) return;
      reiniciarIce(par);
      armarReinicio(par);
    }, ESPERA_REINICIO_MS);
  }

  function armarPlazo(par: Par) {
    if (par.plazoCaido !== null) return;
    par.plazoCaido = reloj.setTimeout(
      () => {
        par.plazoCaido = null;
        if (!vigente(par)) return;
        if (!par.seConecto && !par.segundoPlazo) {
          par.segundoPlazo = true;
          armarPlazo(par);
          reiniciarIce(par);
          return;
        }
        darPorPerdido(par);
      },
      par.seConecto ? PLAZO_RECONEXION_MS : PLAZO_PAR_CAIDO_MS,
    );
  }

  /**
   * A direct call has nothing left without its only peer. In a group the pair starts over: the lower id
   * offers afresh and the other side makes a new peer when that offer comes.
   */
  function darPorPerdido(par: Par) {
    const actual = entorno.actual();
    cerrarPar(par.usuario);
    if (actual?.tipo === "directa") entorno.colgar();
    else if (actual) void ponerEnPaso(actual).catch(nada);
  }

  function alCambiarConexion(par: Par) {
    if (!vigente(par)) return;
    const estado = par.pc.connectionState;
    const conectado = estado === "connected";
    const antes = par.conectado;
    par.conectado = conectado;
    if (conectado) {
      par.seConecto = true;
      limpiarPlazo(par);
      if (!antes) {
        mandarSenal(par, { tipo: "capacidades", pantalla: true });
        for (const g of ganchos) g.alConectar?.(par.usuario);
      }
    } else if (estado === "disconnected" || estado === "failed") {
      armarPlazo(par);
    }
    if (antes !== conectado) entorno.marcarConectado(par.usuario, conectado);
    if (estado === "failed") {
      reiniciarIce(par);
      if (par.seConecto) armarReinicio(par);
    } else if (estado === "disconnected" && par.seConecto && par.reinicio === null) {
      armarReinicio(par);
    }
  }

  function alRecibirPista(par: Par, e: RTCTrackEvent) {
    if (!vigente(par)) return;
    if (e.track.kind !== "audio") {
      for (const g of ganchos) g.alPista?.(par.usuario, e.track, e.streams);
      return;
    }
    const flujo = e.streams[0] ?? new MediaStream([e.track]);
    par.audio.srcObject = flujo;
    par.audio.play().catch(nada);
    par.medidor?.soltar();
    par.medidor = entorno.crearAnalizador(flujo);
  }

  function ponerSalidaEn(audio: HTMLAudioElement, id: string) {
    if (typeof audio.setSinkId === "function") audio.setSinkId(id).catch(nada);
  }

  function dibujarYa(par: Par) {
    if (par.entrada === "dibujada") return;
    par.entrada = "dibujada";
    if (vigente(par)) entorno.crearRemoto(par.usuario);
  }

  /**
   * The user's entry for a new peer, made once its first description and its first candidate are out (or the
   * description could not be made). The redraw it brings takes the page's thread, which the engine needs
   * both to hand the description back and to open the sockets its candidates come from.
   */
  function dibujarRemoto(par: Par, salio: boolean) {
    if (par.entrada !== "nueva") return;
    if (salio && !par.candidatos) par.entrada = "tras-candidato";
    else dibujarYa(par);
  }

  function candidatosFuera(par: Par) {
    par.candidatos = true;
    if (par.entrada === "tras-candidato") dibujarYa(par);
  }

  /**
   * A list the engine refuses (a TURN entry without its credentials, an address it cannot read) would leave
   * every peer unmade: the peer goes without servers instead, as when the list could not be fetched.
   */
  function nuevaConexion(iceServers: RTCIceServer[]): RTCPeerConnection {
    try {
      return new entorno.RTCPeerConnection({ iceServers });
    } catch (e) {
      if (iceServers.length === 0) throw e;
      return new entorno.RTCPeerConnection({ iceServers: [] });
    }
  }

  /** The peer's connection, element and listeners; nothing is registered nor sent yet. */
  function armarPar(usuario: string, llamada: string, microfono: MediaStream, iceServers: RTCIceServer[]): Par {
    const pc = nuevaConexion(iceServers);
    const audio = entorno.crearAudio();
    audio.autoplay = true;
    audio.volume = entorno.volumenDe(usuario);
    const salida = entorno.salida();
    if (salida) ponerSalidaEn(audio, salida);
    const par: Par = {
      usuario,
      llamada,
      pc,
      audio,
      emisorMic: null,
      pendientes: [],
      medidor: null,
      ignorarOferta: false,
      conectado: false,
      seConecto: false,
      segundoPlazo: false,
      entrada: "nueva",
      candidatos: false,
      ofertaLista: null,
      retenidos: llamada ? null : [],
      plazoCaido: null,
      reinicio: null,
    };
    for (const pista of microfono.getTracks()) {
      const emisor = pc.addTrack(pista, microfono);
      if (pista.kind === "audio") par.emisorMic ??= emisor;
    }
    pc.addEventListener("icecandidate", (e) => {
      if (e.candidate?.candidate) {
        if (par.retenidos) par.retenidos.push(e.candidate.toJSON());
        else if (vigente(par)) mandarSenal(par, { tipo: "ice", c: e.candidate.toJSON() });
      }
      // A null candidate ends the gathering: none is coming to wait for.
      candidatosFuera(par);
    });
    pc.addEventListener("track", (e) => alRecibirPista(par, e));
    pc.addEventListener("connectionstatechange", () => {
      candidatosFuera(par);
      alCambiarConexion(par);
    });
    return par;
  }

  /** The peer is still wanted: no close or other call came while it was being made. */
  const sigueEnCamino = (usuario: string, llamada: string, ficha: object) =>
    creando.get(usuario)?.ficha === ficha && entorno.actual()?.id === llamada;

  function registrar(par: Par, llamada: string) {
    adelantados.delete(par);
    par.llamada = llamada;
    pares.set(par.usuario, par);
    // A connection can stay "new" for good (an offer lost on the way): the deadline runs from here.
    armarPlazo(par);
    return par;
  }

  function soltarPar(par: Par) {
    adelantados.delete(par);
    par.pc.close();
    par.audio.srcObject = null;
  }

  async function hacerPar(usuario: string, llamada: string, ficha: object): Promise<Par | null> {
    const microfono = await entorno.abrirMicrofono();
    const iceServers = await entorno.servidoresIce();
    if (!sigueEnCamino(usuario, llamada, ficha)) return null;
    return registrar(armarPar(usuario, llamada, microfono, iceServers), llamada);
  }

  /** A made-ahead peer taken into the call; made afresh when it could not be made. */
  async function tomarAdelanto(adelanto: Adelanto, usuario: string, llamada: string, ficha: object) {
    const par = await adelanto.hecho;
    if (!par) return hacerPar(usuario, llamada, ficha);
    if (sigueEnCamino(usuario, llamada, ficha)) return registrar(par, llamada);
    soltarPar(par);
    return null;
  }

  /**
   * My peer for a user about to join, made while the join is on its way. To one I offer to, the first offer
   * is made and set too; nothing is sent until the call is brought in step with them in it. The engine's work
   * and the first candidates are then done by the time the offer is due, and the peer is there when theirs
   * comes.
   */
  async function adelantar(usuario: string, adelanto: Adelanto, ofrezco: boolean): Promise<Par | null> {
    const microfono = await entorno.abrirMicrofono();
    const iceServers = await entorno.servidoresIce();
    if (adelanto.soltado) return null;
    const par = armarPar(usuario, "", microfono, iceServers);
    adelantados.add(par);
    if (!ofrezco) {
      // Its candidates come with my answer, once the call has taken it: they go out as found.
      par.retenidos = null;
      return par;
    }
    try {
      await par.pc.setLocalDescription();
    } catch (e) {
      soltarPar(par);
      throw e;
    }
    if (adelanto.soltado) {
      soltarPar(par);
      return null;
    }
    // Taken now: the candidates the engine adds to it later go out on their own, as they would have.
    par.ofertaLista = par.pc.localDescription?.sdp ?? "";
    return par;
  }

  function soltarAdelantos() {
    for (const adelanto of adelantos.values()) {
      adelanto.soltado = true;
      void adelanto.hecho.then((par) => par && soltarPar(par));
    }
    adelantos.clear();
  }

  /** The user's peer, made when missing. */
  function obtenerPar(usuario: string, llamada: string): Promise<Par | null> {
    const hecho = pares.get(usuario);
    if (hecho) return Promise.resolve(hecho);
    const enCamino = creando.get(usuario);
    if (enCamino) return enCamino.par;
    const ficha = {};
    const adelanto = adelantos.get(usuario);
    adelantos.delete(usuario);
    // A microphone that cannot open leaves the user without a peer, and an offer from them unanswered.
    const par = (adelanto ? tomarAdelanto(adelanto, usuario, llamada, ficha) : hacerPar(usuario, llamada, ficha))
      .catch(() => null)
      .finally(() => {
        if (creando.get(usuario)?.ficha === ficha) creando.delete(usuario);
      });
    creando.set(usuario, { ficha, par });
    return par;
  }

  function mandarOferta(usuario: string, llamada: string, reinicio: boolean, crear: boolean): Promise<void> {
    const par = crear ? obtenerPar(usuario, llamada) : Promise.resolve(pares.get(usuario) ?? null);
    return enCola(usuario, async () => {
      const p = await par;
      if (!p || !vigente(p) || p.llamada !== llamada) return;
      let salio = false;
      try {
        // Made and set in one step: the engine hands back no description in between, so nothing else on
        // the page's thread runs between the two. An offer of theirs being answered is not mine to replace.
        if (p.pc.signalingState === "have-remote-offer") return;
        let sdp = p.ofertaLista;
        p.ofertaLista = null;
        if (sdp === null || reinicio) {
          if (reinicio) p.pc.restartIce();
          await p.pc.setLocalDescription();
          sdp = p.pc.localDescription?.sdp ?? "";
        }
        if (!vigente(p)) return;
        mandarSenal(p, { tipo: "oferta", sdp });
        salio = true;
        // A connected peer renegotiating stays connected: no state change would ever clear the deadline.
        if (!p.conectado) armarPlazo(p);
      } finally {
        soltarRetenidos(p);
        dibujarRemoto(p, salio);
      }
    });
  }

  /** From here the peer's candidates go out as found, those held first. */
  function soltarRetenidos(par: Par) {
    const retenidos = par.retenidos;
    par.retenidos = null;
    if (vigente(par)) for (const c of retenidos ?? []) mandarSenal(par, { tipo: "ice", c });
  }

  async function agregarPendientes(par: Par) {
    const pendientes = par.pendientes;
    par.pendientes = [];
    for (const c of pendientes) await par.pc.addIceCandidate(c).catch(nada);
  }

  async function recibirOferta(usuario: string, llamada: string, yo: string, sdp: string, primera = true) {
    const par = await obtenerPar(usuario, llamada);
    if (!par || !vigente(par)) return;
    // Steps run one at a time, so an offer of mine still waiting for its answer is the only collision.
    const choque = par.pc.signalingState === "have-local-offer";
    // The higher id gives way: it was not the one to make the first offer.
    par.ignorarOferta = choque && ofrezcoA(yo, usuario);
    if (par.ignorarOferta) return;
    let salio = false;
    try {
      if (choque) await par.pc.setLocalDescription({ type: "rollback" });
      try {
        await par.pc.setRemoteDescription({ type: "offer", sdp });
      } catch (e) {
        // The other side gave a dropped pair up first and offers from a new connection, which this one
        // cannot take: start over with a new one too.
        if (!primera || !par.seConecto || par.conectado || !vigente(par)) throw e;
        cerrarPar(usuario);
        await recibirOferta(usuario, llamada, yo, sdp, false);
        return;
      }
      await agregarPendientes(par);
      await par.pc.setLocalDescription();
      if (!vigente(par)) return;
      mandarSenal(par, { tipo: "respuesta", sdp: par.pc.localDescription?.sdp ?? "" });
      salio = true;
    } finally {
      dibujarRemoto(par, salio);
    }
    // What my rolled-back offer carried (a track added, say) is not in that answer: offer it again.
    if (choque) void mandarOferta(usuario, llamada, false, false);
  }

  async function recibirRespuesta(par: Par, sdp: string) {
    // An answer to an offer rolled back or already answered.
    if (par.pc.signalingState !== "have-local-offer") return;
    await par.pc.setRemoteDescription({ type: "answer", sdp });
    par.ignorarOferta = false;
    await agregarPendientes(par);
  }

  async function recibirCandidato(par: Par, c: RTCIceCandidateInit) {
    if (par.ignorarOferta) return;
    if (par.pc.remoteDescription) await par.pc.addIceCandidate(c).catch(nada);
    else par.pendientes.push(c);
  }

  /** The platform's record of my call, asked once for however many signals wait on it. */
  function preguntarActiva(): Promise<RegistroLlamada | null> {
    consultaActiva ??= entorno
      .pedirActiva()
      .catch(() => null)
      .finally(() => (consultaActiva = null));
    return consultaActiva;
  }

  /**
   * Whether the sender is another participant of the call I am in. One missing from my record may have just
   * joined (its offer can overtake the participants frame): the platform's record decides.
   */
  async function esParticipante(llamada: string, de: string, yo: string): Promise<boolean> {
    const actual = entorno.actual();
    if (!actual || actual.id !== llamada || de === yo) return false;
    if (actual.participantes.includes(de)) return true;
    const registro = await preguntarActiva();
    return registro?.id === llamada && registro.participantes.includes(de) && entorno.actual()?.id === llamada;
  }

  function avisarGanchos(usuario: string, datos: Senal) {
    for (const g of ganchos) (g.senales?.[datos.tipo] as ((u: string, d: Senal) => void) | undefined)?.(usuario, datos);
  }

  function cerrarPar(usuario: string) {
    creando.delete(usuario);
    const par = pares.get(usuario);
    if (!par) return;
    pares.delete(usuario);
    limpiarPlazo(par);
    soltarPar(par);
    par.medidor?.soltar();
    entorno.quitarRemoto(usuario);
    for (const g of ganchos) g.alCerrarPar?.(usuario);
  }

  async function ponerEnPaso(registro: RegistroLlamada) {
    const yo = await entorno.esperarPerfil();
    if (!yo || entorno.actual()?.id !== registro.id) return;
    const otros = new Set(registro.participantes.filter((p) => p !== yo));
    for (const u of new Set([...pares.keys(), ...creando.keys()])) if (!otros.has(u)) cerrarPar(u);
    const ofertas = [...otros]
      .filter((u) => ofrezcoA(yo, u) && !creando.has(u))
      .flatMap((u) => {
        const par = pares.get(u);
        if (!par) return [mandarOferta(u, registro.id, false, true)];
        // A first offer still unanswered may have been lost with the socket: the re-sync offers it again.
        return !par.conectado && par.pc.signalingState === "have-local-offer"
          ? [mandarOferta(u, registro.id, false, false)]
          : [];
      });
    await Promise.all(ofertas);
  }

  return {
    ponerEnPaso,

    manejarSenal(llamada, de, datos) {
      return enCola(de, async () => {
        const yo = await entorno.esperarPerfil();
        if (datos.tipo === "oferta") {
          if (await esParticipante(llamada, de, yo)) await recibirOferta(de, llamada, yo, datos.sdp);
          return;
        }
        const par = pares.get(de);
        if (!par || !vigente(par) || par.llamada !== llamada) return;
        if (datos.tipo === "respuesta") await recibirRespuesta(par, datos.sdp);
        else if (datos.tipo === "ice") await recibirCandidato(par, datos.c);
        else avisarGanchos(de, datos);
      });
    },

    renegociar(usuario) {
      const par = pares.get(usuario);
      return par ? mandarOferta(usuario, par.llamada, false, false) : Promise.resolve();
    },

    async reemplazarPistaMic(pista) {
      const cambios = [...pares.values(), ...adelantados].flatMap((par) =>
        par.emisorMic ? [par.emisorMic.replaceTrack(pista)] : [],
      );
      await Promise.allSettled(cambios);
    },

    ponerSalida(id) {
      for (const par of [...pares.values(), ...adelantados]) ponerSalidaEn(par.audio, id ?? "");
    },

    ponerVolumen(usuario, valor) {
      const par = pares.get(usuario);
      if (par && Number.isFinite(valor)) par.audio.volume = Math.min(1, Math.max(0, valor));
    },

    niveles() {
      return new Map([...pares].map(([u, par]) => [u, par.medidor?.nivel() ?? 0]));
    },

    cerrarPar,

    preparar(usuarios) {
      const yo = entorno.miId();
      for (const u of usuarios) {
        if (!yo || yo === u || pares.has(u) || creando.has(u) || adelantos.has(u)) continue;
        const adelanto: Adelanto = { soltado: false, hecho: Promise.resolve(null) };
        adelanto.hecho = adelantar(u, adelanto, ofrezcoA(yo, u)).catch(() => null);
        adelantos.set(u, adelanto);
      }
    },

    cerrarTodo() {
      soltarAdelantos();
      creando.clear();
      for (const u of [...pares.keys()]) cerrarPar(u);
    },

    usuarios: () => [...pares.keys()],

    porLlegar: () => [...adelantos.keys(), ...creando.keys()],

    conexion: (usuario) => pares.get(usuario)?.pc ?? null,

    enganchar(g) {
      ganchos.add(g);
      return () => void ganchos.delete(g);
    },
  };
}
