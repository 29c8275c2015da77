// The voice-call store of the main window: starting, answering, declining and leaving calls through the
// platform, the frames that ring and end them, the microphone, the ringtones and the speaking meter. The
// peers themselves are the mesh's, the screen share is compartirPantalla's; the overlay window gets a mirror
// of this store instead (espejoLlamada).
//
// Every operation may interleave with frames at its waits. Two rules keep that sound: one start or answer
// runs at a time (a double click makes one call), and a teardown takes a new generation number, so work
// that awaited across it drops what it brought back, leaving on the platform any call it had joined.
import { ErrorApi, sinSaberSi } from "../../cuenta/errorApi";
import type { Marco } from "../../cuenta/conexionTiempoReal";
import { caminos, idValido } from "../../cuenta/rutas";
import { crearEmisor, crearEstado } from "../../nucleo/emisor";
import { rellenar } from "../../textos/idioma";
import { crearAudioCompartido } from "./audioCompartido";
import { crearCompartirPantalla } from "./compartirPantalla";
import { servirEspejo, crearEspejoOverlay } from "./espejoLlamada";
import { llamadaActivaDe, llamadaDeRespuesta, revisarIceServers, revisarMarcoLlamada } from "./formasLlamada";
import { CADA_MEDIDOR_MS, cambiosDeHabla, crearAnalizador } from "./medidorVoz";
import { crearMembresias, crearSilencios } from "./membresiasLlamada";
import { detenerFlujo, pedirMicrofono } from "./microfono";
import { faseDe, nombreEnLlamada, textoFalloMic, tituloLlamada } from "./nombresLlamada";
import { crearTonos } from "./tonosLlamada";
import {
  CLAVE_MIC,
  CLAVE_SALIDA,
  ESTADO_INICIAL_LLAMADAS,
  type AnalizadorNivel,
  type DestinoLlamada,
  type EntornoLlamadas,
  type EntornoMalla,
  type EstadoLlamadas,
  type FuentesNombres,
  type LlamadaActual,
  type LlamadasVoz,
  type MarcoLlamada,
  type RegistroLlamada,
  type Senal,
} from "./tiposLlamada";

/** The store as the window's wiring holds it: `iniciar` once, when the community starts. */
export interface AlmacenLlamadas extends LlamadasVoz {
  iniciar(): void;
  /**
   * Before a sign-out, while its token is valid: leaves every call the platform counts me in (the one I am
   * in, the one a start or answer already asked for makes, the ones whose card offers to rejoin).
   */
  dejarTodas(): Promise<void>;
}

/** A start or answer under way: whether its request has gone to the platform, and its end. */
interface EnCurso {
  pedida: boolean;
  fin: Promise<void>;
}

/** Views held back: the steps bringing the mesh in step still running, and whether a change waits for them. */
interface Retencion {
  pasos: number;
  pendiente: boolean;
  plazo: ReturnType<typeof setTimeout>;
}

/** My active call as the platform answered: none (null), or unknown (undefined) when it could not be asked. */
type Activa = RegistroLlamada | null | undefined;

interface PreguntaActiva {
  promesa: Promise<Activa>;
  enCamino: boolean;
}

/** A microphone a teardown overtook: its callers see the new generation and end without a word. */
class Superada extends Error {}

/**
 * Listing the devices asks the engine's media service and the new lists redraw the call's views, all while
 * the peers are still negotiating: a call lists them this long after its first peer connects instead.
 */
export const LISTAR_TRAS_CONECTAR_MS = 1_000;

/** The longest the views wait for the peers a change of the call starts. */
export const RETENER_VISTAS_MS = 500;

/** A few participants' offers and candidates; anyone sending more while the answer is out is not one. */
const MAX_SENALES_ANTES = 64;

const mensajeDe = (e: unknown): string =>
  typeof (e as { message?: unknown } | null)?.message === "string" ? (e as { message: string }).message : String(e);

const idDe = (v: unknown): string | undefined => idValido(typeof v === "number" ? String(v) : v);

/** A stored device choice: a text, or none. */
function eleccionGuardada(almacen: EntornoLlamadas["almacenLocal"], clave: string): string | null {
  const v = almacen.get<unknown>(clave, null);
  return typeof v === "string" ? v : null;
}

