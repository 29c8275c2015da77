// The screen share in a call between two stores over the real mesh: the shell's capture made a stream and
// sent to a peer that can take it, seen on the other side only once announced, stopped on both sides; the
// sequences around it (start, stop, start again; a call ending mid-start; call-and-share), one sharer per
// call, and the platform's display capture outside the shell.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CADA_CALIDAD_MS } from "../../../../src/comunidad/llamadas/calidadCompartir";
import { diferido, fallaShell } from "../../../shellFalso";
import { ErrorApi } from "../../../../src/cuenta/clienteApi";
import { FlujoFalso, PcFalsa, PistaFalsa, comoPista, cuadro, reiniciarFalsosLlamada } from "./falsosLlamada";
import type { Senal } from "../../../../src/comunidad/llamadas/tiposLlamada";
import { arnesVoz, registro } from "./entornoVozFalso";
import { repartir, usuario, type Usuario } from "./usuariosConMalla";

beforeEach(() => reiniciarFalsosLlamada());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const AMBOS = registro({ id: "L1", de: "cami", deUsuario: "Cami", participantes: ["cami", "dani"] });

function conShell(u: Usuario) {
  u.puente.shell.responder({
    pantalla_iniciar: () => "Juego",
    pantalla_detener: () => null,
    pantalla_perfil: () => null,
  });
  return u;
}

/** Cami (the lower id, who offers first) and Dani in call L1; connected unless told otherwise. */
async function enLlamada(o: { conectar?: boolean; esNativo?: boolean } = {}) {
  const cami = conShell(usuario("cami", "Cami", { esNativo: o.esNativo ?? true }));
  const dani = conShell(usuario("dani", "Dani", { esNativo: o.esNativo ?? true }));
  cami.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: AMBOS }));
  dani.plataforma.poner("POST /comunidad/llamadas/L1/unirse", () => ({ llamada: AMBOS }));
  await dani.voz.atender("L1");
  await cami.voz.llamar({ para: "dani" });
  await repartir([cami, dani]);
  const [pcCami] = cami.pcs();
  const [pcDani] = dani.pcs();
  if (o.conectar ?? true) {
    pcCami.conexion("connected");
    pcDani.conexion("connected");
    await repartir([cami, dani]);
  }
  return { cami, dani, pcCami, pcDani };
}

const videoEnviado = (pc: PcFalsa) => pc.emisores.filter((e) => e.track?.kind === "video");
const comandos = (u: Usuario, nombre: "pantalla_iniciar" | "pantalla_detener" | "pantalla_perfil") =>
  u.puente.shell.de(nombre);
const vaciarMucho = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};

