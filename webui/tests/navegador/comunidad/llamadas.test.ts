// Voice calls in Chromium: two or three signed-in windows of different users over the local platform, calling
// each other from the chat headers with the engine's fake microphones. The peers each window makes are read
// through a wrapper put in the page before its own scripts (the test's, not the page's).
import type { Page } from "puppeteer-core";
import { describe, expect, it } from "vitest";
import { esperarQue, pulsar, texto } from "../entorno";
import { usarEntornoJuegos, type EntornoJuegos } from "../juegos/entorno";
import type { Respuestas } from "../../shellFalso";
import { abrirPanelAmigos, hacerseAmigos } from "./ventanas";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;
const LARGO = 90_000;

type Ventana = Awaited<ReturnType<typeof entorno.abrir>> & { nombre: string; shell: EntornoJuegos["shell"] };

interface VistaPar {
  estado: RTCPeerConnectionState;
  bytes: number;
  energia: number;
  pista: string;
}

declare global {
  interface Window {
    __pares?: RTCPeerConnection[];
  }
}

/** A signed-in window whose peer connections are kept in `window.__pares`. */
async function abrir(respuestas: Respuestas = {}): Promise<Ventana> {
  const v = await entorno.abrir({ respuestas });
  const shell = entorno.shell;
  await v.p.evaluateOnNewDocument(() => {
    const Original = window.RTCPeerConnection;
    const pares: RTCPeerConnection[] = [];
    window.__pares = pares;
    window.RTCPeerConnection = class extends Original {
      constructor(config?: RTCConfiguration) {
        super(config);
        pares.push(this);
      }
    };
  });
  await v.p.reload();
  await v.p.waitForSelector(sel("barra-lateral"));
  return { ...v, nombre: v.email.split("@")[0], shell };
}

/** Each peer of the window: its state, the audio bytes and energy it received, the track it sends. */
const pares = (p: Page): Promise<VistaPar[]> =>
  p.evaluate(async () =>
    Promise.all(
      (window.__pares ?? []).map(async (pc) => {
        let bytes = 0;
        let energia = 0;
        (await pc.getStats()).forEach(
          (s: { type: string; kind?: string; bytesReceived?: number; totalAudioEnergy?: number }) => {
            if (s.type === "inbound-rtp" && s.kind === "audio") {
              bytes += s.bytesReceived ?? 0;
              energia += s.totalAudioEnergy ?? 0;
            }
          },
        );
        const pista = pc.getSenders().find((e) => e.track?.kind === "audio")?.track?.label ?? "";
        return { estado: pc.connectionState, bytes, energia, pista };
      }),
    ),
  );

const vivos = async (p: Page) => (await pares(p)).filter((x) => x.estado !== "closed");
const conectados = (n: number) => (l: VistaPar[]) => l.length === n && l.every((x) => x.estado === "connected");

/** The window receives sound: the bytes of every live peer grow. */
async function recibe(v: Ventana) {
  const antes = await vivos(v.p);
  await esperarQue(
    () => vivos(v.p),
    (l) => l.length === antes.length && l.every((x, i) => x.bytes > antes[i].bytes + 1_000),
  );
}

/** Received energy of the window's only peer over two seconds (the fake microphone beeps now and then). */
async function energiaEnDosSegundos(p: Page) {
  const [antes] = await vivos(p);
  await new Promise((r) => setTimeout(r, 2_000));
  const [despues] = await vivos(p);
  return despues.energia - antes.energia;
}

/** The platform's calls any of these users is in or started: earlier tests' calls may still be in their grace. */
const llamadasDe = (...vs: Ventana[]) =>
  entorno.plataforma.control
    .llamadas()
    .filter((l) => vs.some((v) => l.de === v.usuarioId || l.participantes.includes(v.usuarioId)));