export function crearLlamadasVoz(entorno: EntornoLlamadas): AlmacenLlamadas {
  if (entorno.enOverlay) return crearEspejoOverlay(entorno.puente);

  const { clienteApi } = entorno;
  const temporizadores = entorno.temporizadores ?? globalThis;
  const estado = crearEstado<EstadoLlamadas>({
    ...ESTADO_INICIAL_LLAMADAS,
    mic: eleccionGuardada(entorno.almacenLocal, CLAVE_MIC),
    salida: eleccionGuardada(entorno.almacenLocal, CLAVE_SALIDA),
  });
  const cambiar = (parcial: Partial<EstadoLlamadas>) => estado.set({ ...estado.get(), ...parcial });
  /**
   * The views (the pieces and the overlay's mirror) hear of the state through this. While the peers a change
   * starts make their first descriptions, they hear of it once those and a first candidate are out: the redraw
   * and the mirrored state take the page's thread, which the engine needs to hand them back.
   */
  const vistas = crearEmisor();
  let retencion: Retencion | null = null;
  estado.subscribe(() => {
    if (retencion) retencion.pendiente = true;
    else vistas.emit();
  });
  const audio = crearAudioCompartido(entorno.AudioContext);
  const tonos = crearTonos(audio, temporizadores);
  // A call or a ringing card needs the audio; a card to rejoin does not ring.
  estado.subscribe(() => {
    const { actual, entrantes } = estado.get();
    audio.enUso(actual !== null || entrantes.some((e) => !e.retomar));
  });

  let generacion = 0;
  /**
   * The first generation of this session: a start or answer from before it was the last session's, whose
   * token went with it; the next session's must never leave its call.
   */
  let generacionSesion = 0;
  /** The start or answer under way; a second one is ignored until it ends or a teardown ends it. */
  let enCurso: EnCurso | null = null;
  /** Leaves on their way: a sign-out waits for them before it spends the token. */
  const saliendo = new Set<Promise<void>>();
  /** The call an answer is joining, so its end can stop the answer. */
  let uniendoA: string | null = null;
  /**
   * Peer signals of that call that came before the answer: a participant offers as soon as the platform
   * tells of my join, and the offer can overtake the answer. Dropped, it would leave the call silent until
   * the offer is made again.
   */
  let senalesAntes: { de: string; datos: Senal }[] = [];
  /** The friend a direct call went to: its title while nobody else is in it. */
  let para: string | undefined;
  let mic: MediaStream | null = null;
  let abriendoMic: Promise<MediaStream> | null = null;
  let miAnalizador: AnalizadorNivel | null = null;
  let ice: RTCIceServer[] | null = null;
  let medidor: ReturnType<typeof setInterval> | null = null;
  let cambiosMic = 0;
  /** The newest question about my active call. */
  let activa: PreguntaActiva | null = null;
  const silencios = crearSilencios();
  const membresias = crearMembresias();
  /** The call's device listing: waiting for its first connected peer, scheduled, or done. */
  let listado: "pendiente" | ReturnType<typeof setTimeout> | "hecho" = "pendiente";

  const fuentes = (): FuentesNombres => ({
    yo: entorno.perfil(),
    amigos: entorno.amigos(),
    grupos: entorno.detallesGrupos(),
    ingles: entorno.ingles(),
  });
  const miId = () => entorno.perfil()?.id || null;
  const avisarError = (texto: string) => void entorno.avisar(texto, "alerta");

  const conTitulo = (r: RegistroLlamada): LlamadaActual => ({
    ...r,
    fase: faseDe(r),
    titulo: tituloLlamada(r, fuentes(), para),
    ...(r.tipo === "directa" && para !== undefined ? { para } : {}),
  });

  // ---- the platform ------------------------------------------------------------------------------------

  const post = async (camino: () => string, cuerpo?: string) =>
    clienteApi<unknown>(camino(), { method: "POST", ...(cuerpo === undefined ? {} : { body: cuerpo }) });

  /** Leaving, declining and the recovery's calls: their failures change nothing here. */
  function salir(id: string): Promise<void> {
    const ida = post(() => caminos.salirLlamada(id)).then(
      () => {},
      () => {},
    );
    saliendo.add(ida);
    void ida.then(() => saliendo.delete(ida));
    return ida;
  }

  /** The start or answer under way asks the platform now: a sign-out waits for what it makes. */
  const pedirYa = () => void (enCurso && (enCurso.pedida = true));

  const masNueva = (r: RegistroLlamada, desde: number) => membresias.masNueva(r, desde, miId());

  /**
   * The platform's record of my active call: null for none, undefined when it could not be asked. A question
   * on its way is joined, unless the caller needs an answer made after something that just happened (`nueva`):
   * an answer made before a frame cannot disprove it. Whoever waits on an older question gets the newest
   * one's answer, so an old answer coming late never undoes what a newer one concluded.
   */
  function leerActiva(nueva = false): Promise<Activa> {
    if (!nueva && activa?.enCamino) return activa.promesa;
    const propia: PreguntaActiva = { enCamino: true, promesa: Promise.resolve(undefined) };
    propia.promesa = preguntarActiva(membresias.contadas()).then((r) => {
      propia.enCamino = false;
      return !activa || activa === propia ? r : activa.promesa;
    });
    activa = propia;
    return propia.promesa;
  }

  async function preguntarActiva(desde: number): Promise<Activa> {
    try {
      const r = llamadaActivaDe(await clienteApi<unknown>(caminos.llamadaActiva));
      return r && masNueva(r, desde);
    } catch {
      return undefined;
    }
  }

  async function pedirIce(): Promise<RTCIceServer[]> {
    const gen = generacion;
    const lista = await post(() => caminos.iceLlamadas, "{}").then(revisarIceServers, () => []);
    if (gen === generacion) ice = lista;
    return lista;
  }

  // ---- microphone and meter ----------------------------------------------------------------------------

  function abrirMicrofono(): Promise<MediaStream> {
    if (mic) return Promise.resolve(mic);
    if (abriendoMic) return abriendoMic;
    const gen = generacion;
    const abriendo = (async () => {
      const flujo = await pedirMicrofono(entorno.medios, estado.get().mic, "abrir", estado.get().silenciado).catch(
        (e: unknown) => {
          throw gen === generacion
            ? new Error(textoFalloMic(entorno.windows, entorno.ingles(), mensajeDe(e)))
            : new Superada();
        },
      );
      if (gen !== generacion) {
        detenerFlujo(flujo);
        throw new Superada();
      }
      // Muted while the system was still asking.
      for (const pista of flujo.getAudioTracks()) pista.enabled = !estado.get().silenciado;
      mic = flujo;
      miAnalizador = crearAnalizador(audio.contexto(), flujo);
      return flujo;
    })();
    abriendoMic = abriendo;
    abriendo.then(
      () => void (abriendoMic === abriendo && (abriendoMic = null)),
      () => void (abriendoMic === abriendo && (abriendoMic = null)),
    );
    return abriendo;
  }

  /** Both asked at once: the ICE list never fails, so a refused microphone ends the wait at once. */
  async function microfonoEIce(): Promise<void> {
    await Promise.all([abrirMicrofono(), pedirIce()]);
  }

  function medir() {
    const cambios = cambiosDeHabla(estado.get(), miAnalizador?.nivel() ?? 0, malla.niveles());
    if (cambios) cambiar(cambios);
  }

  // ---- the mesh ----------------------------------------------------------------------------------------

  const entornoMalla: EntornoMalla = {
    miId,
    esperarPerfil: () => entorno.esperarPerfil().then((p) => p.id),
    actual: () => estado.get().actual,
    pedirActiva: () => leerActiva().then((r) => r ?? null),
    abrirMicrofono,
    servidoresIce: () => (ice ? Promise.resolve(ice) : pedirIce()),
    mandar: (marco: Marco) => entorno.conexion.mandar(marco),
    RTCPeerConnection: entorno.RTCPeerConnection,
    crearAudio: () => entorno.crearAudio(),
    crearAnalizador: (flujo) => crearAnalizador(audio.contexto(), flujo),
    salida: () => estado.get().salida,
    volumenDe: (usuario) => estado.get().remotos[usuario]?.volumen ?? 1,
    crearRemoto(usuario) {
      const { remotos } = estado.get();
      if (remotos[usuario]) return;
      const nuevo = {
        usuario: nombreEnLlamada(usuario, fuentes()),
        silenciado: silencios.silenciado(estado.get().actual?.id, usuario),
        hablando: false,
        volumen: 1,
        conectado: false,
      };
      cambiar({ remotos: { ...remotos, [usuario]: nuevo } });
      soltarVistas();
    },
    marcarConectado(usuario, conectado) {
      if (conectado && listado === "pendiente") listado = temporizadores.setTimeout(listarYa, LISTAR_TRAS_CONECTAR_MS);
      const { remotos } = estado.get();
      const r = remotos[usuario];
      if (!r || r.conectado === conectado) return;
      cambiar({ remotos: { ...remotos, [usuario]: { ...r, conectado } } });
      if (conectado) soltarVistas();
    },
    quitarRemoto(usuario) {
      const { remotos, pantallaDe } = estado.get();
      const resto = { ...remotos };
      delete resto[usuario];
      cambiar({ remotos: resto, ...(pantallaDe === usuario ? { pantallaDe: null, pantallaLista: false } : {}) });
      soltarVistas();
    },
    colgar() {
      const { actual } = estado.get();
      if (actual) avisarError(rellenar(entorno.textos().connectionLost, { t: actual.titulo }));
      void colgar();
    },
    ...(entorno.temporizadores ? { temporizadores: entorno.temporizadores } : {}),
  };
  const malla = entorno.crearMalla(entornoMalla);
  const pantalla = crearCompartirPantalla({
    entorno,
    malla,
    estado: estado.get,
    cambiar,
    miId,
    nombre: (id) => nombreEnLlamada(id, fuentes()),
    llamar: (destino) => store.llamar(destino),
  });

  /** Holds the views back from here until the next step bringing the mesh in step has its peers' entries. */
  function retenerVistas(): Retencion {
    if (!retencion) {
      const nueva: Retencion = {
        pasos: 0,
        pendiente: false,
        plazo: temporizadores.setTimeout(() => soltarVistas(nueva, true), RETENER_VISTAS_MS),
      };
      retencion = nueva;
    }
    retencion.pasos += 1;
    return retencion;
  }

  /**
   * Lets the views hear again once no step is running and every peer is connected, or at once with `ya`. A
   * participant whose peer was made ahead offers to me: it counts from then. Until the peers connect, both
   * sides' engines still answer, gather and check on the thread and the cores a redraw would take.
   */
  function soltarVistas(r: Retencion | null = retencion, ya = false) {
    if (!r || r !== retencion) return;
    const { remotos, actual } = estado.get();
    const porLlegar = malla.porLlegar().filter((u) => actual?.participantes.includes(u));
    if (!ya && (r.pasos > 0 || [...malla.usuarios(), ...porLlegar].some((u) => !remotos[u]?.conectado))) return;
    retencion = null;
    temporizadores.clearTimeout(r.plazo);
    if (r.pendiente) vistas.emit();
  }

  function enPaso(r: RegistroLlamada, retenidas: Retencion) {
    void malla
      .ponerEnPaso(r)
      .catch(() => {})
      .finally(() => {
        retenidas.pasos -= 1;
        soltarVistas(retenidas);
      });
  }

  // ---- entering and leaving ----------------------------------------------------------------------------

  /** My mute is told once, when it changes: whoever joins later is told again, or would hear me as live. */
  function repetirSilencio(llamada: string, antes: readonly string[], ahora: readonly string[]) {
    if (estado.get().silenciado && ahora.some((p) => !antes.includes(p)))
      entorno.conexion.mandar({ tipo: "llamada_estado", llamada, silenciado: true });
  }

  function entrar(r: RegistroLlamada) {
    const retenidas = retenerVistas();
    silencios.soloDe(r.id);
    const actual = conTitulo(r);
    cambiar({ actual, entrantes: estado.get().entrantes.filter((e) => e.id !== r.id) });
    repetirSilencio(r.id, [], r.participantes);
    medidor ??= temporizadores.setInterval(medir, CADA_MEDIDOR_MS);
    if (actual.fase === "llamando") tonos.sonar("saliente");
    else tonos.parar();
    enPaso(r, retenidas);
    const antes = uniendoA === r.id ? senalesAntes : [];
    senalesAntes = [];
    for (const { de, datos } of antes) malla.manejarSenal(r.id, de, datos).catch(() => {});
  }

  function desmontar() {
    generacion += 1;
    enCurso = null;
    uniendoA = null;
    senalesAntes = [];
    silencios.soloDe(null);
    para = undefined;
    tonos.parar();
    pantalla.desmontar();
    try {
      malla.cerrarTodo();
    } catch {
      // the microphone and the state below are let go all the same
    }
    detenerFlujo(mic);
    mic = null;
    abriendoMic = null;
    miAnalizador?.soltar();
    miAnalizador = null;
    ice = null;
    if (typeof listado !== "string") temporizadores.clearTimeout(listado);
    listado = "pendiente";
    if (medidor !== null) temporizadores.clearInterval(medidor);
    medidor = null;
    cambiar({
      actual: null,
      remotos: {},
      hablandoYo: false,
      silenciado: false,
      compartiendo: false,
      pantallaLista: false,
      pantallaDe: null,
    });
    soltarVistas(retencion, true);
  }

  /** Runs a start or an answer unless one is under way. */
  async function unoALaVez(trabajo: (retomarTurno: () => void) => Promise<void>): Promise<void> {
    if (enCurso) return;
    const propio: EnCurso = { pedida: false, fin: Promise.resolve() };
    enCurso = propio;
    propio.fin = (async () => {
      try {
        await trabajo(() => {
          // A teardown inside the work itself (leaving the current call) must not free the slot.
          enCurso = propio;
        });
      } finally {
        if (enCurso === propio) enCurso = null;
      }
    })();
    return propio.fin;
  }

  /** A call joined or started after a teardown overtook the request: left on the platform at once. */
  function dejarSiSuperada(gen: number, r: RegistroLlamada): boolean {
    if (gen === generacion) return false;
    if (gen >= generacionSesion) void salir(r.id);
    return true;
  }

  /** The platform still counts me in a call this window is not in: leave it; true when that was done. */
  async function dejarVieja(): Promise<boolean> {
    if (estado.get().actual) return false;
    const r = await leerActiva(true);
    const yo = miId();
    if (!r || yo === null || !r.participantes.includes(yo)) return false;
    await salir(r.id);
    return true;
  }

  async function empezar(destino: DestinoLlamada, retomarTurno: () => void) {
    const gen = generacion;
    para = "para" in destino ? destino.para : undefined;
    const cuerpo = JSON.stringify(destino);
    let pedida = false;
    try {
      await microfonoEIce();
      if (gen !== generacion) return;
      // My peer to the friend is made while the call rings, with my first offer if mine to make: that goes
      // out when they join.
      if ("para" in destino) malla.preparar([destino.para]);
      let r: RegistroLlamada;
      let desde = membresias.contadas();
      pedida = true;
      pedirYa();
      try {
        r = llamadaDeRespuesta(await post(() => caminos.llamadas, cuerpo));
      } catch (e) {
        if (gen !== generacion || !(e instanceof ErrorApi)) throw e;
        const existente = idDe((e.data.llamada as { id?: unknown } | undefined)?.id);
        if (e.code === "ya_hay_llamada" && existente) {
          para = undefined;
          await unirse(existente, gen);
          return;
        }
        if (e.code !== "ya_en_llamada" || !(await dejarVieja())) throw e;
        if (gen !== generacion) return;
        desde = membresias.contadas();
        r = llamadaDeRespuesta(await post(() => caminos.llamadas, cuerpo));
      }
      if (!dejarSiSuperada(gen, r)) entrar(masNueva(r, desde));
    } catch (e) {
      if (gen !== generacion) return;
      desmontar();
      avisarError(mensajeDe(e));
      if (!pedida || !sinSaberSi(e)) return;
      // The turn is kept while the platform is asked: a new start meanwhile could be the call found there.
      retomarTurno();
      await dejarEmpezada(destino);
    }
  }

  /** A start whose answer was lost may have made the call: the platform's record of it is left. */
  async function dejarEmpezada(destino: DestinoLlamada) {
    const gen = generacion;
    const r = await leerActiva(true);
    const yo = miId();
    // A sign-out meanwhile: that record was the last session's.
    if (gen !== generacion || !r || yo === null || !r.participantes.includes(yo)) return;
    const suya = "grupo" in destino ? r.grupo === destino.grupo : r.tipo === "directa" && r.de === yo;
    if (suya) await salir(r.id);
  }

  async function unirse(id: string, gen: number) {
    tonos.parar();
    uniendoA = id;
    let pedida = false;
    let retenidas: Retencion | null = null;
    try {
      if (estado.get().entrantes.find((e) => e.id === id)?.retomar) await salir(id);
      if (gen !== generacion) return;
      await microfonoEIce();
      if (gen !== generacion) return;
      // My peers to the members, and the offers due right after my join, are made while it is on its way.
      malla.preparar(estado.get().entrantes.find((e) => e.id === id)?.participantes ?? []);
      const desde = membresias.contadas();
      pedida = true;
      pedirYa();
      // The frames my join brings (the call's new participants) come just before its answer: the views hear
      // of them with the call, not while the answer waits behind their redraw.
      retenidas = retenerVistas();
      const r = llamadaDeRespuesta(await post(() => caminos.unirseLlamada(id)));
      if (!dejarSiSuperada(gen, r)) entrar(masNueva(r, desde));
    } catch (e) {
      if (gen !== generacion) return;
      cambiar({ entrantes: estado.get().entrantes.filter((x) => x.id !== id) });
      desmontar();
      avisarError(mensajeDe(e));
      // The join may have gone through with its answer lost: the others would wait for me for good.
      if (pedida && sinSaberSi(e)) await salir(id);
    } finally {
      if (uniendoA === id && gen === generacion) {
        uniendoA = null;
        senalesAntes = [];
      }
      if (retenidas) {
        retenidas.pasos -= 1;
        soltarVistas(retenidas);
      }
    }
  }

  async function colgar() {
    const actual = estado.get().actual;
    desmontar();
    if (actual) await salir(actual.id);
  }

  async function dejarTodas() {
    // A start or answer already asked for may make a call: its answer says which, and its own steps leave one
    // it cannot enter. One that has not asked yet stops at the teardown. The sign-out waits so long only: once
    // its session has ended, what is current here is the next one's.
    const sesion = generacionSesion;
    const trabajo = enCurso;
    if (trabajo?.pedida) await trabajo.fin;
    if (sesion !== generacionSesion) return;
    const { actual, entrantes } = estado.get();
    const aRetomar = entrantes.filter((e) => e.retomar).map((e) => e.id);
    desmontar();
    if (aRetomar.length > 0) cambiar({ entrantes: estado.get().entrantes.filter((e) => !e.retomar) });
    for (const id of actual ? [actual.id, ...aRetomar] : aRetomar) void salir(id);
    await Promise.all(saliendo);
  }

  // ---- devices -----------------------------------------------------------------------------------------

  function listarYa() {
    listado = "hecho";
    void dispositivos();
  }

  async function dispositivos() {
    let lista: MediaDeviceInfo[];
    try {
      lista = await entorno.medios.enumerateDevices();
    } catch {
      return;
    }
    const t = entorno.textos();
    const de = (tipo: MediaDeviceKind, nombre: string) =>
      lista.filter((d) => d.kind === tipo).map((d) => ({ id: d.deviceId, nombre: d.label || nombre }));
    cambiar({ microfonos: de("audioinput", t.micDevice), salidas: de("audiooutput", t.outputDevice) });
  }

  async function elegirMic(id: string) {
    entorno.almacenLocal.set(CLAVE_MIC, id);
    cambiar({ mic: id });
    const viejo = mic;
    if (!viejo) return;
    const gen = generacion;
    const numero = ++cambiosMic;
    const vigente = () => gen === generacion && numero === cambiosMic && mic === viejo;
    let nuevo: MediaStream;
    try {
      nuevo = await pedirMicrofono(entorno.medios, id, "cambiar", estado.get().silenciado);
    } catch {
      if (vigente()) avisarError(entorno.textos().micSwitchFailed);
      return;
    }
    if (!vigente()) {
      detenerFlujo(nuevo);
      return;
    }
    for (const pista of nuevo.getAudioTracks()) pista.enabled = !estado.get().silenciado;
    mic = nuevo;
    miAnalizador?.soltar();
    miAnalizador = crearAnalizador(audio.contexto(), nuevo);
    const pista = nuevo.getAudioTracks()[0];
    if (pista) await malla.reemplazarPistaMic(pista).catch(() => {});
    detenerFlujo(viejo);
  }

  // ---- frames ------------------------------------------------------------------------------------------

  function quitarEntrante(id: string) {
    const entrantes = estado.get().entrantes.filter((e) => e.id !== id);
    cambiar({ entrantes });
    return entrantes;
  }

  function alEntrante(r: RegistroLlamada) {
    const { actual, entrantes } = estado.get();
    if (actual?.id === r.id || entrantes.some((e) => e.id === r.id)) return;
    const f = fuentes();
    const titulo = tituloLlamada(r, f);
    cambiar({ entrantes: [...entrantes, { ...r, titulo }] });
    if (!actual) tonos.sonar("entrante");
    const t = entorno.textos();
    const de = r.deUsuario || nombreEnLlamada(r.de, f);
    const texto = r.tipo === "grupo" ? rellenar(t.noticeGroup, { de, t: titulo }) : rellenar(t.noticeDirect, { de });
    entorno.nativa(t.noticeTitle, texto, `llamada:${r.id}`);
  }

  /**
   * `delPlataforma`: the platform's own record of my call, not a frame; `tras`: the participants my mute was
   * last told to (none after a reconnection, which may have lost it).
   */
  function alParticipantes(r: RegistroLlamada, delPlataforma = false, tras?: readonly string[]) {
    const { actual, entrantes } = estado.get();
    if (actual?.id === r.id) {
      const yo = miId();
      if (yo !== null && !r.participantes.includes(yo)) {
        // Left from elsewhere (this account on another launcher), or a frame sent before my join that came
        // after its answer: only the platform's record tells.
        if (delPlataforma) desmontar();
        else void confirmarSinMi(r.id);
        return;
      }
      const retenidas = retenerVistas();
      const nueva = conTitulo(r);
      if (nueva.fase === "en_curso") tonos.parar();
      cambiar({ actual: nueva });
      repetirSilencio(r.id, tras ?? actual.participantes, r.participantes);
      enPaso(r, retenidas);
      return;
    }
    const i = entrantes.findIndex((e) => e.id === r.id);
    if (i < 0) return;
    const unida = { ...entrantes[i], ...r };
    const lista = [...entrantes];
    lista[i] = { ...unida, titulo: tituloLlamada(unida, fuentes()) };
    cambiar({ entrantes: lista });
  }

  /** A frame left me out of my call: the call ends here only if the platform's record does too. */
  async function confirmarSinMi(id: string) {
    const gen = generacion;
    const r = await leerActiva(true);
    if (gen !== generacion || estado.get().actual?.id !== id || r === undefined) return;
    if (r?.id === id) alParticipantes(r, true);
    else desmontar();
  }

  function alEstado(llamada: string, usuario: string, silenciado: boolean) {
    const { actual, remotos } = estado.get();
    if (actual?.id !== llamada && uniendoA !== llamada) return;
    silencios.anotar(llamada, usuario, silenciado);
    const r = remotos[usuario];
    if (actual?.id === llamada && r) cambiar({ remotos: { ...remotos, [usuario]: { ...r, silenciado } } });
  }

  function alTerminada(id: string, motivo: string | null) {
    membresias.olvidar(id);
    const entrantes = quitarEntrante(id);
    const { actual } = estado.get();
    if (actual?.id === id) {
      if (motivo === "sin_respuesta") avisarError(entorno.textos().noAnswer);
      desmontar();
    } else if (uniendoA === id) {
      desmontar();
    }
    if (entrantes.length === 0 && !estado.get().actual) tonos.parar();
  }

  function alDejaDeSonar(id: string) {
    const entrantes = quitarEntrante(id);
    if (entrantes.length === 0 && estado.get().actual?.fase !== "llamando") tonos.parar();
  }

  /** After a reconnection: the platform's word on my call, or the call a reload left me in. */
  async function alListo() {
    if (enCurso) return;
    const gen = generacion;
    const actual = estado.get().actual;
    const r = await leerActiva();
    if (gen !== generacion || enCurso || estado.get().actual?.id !== actual?.id) return;
    if (actual) {
      // My mute, made or told while the connection was down, reached nobody: it is told once more.
      if (r === undefined) repetirSilencio(actual.id, [], actual.participantes);
      else if (r?.id === actual.id) alParticipantes(r, true, []);
      else desmontar();
      return;
    }
    if (!r) return;
    const yo = (await entorno.esperarPerfil()).id;
    if (gen !== generacion || enCurso || estado.get().actual || !r.participantes.includes(yo)) return;
    if (r.tipo === "directa") {
      await salir(r.id);
      return;
    }
    const { entrantes } = estado.get();
    if (entrantes.some((e) => e.id === r.id)) return;
    cambiar({ entrantes: [...entrantes, { ...r, titulo: tituloLlamada(r, fuentes()), retomar: true }] });
  }

  function manejar(m: MarcoLlamada) {
    switch (m.tipo) {
      case "__detener":
        // The session ended: its ringing calls are not the next user's.
        desmontar();
        if (m.motivo === "salida") generacionSesion = generacion;
        membresias.olvidarTodas();
        cambiar({ entrantes: [] });
        return;
      case "listo":
        void alListo().catch(() => {});
        return;
      case "llamada_entrante":
        alEntrante(m.llamada);
        return;
      case "llamada_deja_de_sonar":
        alDejaDeSonar(m.llamada);
        return;
      case "llamada_participantes":
        membresias.anotar(m.llamada);
        alParticipantes(m.llamada);
        return;
      case "llamada_rechazada": {
        const { actual } = estado.get();
        if (actual?.id === m.llamada) avisarError(rellenar(entorno.textos().cantAnswer, { t: actual.titulo }));
        return;
      }
      case "llamada_terminada":
        alTerminada(m.llamada, m.motivo);
        return;
      case "llamada_estado":
        alEstado(m.llamada, m.usuarioId, m.silenciado);
        return;
      case "llamada_senal":
        if (uniendoA === m.llamada && estado.get().actual?.id !== m.llamada) {
          if (senalesAntes.length < MAX_SENALES_ANTES) senalesAntes.push({ de: m.de, datos: m.datos });
          return;
        }
        malla.manejarSenal(m.llamada, m.de, m.datos).catch(() => {});
        return;
    }
  }

  // A signal's failure may quote its description: nothing of it may reach the connection's error log.
  function alMarco(crudo: Marco) {
    try {
      const m = revisarMarcoLlamada(crudo);
      if (m) manejar(m);
    } catch {
      // dropped whole
    }
  }

  // ---- the operations ----------------------------------------------------------------------------------

  let dejarMarcos: (() => void) | null = null;

  const store: AlmacenLlamadas = {
    subscribe: vistas.subscribe,
    estado: estado.get,

    llamar: (destino) => {
      if (estado.get().actual) {
        avisarError(entorno.textos().alreadyInCall);
        return Promise.resolve();
      }
      return unoALaVez((retomarTurno) => empezar(destino, retomarTurno));
    },

    atender: (id) =>
      unoALaVez(async (retomarTurno) => {
        const actual = estado.get().actual;
        if (actual?.id === id) return;
        if (actual) {
          desmontar();
          retomarTurno();
        }
        const gen = generacion;
        if (actual) await salir(actual.id);
        if (gen === generacion) await unirse(id, gen);
      }),

    async rechazar(id) {
      const entrada = estado.get().entrantes.find((e) => e.id === id);
      if (!entrada) return;
      // Declined while its answer is on the way: the answer is dropped, and the call left if it was joined.
      if (uniendoA === id) desmontar();
      const entrantes = quitarEntrante(id);
      if (entrantes.length === 0 && estado.get().actual?.fase !== "llamando") tonos.parar();
      if (entrada.retomar) await salir(id);
      else await post(() => caminos.rechazarLlamada(id)).catch(() => {});
    },

    colgar,
    dejarTodas,

    silenciar(valor) {
      for (const pista of mic?.getAudioTracks() ?? []) pista.enabled = !valor;
      cambiar({ silenciado: valor });
      const { actual } = estado.get();
      if (actual) entorno.conexion.mandar({ tipo: "llamada_estado", llamada: actual.id, silenciado: valor });
    },

    volumen(usuario, valor) {
      if (!Number.isFinite(valor)) return;
      const v = Math.min(1, Math.max(0, valor));
      malla.ponerVolumen(usuario, v);
      const { remotos } = estado.get();
      const r = remotos[usuario];
      if (r) cambiar({ remotos: { ...remotos, [usuario]: { ...r, volumen: v } } });
    },

    elegirMic,

    elegirSalida(id) {
      entorno.almacenLocal.set(CLAVE_SALIDA, id);
      cambiar({ salida: id });
      malla.ponerSalida(id);
    },

    dispositivos,

    compartir: pantalla.compartir,
    compartirCon: pantalla.compartirCon,
    fuentes: pantalla.fuentes,
    vista: pantalla.vista,
    dejarDeCompartir: pantalla.dejarDeCompartir,
    subscribePantalla: pantalla.subscribePantalla,
    pantallaRemota: pantalla.pantallaRemota,
    miPantalla: pantalla.miPantalla,

    iniciar() {
      if (dejarMarcos) return;
      dejarMarcos = entorno.conexion.escuchar(alMarco);
      servirEspejo(store, entorno.puente);
    },
  };
  return store;
}