describe("a native share between two stores", () => {
  it("reaches the capable peer, is seen there once announced and goes on both sides when stopped", async () => {
    const { cami, dani, pcCami, pcDani } = await enLlamada();
    const vistaCami = vi.fn();
    const vistaDani = vi.fn();
    cami.voz.subscribePantalla(vistaCami);
    dani.voz.subscribePantalla(vistaDani);

    await cami.voz.compartir("juego");
    const [lienzo] = cami.pantalla.lienzos;
    const [canal] = cami.puente.shell.canales;
    expect(comandos(cami, "pantalla_iniciar")).toEqual([
      { pedido: { tipo: "juego", id: null, altoMax: 1080, fps: 30 }, canal: canal.valor },
    ]);
    expect([lienzo.width, lienzo.height, lienzo.opciones, lienzo.capturas]).toEqual([
      1920,
      1080,
      { alpha: false },
      [0],
    ]);
    expect(lienzo.pista.contentHint).toBe("motion");
    expect(cami.voz.estado()).toMatchObject({ compartiendo: true, pantallaDe: "cami" });
    expect(cami.voz.miPantalla()).toBe(lienzo.flujo);
    expect(vistaCami).toHaveBeenCalledTimes(1);
    const [emisor] = videoEnviado(pcCami);
    expect(emisor.track).toBe(lienzo.pista);
    expect(emisor.parametros).toMatchObject({
      encodings: [{ active: true, maxBitrate: 9_000_000, maxFramerate: 30 }],
      degradationPreference: "balanced",
    });

    await repartir([cami, dani]);
    // The sharer offered the new track; Dani answered it.
    expect(pcDani.registro.filter((r) => r === "setRemoteDescription:offer")).toHaveLength(2);
    expect(dani.voz.estado()).toMatchObject({ pantallaDe: "cami", pantallaLista: false });
    expect(dani.voz.pantallaRemota()).toBeNull();

    const recibida = new PistaFalsa("video");
    pcDani.pistaRecibida(recibida, [new FlujoFalso([recibida])]);
    expect(dani.voz.estado().pantallaLista).toBe(true);
    expect(dani.voz.pantallaRemota()?.getTracks()).toEqual([recibida]);
    expect(vistaDani).toHaveBeenCalledTimes(1);

    await cami.voz.dejarDeCompartir();
    expect(lienzo.pista.detenida).toBe(true);
    expect(canal.cerrado).toBe(true);
    expect(comandos(cami, "pantalla_detener")).toHaveLength(1);
    expect(pcCami.registro).toContain("removeTrack:video");
    expect(videoEnviado(pcCami)).toEqual([]);
    expect(cami.voz.estado()).toMatchObject({ compartiendo: false, pantallaDe: null });
    expect(cami.voz.miPantalla()).toBeNull();
    expect(vistaCami).toHaveBeenCalledTimes(2);

    await repartir([cami, dani]);
    expect(dani.voz.estado()).toMatchObject({ pantallaDe: null, pantallaLista: false });
    expect(dani.voz.pantallaRemota()).toBeNull();
    expect(vistaDani).toHaveBeenCalledTimes(2);
  });

  it("draws each frame from the channel on a canvas of the frame's size; a bad one is skipped; an empty one ends it", async () => {
    const { cami } = await enLlamada();
    await cami.voz.compartir("aplicacion", {
      tipo: "ventana",
      id: "9",
      titulo: "Notas",
      proceso: "notas",
      juego: false,
      ancho: 800,
      alto: 600,
    });
    const [lienzo] = cami.pantalla.lienzos;
    const [canal] = cami.puente.shell.canales;
    expect(comandos(cami, "pantalla_iniciar")[0]).toMatchObject({ pedido: { tipo: "ventana", id: "9" } });
    expect(lienzo.pista.contentHint).toBe("detail");

    canal.mandar(cuadro(1, 0xff, 0xd8, 0xff));
    await vaciarMucho();
    const [blob] = cami.pantalla.decodificar.mock.calls[0];
    expect(blob.type).toBe("image/jpeg");
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([0xff, 0xd8, 0xff]);
    const [img] = cami.pantalla.imagenes;
    expect([lienzo.width, lienzo.height]).toEqual([640, 360]);
    expect(lienzo.dibujos).toEqual([[img, 0, 0]]);
    expect(img.cerrada).toBe(true);
    expect(lienzo.pista.cuadrosPedidos).toBe(1);

    cami.pantalla.decodificar.mockRejectedValueOnce(new Error("InvalidStateError"));
    canal.mandar(cuadro(2, 1));
    await vaciarMucho();
    canal.mandar(cuadro(3, 2));
    await vaciarMucho();
    expect(lienzo.dibujos).toHaveLength(2);
    expect(lienzo.pista.cuadrosPedidos).toBe(2);
    expect(cami.voz.estado().compartiendo).toBe(true);

    canal.mandar(new ArrayBuffer(0));
    await vaciarMucho();
    expect(cami.voz.estado()).toMatchObject({ compartiendo: false, pantallaDe: null });
    expect(lienzo.pista.detenida).toBe(true);
    expect(comandos(cami, "pantalla_detener")).toHaveLength(1);
  });

  it("the shell's refusal is told with its text and starts nothing; so is a channel that cannot open", async () => {
    const { cami, pcCami } = await enLlamada();
    const sinJuego = "No hay ningún juego abierto desde Velquora (o está minimizado).";
    cami.puente.shell.responder({
      pantalla_iniciar: () => {
        throw fallaShell("general", sinJuego);
      },
    });
    await cami.voz.compartir("juego");
    expect(cami.avisos()).toEqual([sinJuego]);
    expect(cami.pantalla.lienzos[0].pista.detenida).toBe(true);
    expect(cami.puente.shell.canales[0].cerrado).toBe(true);

    cami.puente.shell.fallarCanal(fallaShell("interno", "canal caído"));
    await cami.voz.compartir("pantalla");
    expect(cami.avisos()).toEqual([sinJuego, "No se pudo compartir la pantalla. (canal caído)"]);
    expect(cami.pantalla.lienzos[1].pista.detenida).toBe(true);
    expect(comandos(cami, "pantalla_iniciar")).toHaveLength(1);

    expect(cami.voz.estado()).toMatchObject({ compartiendo: false, pantallaDe: null });
    expect(cami.voz.miPantalla()).toBeNull();
    expect(videoEnviado(pcCami)).toEqual([]);
  });

  it("a channel that cannot open is told in the user's language, with the reason", async () => {
    const cami = conShell(usuario("cami", "Cami", { ingles: true }));
    cami.plataforma.poner("POST /comunidad/llamadas", () => ({ llamada: AMBOS }));
    await cami.voz.llamar({ para: "dani" });
    cami.puente.shell.fallarCanal(fallaShell("interno", "No se pudo abrir el canal"));
    await cami.voz.compartir("juego");
    expect(cami.avisos()).toEqual(["Could not share the screen. (No se pudo abrir el canal)"]);
    expect(cami.voz.estado().compartiendo).toBe(false);
  });
});