/** `de` calls `para` from the chat header. */
async function llamar(de: Ventana, para: Ventana) {
  await de.p.bringToFront();
  await abrirPanelAmigos(de.p);
  await pulsar(de.p, `amigo-${para.usuarioId}`);
  await de.p.waitForSelector(sel(`ventana-chat-${para.usuarioId}`));
  await pulsar(de.p, "boton-llamar");
  const [llamada] = await esperarQue(
    () => llamadasDe(de),
    (l) => l.length > 0,
  );
  return llamada.id;
}

async function atender(v: Ventana, id: string) {
  await v.p.bringToFront();
  await pulsar(v.p, `llamada-atender-${id}`);
}

/** Two friends in a connected direct call, `a` having called `b`. */
async function enLlamada(respuestas: Respuestas = {}) {
  const a = await abrir(respuestas);
  const b = await abrir(respuestas);
  await hacerseAmigos(entorno, a, b);
  const id = await llamar(a, b);
  await atender(b, id);
  for (const v of [a, b]) await esperarQue(() => vivos(v.p), conectados(1));
  return { a, b, id };
}

const sinBarra = (p: Page) => p.$(sel("barra-llamada")).then((e) => e === null);

describe("a direct call", () => {
  it(
    "connects, and each side receives the other's sound",
    async () => {
      const { a, b, id } = await enLlamada();
      await recibe(a);
      await recibe(b);
      expect(await texto(a.p, sel("llamada-titulo"))).toBe(b.nombre);
      expect(await texto(b.p, sel("llamada-titulo"))).toBe(a.nombre);
      await a.p.waitForSelector(sel(`persona-${b.usuarioId}`));
      await b.p.waitForSelector(sel(`persona-${a.usuarioId}`));
      const ofertas = entorno.plataforma.control.senales().filter((s) => s.llamada === id && s.tipo === "oferta");
      const menor = a.usuarioId < b.usuarioId ? a.usuarioId : b.usuarioId;
      expect(ofertas.map((s) => s.de)).toEqual([menor]);
    },
    LARGO,
  );

  it(
    "muting stops the sound's energy and shows the mark on the other side; unmuting brings both back",
    async () => {
      const { a, b } = await enLlamada();
      const marca = `${sel(`persona-${b.usuarioId}`)} ${sel("marca-silencio")}`;
      const conSonido = await energiaEnDosSegundos(a.p);
      expect(conSonido).toBeGreaterThan(0);
      expect(await a.p.$(marca)).toBeNull();

      await b.p.bringToFront();
      await pulsar(b.p, "llamada-silenciar");
      await a.p.waitForSelector(marca);
      await new Promise((r) => setTimeout(r, 500));
      const [antes] = await vivos(a.p);
      const callado = await energiaEnDosSegundos(a.p);
      // Silence is still sent: the bytes go on, the energy does not.
      expect((await vivos(a.p))[0].bytes).toBeGreaterThan(antes.bytes);
      expect(callado).toBeLessThan(conSonido / 20);

      await pulsar(b.p, "llamada-silenciar");
      await a.p.waitForSelector(marca, { hidden: true });
      await esperarQue(
        () => energiaEnDosSegundos(a.p),
        (e) => e > conSonido / 4,
      );
    },
    LARGO,
  );

  it(
    "switching the microphone keeps the connection and the sound",
    async () => {
      const { a, b } = await enLlamada();
      const [antes] = await vivos(b.p);
      await b.p.bringToFront();
      await pulsar(b.p, "llamada-ajustes");
      await b.p.waitForSelector(sel("elegir-mic"));
      // The press lists the devices afresh: the entries come in a moment after the panel.
      const leerOpciones = () =>
        b.p.$$eval(`${sel("elegir-mic")} option`, (os) =>
          os.map((o) => ({ id: (o as HTMLOptionElement).value, nombre: o.textContent ?? "" })),
        );
      const esOtra = (o: { id: string; nombre: string }) =>
        o.id !== "" && o.nombre !== antes.pista && /2/.test(o.nombre);
      const opciones = await esperarQue(leerOpciones, (os) => os.some(esOtra)).catch(leerOpciones);
      const otra = opciones.find(esOtra);
      expect(otra, JSON.stringify(opciones)).toBeDefined();
      await b.p.select(sel("elegir-mic"), otra!.id);
      await esperarQue(
        () => vivos(b.p),
        (l) => l.length === 1 && l[0].pista === otra!.nombre,
      );
      // The same connection, still up, and the new microphone heard on the other side.
      const todos = await pares(b.p);
      expect(todos.length).toBe(1);
      expect(todos[0].estado).toBe("connected");
      await esperarQue(
        () => energiaEnDosSegundos(a.p),
        (e) => e > 0,
      );
      await recibe(a);
    },
    LARGO,
  );

  it.each([
    ["the caller", "a"],
    ["the callee", "b"],
  ] as const)(
    "hanging up by %s ends the call on both sides",
    async (_quien, cuelga) => {
      const lados = await enLlamada();
      const otro = cuelga === "a" ? lados.b : lados.a;
      await lados[cuelga].p.bringToFront();
      await pulsar(lados[cuelga].p, "llamada-colgar");
      for (const v of [lados.a, lados.b]) {
        await esperarQue(() => sinBarra(v.p), Boolean);
        await esperarQue(
          () => pares(v.p),
          (l) => l.length === 1 && l[0].estado === "closed",
        );
      }
      // Leaving the platform follows the teardown the bars show.
      await esperarQue(
        () => llamadasDe(lados.a, lados.b),
        (l) => l.length === 0,
      );
      expect(await otro.p.$(sel("entrantes-llamada"))).toBeNull();
    },
    LARGO,
  );

  it(
    "while it rings, the caller's call button is lit and enabled, and pressing it twice starts nothing more",
    async () => {
      const a = await abrir();
      const b = await abrir();
      await hacerseAmigos(entorno, a, b);
      const direccion = `${entorno.plataforma.direcciones.api}/comunidad/llamadas`;
      const inicios: string[] = [];
      a.p.on("request", (r) => {
        if (r.method() === "POST" && r.url() === direccion) inicios.push(r.url());
      });
      const id = await llamar(a, b);
      const encendido = `${sel("boton-llamar")}.on:not([disabled])`;
      await a.p.waitForSelector(encendido);
      await pulsar(a.p, "boton-llamar");
      await pulsar(a.p, "boton-llamar");
      // The answer arrives after the presses: the call goes on as the one it was.
      await atender(b, id);
      for (const v of [a, b]) await esperarQue(() => vivos(v.p), conectados(1));
      expect(await a.p.$(encendido)).not.toBeNull();
      expect(inicios).toHaveLength(1);
      expect(llamadasDe(a, b).map((l) => l.id)).toEqual([id]);
    },
    LARGO,
  );

  it(
    "declining tells the caller, who is left with no call",
    async () => {
      const a = await abrir();
      const b = await abrir();
      await hacerseAmigos(entorno, a, b);
      const id = await llamar(a, b);
      await b.p.bringToFront();
      await pulsar(b.p, `llamada-rechazar-${id}`);
      await esperarQue(
        () => texto(a.p, sel("aviso-flotante-texto")),
        (t) => t === `${b.nombre} no puede atender ahora.`,
      );
      await esperarQue(() => sinBarra(a.p), Boolean);
      expect(await b.p.$(sel(`tarjeta-llamada-${id}`))).toBeNull();
      // The peer made while it rang is closed with the call.
      expect(await vivos(a.p)).toEqual([]);
      expect(llamadasDe(a, b)).toEqual([]);
    },
    LARGO,
  );

  it(
    "an offer from someone not in the call gets no answer, no peer and no place in the bar",
    async () => {
      const { a, b, id } = await enLlamada();
      const extrano = await abrir();
      // A real offer, made by the stranger's own browser.
      const sdp = await extrano.p.evaluate(async () => {
        const pc = new RTCPeerConnection();
        pc.addTransceiver("audio");
        const o = await pc.createOffer();
        pc.close();
        return o.sdp;
      });
      const antes = (await pares(a.p)).length;
      const enviados = () => entorno.plataforma.control.conexiones(a.email).flatMap((c) => c.recibidos);
      const previos = enviados().length;
      entorno.plataforma.control.mandarTiempoReal(a.email, {
        tipo: "llamada_senal",
        llamada: id,
        de: extrano.usuarioId,
        datos: { tipo: "oferta", sdp },
      });
      // The call's own signalling goes on meanwhile: a mute told across shows it was handled after.
      await b.p.bringToFront();
      await pulsar(b.p, "llamada-silenciar");
      await a.p.waitForSelector(`${sel(`persona-${b.usuarioId}`)} ${sel("marca-silencio")}`);
      await new Promise((r) => setTimeout(r, 1_000));
      expect((await pares(a.p)).length).toBe(antes);
      expect(await a.p.$(sel(`persona-${extrano.usuarioId}`))).toBeNull();
      const respuestas = enviados()
        .slice(previos)
        .filter((m) => m.tipo === "llamada_senal" && m.para === extrano.usuarioId);
      expect(respuestas).toEqual([]);
      await recibe(a);
    },
    LARGO,
  );

  it(
    "a callee whose window closes is given up after the platform's grace, and the caller's bar goes",
    async () => {
      entorno.plataforma.control.configurarLlamadas({ graciaMs: 1_500 });
      try {
        const { a, b } = await enLlamada();
        await b.p.browserContext().close();
        await esperarQue(() => sinBarra(a.p), Boolean, 20_000);
        expect(llamadasDe(a, b)).toEqual([]);
      } finally {
        entorno.plataforma.control.configurarLlamadas({ graciaMs: 10_000 });
      }
    },
    LARGO,
  );
});