describe("sequences", () => {
  it("start, stop, start; a share while sharing replaces it; stopping twice stops once", async () => {
    const { cami, dani, pcCami } = await enLlamada();
    await cami.voz.compartir("juego");
    await cami.voz.dejarDeCompartir();
    await cami.voz.compartir("pantalla");
    expect(cami.voz.estado()).toMatchObject({ compartiendo: true, pantallaDe: "cami" });
    const [primero, segundo] = cami.pantalla.lienzos;
    expect([primero.pista.detenida, segundo.pista.detenida]).toEqual([true, false]);
    expect(videoEnviado(pcCami).map((e) => e.track)).toEqual([segundo.pista]);

    // The first channel's end, late, is not the second share's.
    const [canalViejo, canalNuevo] = cami.puente.shell.canales;
    expect([canalViejo.cerrado, canalNuevo.cerrado]).toEqual([true, false]);

    await cami.voz.compartir("juego");
    expect(segundo.pista.detenida).toBe(true);
    expect(comandos(cami, "pantalla_detener")).toHaveLength(2);
    expect(videoEnviado(pcCami).map((e) => e.track)).toEqual([cami.pantalla.lienzos[2].pista]);

    await cami.voz.dejarDeCompartir();
    await cami.voz.dejarDeCompartir();
    expect(comandos(cami, "pantalla_detener")).toHaveLength(3);
    await repartir([cami, dani]);
    expect(dani.voz.estado().pantallaDe).toBeNull();
  });

  it("a second start while the first is still starting is dropped", async () => {
    const { cami } = await enLlamada();
    const espera = diferido<string>();
    cami.puente.shell.responder({ pantalla_iniciar: () => espera.promesa });
    const primero = cami.voz.compartir("juego");
    await vaciarMucho();
    await cami.voz.compartir("pantalla");
    espera.resolver("Juego");
    await primero;
    expect(comandos(cami, "pantalla_iniciar")).toHaveLength(1);
    expect(cami.pantalla.lienzos).toHaveLength(1);
    expect(cami.voz.estado().compartiendo).toBe(true);
  });

  it("the call ending while a share starts stops the new stream and the shell's capture", async () => {
    const { cami } = await enLlamada();
    const espera = diferido<string>();
    cami.puente.shell.responder({ pantalla_iniciar: () => espera.promesa });
    const inicio = cami.voz.compartir("juego");
    await vaciarMucho();
    cami.recibir({ tipo: "llamada_terminada", llamada: "L1", motivo: null });
    espera.resolver("Juego");
    await inicio;
    expect(cami.pantalla.lienzos[0].pista.detenida).toBe(true);
    expect(cami.puente.shell.canales[0].cerrado).toBe(true);
    expect(comandos(cami, "pantalla_detener")).toHaveLength(1);
    expect(cami.voz.estado()).toMatchObject({ actual: null, compartiendo: false, pantallaDe: null });
    expect(cami.voz.miPantalla()).toBeNull();
  });

  it("the call ending while sharing ends the share, and the other side's screen with it", async () => {
    const { cami, dani, pcDani } = await enLlamada();
    await cami.voz.compartir("juego");
    await repartir([cami, dani]);
    pcDani.pistaRecibida(new PistaFalsa("video"), []);
    const vistaDani = vi.fn();
    dani.voz.subscribePantalla(vistaDani);

    cami.recibir({ tipo: "llamada_terminada", llamada: "L1", motivo: null });
    dani.recibir({ tipo: "llamada_terminada", llamada: "L1", motivo: null });
    expect(cami.pantalla.lienzos[0].pista.detenida).toBe(true);
    expect(comandos(cami, "pantalla_detener")).toHaveLength(1);
    expect(cami.voz.miPantalla()).toBeNull();
    expect(dani.voz.pantallaRemota()).toBeNull();
    expect(vistaDani).toHaveBeenCalledTimes(1);
    expect(dani.voz.estado()).toMatchObject({ pantallaDe: null, pantallaLista: false });
  });
});

describe("one sharer per call", () => {
  it("while another shares, a share is refused with their name and nothing starts", async () => {
    const { cami, dani } = await enLlamada();
    await cami.voz.compartir("juego");
    await repartir([cami, dani]);
    await dani.voz.compartir("pantalla");
    expect(dani.avisos()).toEqual(["Cami ya está compartiendo su pantalla."]);
    expect(comandos(dani, "pantalla_iniciar")).toEqual([]);
    expect(dani.voz.estado()).toMatchObject({ compartiendo: false, pantallaDe: "cami" });
  });

  /** Delivers what `de` has sent to `a` so far, and only that. */
  async function entregar(de: Usuario, a: Usuario) {
    const senales = de.mandados.filter((m) => m.tipo === "llamada_senal" && m.para === a.id);
    de.mandados.splice(0, de.mandados.length, ...de.mandados.filter((m) => !senales.includes(m)));
    for (const m of senales)
      if (m.tipo === "llamada_senal")
        a.recibir({ tipo: "llamada_senal", llamada: m.llamada, de: de.id, datos: m.datos });
    await vaciarMucho();
  }

  /** A share whose shell start waits until `soltar` is called. */
  function retenerInicio(u: Usuario) {
    const espera = diferido<string>();
    u.puente.shell.responder({ pantalla_iniciar: () => espera.promesa });
    const inicio = u.voz.compartir("juego");
    return async () => {
      await vaciarMucho();
      espera.resolver("Juego");
      await inicio;
    };
  }

  type Pareja = { cami: Usuario; dani: Usuario };
  const NOMBRES = { cami: "Cami", dani: "Dani" };
  const casos: {
    caso: string;
    pasos: (p: Pareja) => Promise<void>;
    gana: keyof Pareja;
    /** The one that gives way had gone live (and so had sent its screen) before it did. */
    perdedorEnVivo: boolean;
  }[] = [
    {
      caso: "both live, the announcements cross",
      pasos: async ({ cami, dani }) => {
        await cami.voz.compartir("juego");
        await dani.voz.compartir("pantalla");
      },
      gana: "cami",
      perdedorEnVivo: true,
    },
    {
      caso: "both live, the lower id hears the other first",
      pasos: async ({ cami, dani }) => {
        await dani.voz.compartir("pantalla");
        await cami.voz.compartir("juego");
        await entregar(dani, cami);
        await entregar(cami, dani);
      },
      gana: "cami",
      perdedorEnVivo: true,
    },
    {
      caso: "both live, the higher id hears the other first (and its stop reaches the lower one after)",
      pasos: async ({ cami, dani }) => {
        await cami.voz.compartir("juego");
        await dani.voz.compartir("pantalla");
        await entregar(cami, dani);
        await entregar(dani, cami);
      },
      gana: "cami",
      perdedorEnVivo: true,
    },
    {
      caso: "the lower id announced first; the higher one's start goes live after",
      pasos: async ({ cami, dani }) => {
        const soltar = retenerInicio(dani);
        await cami.voz.compartir("juego");
        await repartir([cami, dani]);
        await soltar();
      },
      gana: "cami",
      perdedorEnVivo: false,
    },
    {
      caso: "the higher id announced first; the lower one's start goes live after",
      pasos: async ({ cami, dani }) => {
        const soltar = retenerInicio(cami);
        await dani.voz.compartir("juego");
        await repartir([cami, dani]);
        await soltar();
      },
      gana: "dani",
      perdedorEnVivo: false,
    },
  ];

  it.each(casos)("two shares at once, $caso: one sharer on both sides", async ({ pasos, gana, perdedorEnVivo }) => {
    const { cami, dani, pcCami, pcDani } = await enLlamada();
    const pareja = { cami, dani };
    await pasos(pareja);
    await repartir([cami, dani]);

    const ganador = pareja[gana];
    const perdedor = pareja[gana === "cami" ? "dani" : "cami"];
    const [pcGanador, pcPerdedor] = gana === "cami" ? [pcCami, pcDani] : [pcDani, pcCami];
    expect(ganador.voz.estado()).toMatchObject({ compartiendo: true, pantallaDe: ganador.id });
    expect(perdedor.voz.estado()).toMatchObject({ compartiendo: false, pantallaDe: ganador.id });
    expect(ganador.avisos()).toEqual([]);
    expect(perdedor.avisos()).toEqual([`${NOMBRES[gana]} ya está compartiendo su pantalla.`]);
    expect(videoEnviado(pcGanador).map((e) => e.track)).toEqual([ganador.pantalla.lienzos[0].pista]);
    expect(videoEnviado(pcPerdedor)).toEqual([]);
    expect(pcPerdedor.registro.filter((r) => r.startsWith("addTrack:video"))).toHaveLength(perdedorEnVivo ? 1 : 0);
    expect(perdedor.pantalla.lienzos.map((l) => l.pista.detenida)).toEqual([true]);
    expect(
      [comandos(ganador, "pantalla_detener"), comandos(perdedor, "pantalla_detener")].map((l) => l.length),
    ).toEqual([0, 1]);
    expect(ganador.voz.pantallaRemota()).toBeNull();

    // The winner's screen is what the other side shows once its track comes.
    const suya = new PistaFalsa("video");
    pcPerdedor.pistaRecibida(suya, []);
    expect(perdedor.voz.pantallaRemota()?.getTracks()).toEqual([suya]);
    expect(perdedor.voz.estado().pantallaLista).toBe(true);
    // And the loser's, had it arrived before it was taken off, is not shown by the winner.
    pcGanador.pistaRecibida(new PistaFalsa("video"), []);
    expect(ganador.voz.pantallaRemota()).toBeNull();
  });

  it("in no call, a share does nothing", async () => {
    const cami = conShell(usuario("cami", "Cami"));
    await cami.voz.compartir("juego");
    expect(cami.puente.shell.nombres()).toEqual([]);
    expect(cami.pantalla.lienzos).toEqual([]);
  });
});