describe("signing out", () => {
  it(
    "during a call leaves it first, with the session's token, and the friend's bar goes at once",
    async () => {
      const { a, b, id } = await enLlamada();
      const control = entorno.plataforma.control;
      control.limpiarRegistro();
      await a.p.bringToFront();
      // The chat window the call was made from would lie over the account card.
      await pulsar(a.p, "pestana-cerrar");
      await pulsar(a.p, "seccion-ajustes");
      await a.p.waitForSelector(sel("pagina-ajustes"));
      await pulsar(a.p, "cerrar-sesion");
      const pedidos = await esperarQue(
        () =>
          control
            .registro()
            .filter((r) => r.metodo === "POST")
            .map((r) => r.ruta),
        (l) => l.includes("/auth/logout"),
      );
      const salir = pedidos.indexOf(`/comunidad/llamadas/${id}/salir`);
      expect(salir).toBeGreaterThanOrEqual(0);
      expect(salir).toBeLessThan(pedidos.indexOf("/auth/logout"));
      expect(control.registro(`/comunidad/llamadas/${id}/salir`)[0].autorizacion).toMatch(/^Bearer ./);
      // Well within the platform's grace for a closed connection.
      await esperarQue(() => sinBarra(b.p), Boolean, 5_000);
      expect(llamadasDe(a, b)).toEqual([]);
    },
    LARGO,
  );
});