describe("who receives and what is shown", () => {
  it("a peer that has not said it can take a screen gets none until it does; a reconnect announces the share again", async () => {
    const { cami, dani, pcCami, pcDani } = await enLlamada({ conectar: false });
    pcCami.conexion("connected");
    await repartir([cami, dani]);
    await cami.voz.compartir("juego");
    await repartir([cami, dani]);
    expect(videoEnviado(pcCami)).toEqual([]);
    // Told of the share all the same: the waiting text, but no picture.
    expect(dani.voz.estado()).toMatchObject({ pantallaDe: "cami", pantallaLista: false });

    pcDani.conexion("connected");
    await repartir([cami, dani]);
    expect(videoEnviado(pcCami).map((e) => e.track)).toEqual([cami.pantalla.lienzos[0].pista]);

    pcCami.conexion("disconnected");
    pcCami.conexion("connected");
    expect(cami.mandados.filter((m) => m.tipo === "llamada_senal").map((m) => m.datos)).toContainEqual({
      tipo: "pantalla",
      activa: true,
    });
    // Announced once more, the same peer gets no second track.
    await repartir([cami, dani]);
    expect(videoEnviado(pcCami)).toHaveLength(1);
  });

  it("video from someone who is not the sharer is not a screen; once they announce, their live track is", async () => {
    const { cami, dani, pcDani } = await enLlamada();
    const pista = new PistaFalsa("video");
    pcDani.pistaRecibida(pista, []);
    expect(dani.voz.pantallaRemota()).toBeNull();
    expect(dani.voz.estado().pantallaLista).toBe(false);

    await cami.voz.compartir("juego");
    await repartir([cami, dani]);
    expect(dani.voz.pantallaRemota()?.getTracks()).toEqual([pista]);
    expect(dani.voz.estado()).toMatchObject({ pantallaDe: "cami", pantallaLista: true });
  });

  it("a share made again starts on the new track, not on the last share's muted one", async () => {
    const { cami, dani, pcDani } = await enLlamada();
    await cami.voz.compartir("juego");
    await repartir([cami, dani]);
    const vieja = new PistaFalsa("video");
    pcDani.pistaRecibida(vieja, []);
    await cami.voz.dejarDeCompartir();
    await repartir([cami, dani]);
    // Its sender is gone: the engine mutes the track and leaves it live.
    vieja.muted = true;

    await cami.voz.compartir("pantalla");
    await repartir([cami, dani]);
    expect(dani.voz.estado()).toMatchObject({ pantallaDe: "cami", pantallaLista: false });
    expect(dani.voz.pantallaRemota()).toBeNull();
    const nueva = new PistaFalsa("video");
    pcDani.pistaRecibida(nueva, []);
    expect(dani.voz.pantallaRemota()?.getTracks()).toEqual([nueva]);
    expect(dani.voz.estado().pantallaLista).toBe(true);
  });

  it.each([
    { caso: "only a muted one", pistas: [{ muted: true }], elegida: null },
    { caso: "only an ended one", pistas: [{ ended: true }], elegida: null },
    { caso: "a muted one, then a live one", pistas: [{ muted: true }, {}], elegida: 1 },
    { caso: "two live ones", pistas: [{}, {}], elegida: 1 },
    { caso: "a live one, then a muted one", pistas: [{}, { muted: true }], elegida: 0 },
  ])("the announcement picks the newest live, unmuted video track received: $caso", async ({ pistas, elegida }) => {
    const { cami, dani, pcDani } = await enLlamada();
    const recibidas = pistas.map((o: { muted?: boolean; ended?: boolean }) => {
      const p = new PistaFalsa("video");
      p.muted = o.muted ?? false;
      if (o.ended) p.stop();
      pcDani.pistaRecibida(p, []);
      return p;
    });
    pcDani.pistaRecibida(new PistaFalsa("audio"), []);
    await cami.voz.compartir("juego");
    await repartir([cami, dani]);
    expect(dani.voz.pantallaRemota()?.getTracks() ?? null).toEqual(elegida === null ? null : [recibidas[elegida]]);
    expect(dani.voz.estado().pantallaLista).toBe(elegida !== null);
  });

  it.each([
    { caso: "the lower id announces second", orden: ["dani", "cami"] },
    { caso: "the lower id announces first", orden: ["cami", "dani"] },
  ])("in a group, two announced shares show the lower id's on a third side: $caso", async ({ orden }) => {
    const yo = arnesVoz();
    await yo.voz.llamar({ grupo: "g1" });
    const [[ganchos]] = yo.malla.malla.enganchar.mock.calls;
    const suyas = { cami: comoPista(new PistaFalsa("video")), dani: comoPista(new PistaFalsa("video")) };
    for (const u of orden) {
      ganchos.senales?.pantalla?.(u, { tipo: "pantalla", activa: true });
      ganchos.alPista?.(u, suyas[u as keyof typeof suyas], []);
    }
    expect(yo.voz.estado()).toMatchObject({ pantallaDe: "cami", pantallaLista: true });
    expect(yo.voz.pantallaRemota()?.getTracks()).toEqual([suyas.cami]);
    // Dani gives way; its stop leaves Cami's screen.
    ganchos.senales?.pantalla?.("dani", { tipo: "pantalla", activa: false });
    expect(yo.voz.estado()).toMatchObject({ pantallaDe: "cami", pantallaLista: true });
    expect(yo.voz.pantallaRemota()?.getTracks()).toEqual([suyas.cami]);
    expect(yo.avisos()).toEqual([]);
  });

  it("in a group, another member's video and stop leave the sharer's screen alone", async () => {
    const yo = arnesVoz();
    await yo.voz.llamar({ grupo: "g1" });
    const [[ganchos]] = yo.malla.malla.enganchar.mock.calls;
    const video = () => comoPista(new PistaFalsa("video"));
    ganchos.senales?.pantalla?.("cami", { tipo: "pantalla", activa: true });
    expect(yo.voz.estado()).toMatchObject({ pantallaDe: "cami", pantallaLista: false });
    ganchos.alPista?.("eva", video(), []);
    expect(yo.voz.pantallaRemota()).toBeNull();
    const suya = video();
    ganchos.alPista?.("cami", suya, []);
    ganchos.alPista?.("eva", video(), []);
    ganchos.alPista?.("cami", comoPista(new PistaFalsa("audio")), []);
    ganchos.senales?.pantalla?.("eva", { tipo: "pantalla", activa: false });
    expect(yo.voz.estado()).toMatchObject({ pantallaDe: "cami", pantallaLista: true });
    expect(yo.voz.pantallaRemota()?.getTracks()).toEqual([suya]);
    // The sharer's peer closing takes the screen with it.
    yo.malla.entorno?.quitarRemoto("cami");
    ganchos.alCerrarPar?.("cami");
    expect(yo.voz.pantallaRemota()).toBeNull();
    expect(yo.voz.estado()).toMatchObject({ pantallaDe: null, pantallaLista: false });
  });
});

describe("sharing from a chat", () => {
  it("in no call: the capture first, then the call, then the share in it", async () => {
    const cami = conShell(usuario("cami", "Cami"));
    const orden: string[] = [];
    cami.puente.shell.responder({ pantalla_iniciar: () => (orden.push("captura"), "Juego") });
    cami.plataforma.poner("POST /comunidad/llamadas", () => {
      orden.push("llamada");
      return { llamada: registro({ id: "L2", de: "cami", participantes: ["cami"] }) };
    });
    await cami.voz.compartirCon({ para: "dani" }, "juego");
    expect(orden).toEqual(["captura", "llamada"]);
    expect(cami.voz.estado()).toMatchObject({ actual: { id: "L2" }, compartiendo: true, pantallaDe: "cami" });
  });

  it("a call that fails stops the capture", async () => {
    const cami = conShell(usuario("cami", "Cami"));
    cami.plataforma.poner("POST /comunidad/llamadas", () => {
      throw new ErrorApi(500, "Sin servicio");
    });
    await cami.voz.compartirCon({ grupo: "g1" }, "juego");
    expect(cami.pantalla.lienzos[0].pista.detenida).toBe(true);
    expect(cami.puente.shell.canales[0].cerrado).toBe(true);
    expect(comandos(cami, "pantalla_detener")).toHaveLength(1);
    expect(cami.voz.estado()).toMatchObject({ actual: null, compartiendo: false });
    expect(cami.voz.miPantalla()).toBeNull();
  });

  it.each<[string, boolean]>([
    ["the shell's capture", true],
    ["the display capture", false],
  ])("%s ending while the call starts never goes live", async (_n, esNativo) => {
    const cami = conShell(usuario("cami", "Cami", { esNativo }));
    const llamada = diferido<unknown>();
    cami.plataforma.poner("POST /comunidad/llamadas", () => llamada.promesa);
    const inicio = cami.voz.compartirCon({ para: "dani" }, "juego");
    await vaciarMucho();
    const pista = esNativo ? cami.pantalla.lienzos[0].pista : cami.pantalla.dadas[0].pistas[0];
    if (esNativo) cami.puente.shell.canales[0].mandar(new ArrayBuffer(0));
    else pista.terminar();
    await vaciarMucho();
    llamada.resolver({ llamada: registro({ id: "L2", de: "cami", participantes: ["cami"] }) });
    await inicio;

    expect(cami.voz.estado()).toMatchObject({ actual: { id: "L2" }, compartiendo: false, pantallaDe: null });
    expect(cami.voz.miPantalla()).toBeNull();
    expect(pista.detenida).toBe(true);
    expect(comandos(cami, "pantalla_detener")).toHaveLength(esNativo ? 1 : 0);
    if (esNativo) expect(cami.puente.shell.canales[0].cerrado).toBe(true);
    expect(cami.mandados.filter((m) => m.tipo === "llamada_senal")).toEqual([]);
  });

  it.each<[string, boolean]>([
    ["the shell's capture", true],
    ["the display capture", false],
  ])("%s: another call answered while the source starts gets no screen", async (_n, esNativo) => {
    const cami = conShell(usuario("cami", "Cami", { esNativo }));
    const nativa = diferido<string>();
    const captura = diferido<FlujoFalso>();
    if (esNativo) cami.puente.shell.responder({ pantalla_iniciar: () => nativa.promesa });
    else cami.pantalla.guion.push(captura.promesa);
    const otra = registro({ id: "E1", de: "eli", deUsuario: "Eli", participantes: ["eli", "cami"] });
    cami.plataforma.poner("POST /comunidad/llamadas/E1/unirse", () => ({ llamada: otra }));
    const inicio = cami.voz.compartirCon({ para: "dani" }, "juego");
    await vaciarMucho();
    cami.recibir({ tipo: "llamada_entrante", llamada: otra });
    await cami.voz.atender("E1");
    if (esNativo) nativa.resolver("Juego");
    else captura.resolver(new FlujoFalso([new PistaFalsa("video")]));
    await inicio;
    await repartir([cami]);

    expect(cami.voz.estado()).toMatchObject({ actual: { id: "E1" }, compartiendo: false, pantallaDe: null });
    expect(cami.voz.miPantalla()).toBeNull();
    expect(cami.avisos()).toEqual(["Ya estás en una llamada."]);
    expect(cami.mandados.filter((m) => m.tipo === "llamada_senal" && (m.datos as Senal).tipo === "pantalla")).toEqual(
      [],
    );
    const pista = esNativo ? cami.pantalla.lienzos[0].pista : cami.pantalla.dadas[0].pistas[0];
    expect(pista.detenida).toBe(true);
    expect(comandos(cami, "pantalla_detener")).toHaveLength(esNativo ? 1 : 0);
  });

  it("in a call, it is a share into that call", async () => {
    const { cami, pcCami } = await enLlamada();
    await cami.voz.compartirCon({ para: "dani" }, "juego");
    expect(cami.plataforma.pedidos().filter((p) => p === "POST /comunidad/llamadas")).toHaveLength(1);
    expect(videoEnviado(pcCami)).toHaveLength(1);
  });
});