describe("a group call", () => {
  it(
    "three members: each pair connected once, the lower id offering",
    async () => {
      const vs = [await abrir(), await abrir(), await abrir()];
      await hacerseAmigos(entorno, ...vs);
      const r = await fetch(`${entorno.plataforma.direcciones.api}/comunidad/grupos`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${vs[0].token}` },
        body: JSON.stringify({ nombre: "Trío", miembros: [vs[1].usuarioId, vs[2].usuarioId] }),
      });
      const { id: grupo } = (await r.json()) as { id: string };
      const [a] = vs;
      await a.p.bringToFront();
      await abrirPanelAmigos(a.p);
      await pulsar(a.p, "pestana-grupos");
      await pulsar(a.p, `grupo-${grupo}`);
      await a.p.waitForSelector(sel(`ventana-grupo-${grupo}`));
      await pulsar(a.p, "boton-llamar");
      const [{ id }] = await esperarQue(
        () => llamadasDe(...vs),
        (l) => l.length === 1,
      );
      for (const v of vs.slice(1)) await atender(v, id);
      for (const v of vs) await esperarQue(() => vivos(v.p), conectados(2));
      for (const v of vs) await recibe(v);
      for (const v of vs) {
        for (const otro of vs) if (otro !== v) await v.p.waitForSelector(sel(`persona-${otro.usuarioId}`));
        expect(await texto(v.p, sel("llamada-titulo"))).toBe("Trío");
      }
      const ofertas = entorno.plataforma.control
        .senales()
        .filter((s) => s.llamada === id && s.tipo === "oferta")
        .map((s) => [s.de, s.para].join(">"));
      const esperadas = [];
      for (let i = 0; i < vs.length; i++) {
        for (let j = i + 1; j < vs.length; j++) {
          const [menor, mayor] = [vs[i].usuarioId, vs[j].usuarioId].sort();
          esperadas.push(`${menor}>${mayor}`);
        }
      }
      expect([...new Set(ofertas)].sort()).toEqual(esperadas.sort());
    },
    LARGO,
  );
});

// ---- the screen share ------------------------------------------------------------------------------------

const SHELL_PANTALLA: Respuestas = {
  pantalla_iniciar: () => "Juego",
  pantalla_detener: () => null,
  pantalla_perfil: () => null,
};

/** The call state the window last sent its overlay: what its own store holds. */
function estadoEnviado(v: Ventana) {
  const enviados = v.shell.de("plugin:event|emit").filter((a) => a.evento === "llamada-estado");
  return (enviados[enviados.length - 1]?.carga ?? null) as {
    pantallaDe: string | null;
    pantallaLista: boolean;
    compartiendo: boolean;
  } | null;
}

/** The shell hands the window's frame channel frame `n`: a JPEG of one colour made in the page. */
const mandarCuadro = (p: Page, canal: string, n: number, color: [number, number, number]) =>
  p.evaluate(
    async (canal, n, [r, g, b]) => {
      const lienzo = new OffscreenCanvas(320, 180);
      const ctx = lienzo.getContext("2d")!;
      ctx.fillStyle = `rgb(${r},${g},${b})`;
      ctx.fillRect(0, 0, 320, 180);
      const jpeg = new Uint8Array(
        await (await lienzo.convertToBlob({ type: "image/jpeg", quality: 0.95 })).arrayBuffer(),
      );
      const m = new Uint8Array(4 + jpeg.length);
      new DataView(m.buffer).setUint32(0, n, true);
      m.set(jpeg, 4);
      const canales = (window as unknown as { __vqCanales: Map<string, { mandar(b: ArrayBuffer): void }> }).__vqCanales;
      canales.get(canal)!.mandar(m.buffer);
    },
    canal,
    n,
    color,
  );

/** The centre pixel of the video the window receives, drawn through a video element; null until it plays. */
const pixelRecibido = (p: Page) =>
  p.evaluate(async () => {
    const pista = (window.__pares ?? [])
      .flatMap((pc) => pc.getReceivers())
      .map((r) => r.track)
      .find((t) => t.kind === "video" && t.readyState === "live" && !t.muted);
    if (!pista) return null;
    const video = document.createElement("video");
    video.muted = true;
    video.srcObject = new MediaStream([pista]);
    // A track that never gets a frame never plays: this read says "not yet" rather than hang the wait.
    await Promise.race([video.play(), new Promise((r) => setTimeout(r, 2_000))]);
    if (video.videoWidth === 0) {
      video.srcObject = null;
      return null;
    }
    const lienzo = new OffscreenCanvas(video.videoWidth, video.videoHeight);
    const ctx = lienzo.getContext("2d")!;
    ctx.drawImage(video, 0, 0);
    video.srcObject = null;
    return [...ctx.getImageData(video.videoWidth / 2, video.videoHeight / 2, 1, 1).data.slice(0, 3)];
  });

const cerca = (a: number[] | null, b: number[]) => a !== null && a.every((x, i) => Math.abs(x - b[i]) < 40);

describe("a screen share", () => {
  it(
    "frames from the shell reach the other side's screen; stopping takes it away there",
    async () => {
      const { a, b } = await enLlamada(SHELL_PANTALLA);
      // The overlay's request, as the main window hears it: the game, no source.
      await a.shell.entregar("llamada-accion", { accion: "compartir", valor: "juego" });
      const [inicio] = await esperarQue(
        () => a.shell.de("pantalla_iniciar"),
        (l) => l.length === 1,
      );
      expect(inicio.pedido).toEqual({ tipo: "juego", id: null, altoMax: 1080, fps: 30 });
      const canal = String(inicio.canal);
      await esperarQue(
        () => estadoEnviado(b),
        (e) => e?.pantallaDe === a.usuarioId,
      );

      // Frames keep coming, as the shell's capture sends them, until the other side shows their colour.
      const colores: [number, number, number][] = [
        [220, 30, 30],
        [30, 200, 40],
      ];
      let n = 0;
      for (const color of colores) {
        await esperarQue(
          async () => {
            await mandarCuadro(a.p, canal, ++n, color);
            return pixelRecibido(b.p);
          },
          (px) => cerca(px, color),
          30_000,
        );
      }
      expect(estadoEnviado(b)).toMatchObject({ pantallaDe: a.usuarioId, pantallaLista: true });
      expect(estadoEnviado(a)).toMatchObject({ pantallaDe: a.usuarioId, pantallaLista: false });

      await a.shell.entregar("llamada-accion", { accion: "dejar-de-compartir" });
      await esperarQue(
        () => estadoEnviado(b),
        (e) => e?.pantallaDe === null && e.pantallaLista === false,
      );
      expect(a.shell.de("pantalla_detener")).toHaveLength(1);
      expect(estadoEnviado(a)).toMatchObject({ pantallaDe: null });
      // The sound goes on after the screen went.
      await recibe(b);
    },
    LARGO,
  );

  it(
    "both sides starting a share at once end with the same single sharer",
    async () => {
      const { a, b } = await enLlamada(SHELL_PANTALLA);
      // Toasts leave by themselves: each window keeps the texts of those it showed.
      for (const v of [a, b])
        await v.p.evaluate((selector) => {
          const vistos: string[] = [];
          (window as unknown as { __avisosVistos: string[] }).__avisosVistos = vistos;
          new MutationObserver(() => {
            for (const e of document.querySelectorAll(selector))
              if (!vistos.includes(e.textContent ?? "")) vistos.push(e.textContent ?? "");
          }).observe(document.body, { childList: true, subtree: true, characterData: true });
        }, sel("aviso-flotante-texto"));
      await Promise.all([a, b].map((v) => v.shell.entregar("llamada-accion", { accion: "compartir", valor: "juego" })));
      // Which one keeps it depends on whether the announcements crossed; that both agree does not.
      const acuerdo = () => {
        const [ea, eb] = [estadoEnviado(a), estadoEnviado(b)];
        if (!ea || !eb || ea.pantallaDe === null || ea.pantallaDe !== eb.pantallaDe) return null;
        if (ea.compartiendo === eb.compartiendo) return null;
        return ea.compartiendo ? { gana: a, pierde: b } : { gana: b, pierde: a };
      };
      const resultado = await esperarQue(
        async () => acuerdo(),
        (r) =>
          r !== null && r.pierde.shell.de("pantalla_detener").length === r.pierde.shell.de("pantalla_iniciar").length,
      );
      const { gana, pierde } = resultado!;
      expect(estadoEnviado(gana)?.pantallaDe).toBe(gana.usuarioId);
      expect(gana.shell.de("pantalla_detener")).toEqual([]);
      const avisosVistos = (v: Ventana) =>
        v.p.evaluate(() => (window as unknown as { __avisosVistos: string[] }).__avisosVistos);
      await esperarQue(
        () => avisosVistos(pierde),
        (l) => l.some((t) => t.endsWith("ya está compartiendo su pantalla.")),
      );
      expect(await avisosVistos(gana)).toEqual([]);
    },
    LARGO,
  );
});