describe("outside the shell", () => {
  it("uses the display capture: a refusal is silent, another failure is told, the track ending stops the share", async () => {
    const { cami, pcCami } = await enLlamada({ esNativo: false });
    cami.pantalla.guion.push(Object.assign(new Error("denied"), { name: "NotAllowedError" }), new Error("boom"));
    await cami.voz.compartir("pantalla");
    await cami.voz.compartir("aplicacion");
    expect(cami.avisos()).toEqual(["No se pudo compartir la pantalla. (boom)"]);
    expect(cami.pantalla.capturar.mock.calls.map(([o]) => (o.video as MediaTrackConstraints).displaySurface)).toEqual([
      "monitor",
      "window",
    ]);
    expect(cami.pantalla.capturar.mock.calls[0][0]).toEqual({
      video: {
        displaySurface: "monitor",
        frameRate: { ideal: 30, max: 60 },
        width: { max: 1920 },
        height: { max: 1080 },
      },
      audio: false,
    });

    await cami.voz.compartir("juego");
    const [flujo] = cami.pantalla.dadas;
    expect(flujo.pistas[0].contentHint).toBe("motion");
    expect(videoEnviado(pcCami).map((e) => e.track)).toEqual([flujo.pistas[0]]);
    flujo.pistas[0].terminar();
    await vaciarMucho();
    expect(cami.voz.estado()).toMatchObject({ compartiendo: false, pantallaDe: null });
    expect(videoEnviado(pcCami)).toEqual([]);
    expect(cami.puente.shell.nombres()).toEqual([]);
  });
});

describe("quality while sharing", () => {
  it("a low reading lowers the shell's profile and the sender's frame rate; the timer ends with the share", async () => {
    const { cami, pcCami } = await enLlamada();
    vi.useFakeTimers();
    await cami.voz.compartir("juego");
    pcCami.estadisticas = [{ type: "candidate-pair", nominated: true, availableOutgoingBitrate: 1_500_000 }];
    await vi.advanceTimersByTimeAsync(CADA_CALIDAD_MS);
    expect(comandos(cami, "pantalla_perfil")).toEqual([{ altoMax: 720, fps: 15 }]);
    expect(videoEnviado(pcCami)[0].parametros).toMatchObject({ encodings: [{ maxFramerate: 15 }] });
    const getStats = vi.spyOn(pcCami, "getStats");
    await cami.voz.dejarDeCompartir();
    await vi.advanceTimersByTimeAsync(CADA_CALIDAD_MS * 3);
    expect(getStats).not.toHaveBeenCalled();
  });

  it("a new share begins at 1080p at 30 fps whatever the last one dropped to", async () => {
    const { cami, pcCami } = await enLlamada();
    vi.useFakeTimers();
    await cami.voz.compartir("juego");
    pcCami.estadisticas = [{ type: "candidate-pair", nominated: true, availableOutgoingBitrate: 1_500_000 }];
    await vi.advanceTimersByTimeAsync(CADA_CALIDAD_MS);
    expect(comandos(cami, "pantalla_perfil")).toEqual([{ altoMax: 720, fps: 15 }]);
    await cami.voz.dejarDeCompartir();

    await cami.voz.compartir("juego");
    expect(comandos(cami, "pantalla_iniciar")[1]).toMatchObject({ pedido: { altoMax: 1080, fps: 30 } });
    expect(videoEnviado(pcCami)[0].parametros).toMatchObject({ encodings: [{ maxFramerate: 30 }] });
    // 2 Mbit/s is a drop from 1080p30 and taken at once; from where the last share ended it would be a rise.
    pcCami.estadisticas = [{ type: "candidate-pair", nominated: true, availableOutgoingBitrate: 2_000_000 }];
    await vi.advanceTimersByTimeAsync(CADA_CALIDAD_MS);
    expect(comandos(cami, "pantalla_perfil")).toEqual([
      { altoMax: 720, fps: 15 },
      { altoMax: 720, fps: 30 },
    ]);
  });
});
